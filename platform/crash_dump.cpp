#include "platform/crash_dump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/file_io.h"

namespace plat {
namespace {

constexpr char kMagic[4] = {'Q', 'C', 'D', '1'};
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kMostPrefix = 200;
// Frames further than this above the faulting stack pointer are taken as off the stack.
constexpr uint64_t kStackWindow = 64u << 20;
constexpr std::size_t kAltStackSize = 64 * 1024;

// Everything the handler touches, prepared by the installer.
struct HandlerState {
    int folder = -1;
    // The dump's file, opened unnamed in the folder at installation and given its name at the crash,
    // so a crashed process needs no new descriptor; -1 where the file system has no unnamed files
    // (the handler then creates the file).
    int file = -1;
    char filePath[32] = {};   // "/proc/self/fd/<file>", what the name is linked from
    int probe[2] = {-1, -1};  // a pipe: copying through it reads memory that may not be mapped
    char name[kMostPrefix + 16] = {};
    std::size_t prefixLength = 0;
    CrashSystemFacts facts;
};
// An installation fills the state the handler does not use and then publishes it, so a handler
// never reads one half written.
HandlerState g_states[2];
std::atomic<HandlerState*> g_active{nullptr};
std::mutex g_installLock;
std::atomic<int> g_crashed{0};

void PutLe(uint8_t* out, std::size_t& at, uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[at++] = uint8_t(value >> (8 * i));
}

uint64_t GetLe(const uint8_t* in, std::size_t& at, std::size_t bytes) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= uint64_t(in[at++]) << (8 * i);
    return value;
}

// The encoding, shared by the handler (into a stack buffer) and EncodeCrashDump; it allocates nothing.
void EncodeInto(const CrashDump& d, uint8_t (&out)[kCrashDumpSize]) {
    std::size_t at = 0;
    for (char c : kMagic) out[at++] = uint8_t(c);
    PutLe(out, at, d.threadId, 4);
    PutLe(out, at, d.signal, 4);
    PutLe(out, at, uint32_t(d.code), 4);
    PutLe(out, at, d.faultAddress, 8);
    PutLe(out, at, d.instructionPointer, 8);
    PutLe(out, at, d.framePointer, 8);
    PutLe(out, at, d.returnCount, 4);
    PutLe(out, at, 0, 4);
    for (uint64_t r : d.returnAddresses) PutLe(out, at, r, 8);
    PutLe(out, at, d.system.osMajor, 4);
    PutLe(out, at, d.system.osMinor, 4);
    PutLe(out, at, d.system.osBuild, 4);
    PutLe(out, at, d.system.osPlatform, 4);
    PutLe(out, at, d.system.processorArchitecture, 2);
    PutLe(out, at, d.system.processorLevel, 2);
    PutLe(out, at, 0, 4);
}

// Reads 8 bytes at `address` without faulting: false when they are not mapped.
bool SafeRead(const HandlerState& s, uint64_t address, uint64_t& out) {
    if (s.probe[1] < 0) return false;
    // Raw system calls: a sanitizer's wrappers would check the memory themselves, and may fault.
    if (syscall(SYS_write, s.probe[1], reinterpret_cast<const void*>(address), 8) != 8) return false;
    return syscall(SYS_read, s.probe[0], &out, 8) == 8;
}

void WalkFrames(const HandlerState& s, CrashDump& d, uint64_t stackPointer) {
    uint64_t frame = d.framePointer;
    while (d.returnCount < kCrashReturnAddresses) {
        if (frame == 0 || frame % 8 != 0 || frame < stackPointer || frame - stackPointer > kStackWindow) return;
        uint64_t next = 0, back = 0;
        if (!SafeRead(s, frame, next) || !SafeRead(s, frame + 8, back)) return;
        d.returnAddresses[d.returnCount++] = back;
        if (next <= frame) return;  // frames climb the stack; anything else left the chain
        frame = next;
    }
}

void FromContext(const HandlerState& s, CrashDump& d, const void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return;
    uint64_t stackPointer = 0;
#if defined(__x86_64__)
    d.instructionPointer = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
    d.framePointer = uint64_t(uc->uc_mcontext.gregs[REG_RBP]);
    stackPointer = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    d.instructionPointer = uc->uc_mcontext.pc;
    d.framePointer = uc->uc_mcontext.regs[29];
    stackPointer = uc->uc_mcontext.sp;
#else
    return;
#endif
    WalkFrames(s, d, stackPointer);
}

void PutHex8(char* out, uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
}

bool WriteAllAt(int fd, const uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, bytes + done, size - done, off_t(done));
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return fsync(fd) == 0;
}

// Async-signal-safe: the record goes into the file opened at installation, which is then named;
// without one (or when naming it fails) a file is created under the name.
void WriteDump(HandlerState& s, const uint8_t* bytes, std::size_t size) {
    if (s.file >= 0 && WriteAllAt(s.file, bytes, size) &&
        linkat(AT_FDCWD, s.filePath, s.folder, s.name, AT_SYMLINK_FOLLOW) == 0)
        return;
    const int fd = openat(s.folder, s.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, kOwnerFileMode);
    if (fd < 0) return;
    WriteAllAt(fd, bytes, size);
    close(fd);
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    HandlerState* s = g_active.load(std::memory_order_acquire);
    if (g_crashed.exchange(1) == 0 && s && s->folder >= 0) {
        CrashDump d;
        d.threadId = uint32_t(syscall(SYS_gettid));
        d.signal = uint32_t(signal);
        if (info) {
            d.code = info->si_code;
            d.faultAddress = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
        }
        d.system = s->facts;
        FromContext(*s, d, context);
        uint8_t bytes[kCrashDumpSize];
        EncodeInto(d, bytes);

        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
        char* tail = s->name + s->prefixLength;
        PutHex8(tail, uint32_t(ms));
        std::memcpy(tail + 8, ".dmp", 5);
        WriteDump(*s, bytes, sizeof bytes);
    }
    // Die of the signal: a fault repeats once the handler returns, a raised signal comes again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (!info || info->si_code <= 0) raise(signal);
    errno = saved;
}

}  // namespace

uint16_t ThisProcessorArchitecture() {
#if defined(__x86_64__)
    return kProcessorArchitectureAmd64;
#elif defined(__aarch64__)
    return kProcessorArchitectureArm64;
#else
    return 0;
#endif
}

bool InstallCrashDumpWriter(const std::string& folder, const std::string& namePrefix, const CrashSystemFacts& facts) {
    if (namePrefix.size() > kMostPrefix || namePrefix.find('/') != std::string::npos) return false;
    std::lock_guard<std::mutex> guard(g_installLock);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    int probe[2];
    if (pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(dir);
        return false;
    }
    // The state the handler does not use: what it held (two installations ago) is let go.
    HandlerState& s = g_active.load() == &g_states[0] ? g_states[1] : g_states[0];
    for (int* fd : {&s.folder, &s.file, &s.probe[0], &s.probe[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    s.folder = dir;
    s.file = openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, kOwnerFileMode);
    std::snprintf(s.filePath, sizeof s.filePath, "/proc/self/fd/%d", s.file);
    s.probe[0] = probe[0];
    s.probe[1] = probe[1];
    std::memset(s.name, 0, sizeof s.name);
    std::memcpy(s.name, namePrefix.data(), namePrefix.size());
    s.prefixLength = namePrefix.size();
    s.facts = facts;
    g_active.store(&s, std::memory_order_release);

    // The alternate stack serves the first installing thread, so a stack overflow there can still be
    // written. Only once, as one stack cannot serve two threads, and never over a stack the thread
    // has (a sanitizer's, which it frees itself at the thread's end).
    static bool altStackSet = false;
    static uint8_t altStack[kAltStackSize];
    stack_t current{};
    if (!altStackSet && sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t stack{};
        stack.ss_sp = altStack;
        stack.ss_size = sizeof altStack;
        altStackSet = sigaltstack(&stack, nullptr) == 0;
    }

    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaction(s, &action, nullptr);
    return true;
}

std::vector<uint8_t> EncodeCrashDump(const CrashDump& dump) {
    uint8_t bytes[kCrashDumpSize];
    EncodeInto(dump, bytes);
    return std::vector<uint8_t>(bytes, bytes + sizeof bytes);
}

std::optional<CrashDump> DecodeCrashDump(const uint8_t* data, std::size_t size) {
    if (!data || size != kCrashDumpSize || std::memcmp(data, kMagic, sizeof kMagic) != 0) return std::nullopt;
    CrashDump d;
    std::size_t at = sizeof kMagic;
    d.threadId = uint32_t(GetLe(data, at, 4));
    d.signal = uint32_t(GetLe(data, at, 4));
    d.code = int32_t(uint32_t(GetLe(data, at, 4)));
    d.faultAddress = GetLe(data, at, 8);
    d.instructionPointer = GetLe(data, at, 8);
    d.framePointer = GetLe(data, at, 8);
    d.returnCount = uint32_t(GetLe(data, at, 4));
    const uint64_t reserved = GetLe(data, at, 4);
    for (uint64_t& r : d.returnAddresses) r = GetLe(data, at, 8);
    d.system.osMajor = uint32_t(GetLe(data, at, 4));
    d.system.osMinor = uint32_t(GetLe(data, at, 4));
    d.system.osBuild = uint32_t(GetLe(data, at, 4));
    d.system.osPlatform = uint32_t(GetLe(data, at, 4));
    d.system.processorArchitecture = uint16_t(GetLe(data, at, 2));
    d.system.processorLevel = uint16_t(GetLe(data, at, 2));
    const uint64_t tail = GetLe(data, at, 4);
    if (reserved != 0 || tail != 0 || d.returnCount > kCrashReturnAddresses) return std::nullopt;
    for (std::size_t i = d.returnCount; i < kCrashReturnAddresses; ++i)
        if (d.returnAddresses[i] != 0) return std::nullopt;
    return d;
}

std::optional<CrashDump> ReadCrashDump(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (ReadWholeFile(path, bytes, kCrashDumpSize) != FileResult::Ok) return std::nullopt;
    return DecodeCrashDump(bytes.data(), bytes.size());
}

}  // namespace plat
