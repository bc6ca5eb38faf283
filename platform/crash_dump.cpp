#include "platform/crash_dump.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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
    int probe[2] = {-1, -1};  // a pipe: copying through it reads memory that may not be mapped
    char name[kMostPrefix + 16] = {};
    std::size_t prefixLength = 0;
    CrashSystemFacts facts;
};
HandlerState g_state;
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
bool SafeRead(uint64_t address, uint64_t& out) {
    if (g_state.probe[1] < 0) return false;
    // Raw system calls: a sanitizer's wrappers would check the memory themselves, and may fault.
    if (syscall(SYS_write, g_state.probe[1], reinterpret_cast<const void*>(address), 8) != 8) return false;
    return syscall(SYS_read, g_state.probe[0], &out, 8) == 8;
}

void WalkFrames(CrashDump& d, uint64_t stackPointer) {
    uint64_t frame = d.framePointer;
    while (d.returnCount < kCrashReturnAddresses) {
        if (frame == 0 || frame % 8 != 0 || frame < stackPointer || frame - stackPointer > kStackWindow) return;
        uint64_t next = 0, back = 0;
        if (!SafeRead(frame, next) || !SafeRead(frame + 8, back)) return;
        d.returnAddresses[d.returnCount++] = back;
        if (next <= frame) return;  // frames climb the stack; anything else left the chain
        frame = next;
    }
}

void FromContext(CrashDump& d, const void* context) {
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
    WalkFrames(d, stackPointer);
}

void PutHex8(char* out, uint32_t value) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i, value >>= 4) out[i] = kDigits[value & 0xF];
}

void OnCrash(int signal, siginfo_t* info, void* context) {
    const int saved = errno;
    if (g_crashed.exchange(1) == 0 && g_state.folder >= 0) {
        CrashDump d;
        d.threadId = uint32_t(syscall(SYS_gettid));
        d.signal = uint32_t(signal);
        if (info) {
            d.code = info->si_code;
            d.faultAddress = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
        }
        d.system = g_state.facts;
        FromContext(d, context);
        uint8_t bytes[kCrashDumpSize];
        EncodeInto(d, bytes);

        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
        char* tail = g_state.name + g_state.prefixLength;
        PutHex8(tail, uint32_t(ms));
        std::memcpy(tail + 8, ".dmp", 5);
        const int fd = openat(g_state.folder, g_state.name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                              kOwnerFileMode);
        if (fd >= 0) {
            std::size_t done = 0;
            while (done < sizeof bytes) {
                const ssize_t n = write(fd, bytes + done, sizeof bytes - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            fsync(fd);
            close(fd);
        }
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
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    int probe[2];
    if (pipe2(probe, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(dir);
        return false;
    }
    if (g_state.folder >= 0) close(g_state.folder);
    for (int& fd : g_state.probe)
        if (fd >= 0) close(fd);
    g_state.folder = dir;
    g_state.probe[0] = probe[0];
    g_state.probe[1] = probe[1];
    std::memset(g_state.name, 0, sizeof g_state.name);
    std::memcpy(g_state.name, namePrefix.data(), namePrefix.size());
    g_state.prefixLength = namePrefix.size();
    g_state.facts = facts;

    // The alternate stack serves the installing thread, so a stack overflow there can still be written.
    static uint8_t altStack[kAltStackSize];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);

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
