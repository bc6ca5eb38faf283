/* quorlink-file: a file from one host on libQuorlink.so to another, with its progress, built
 * against the installed kit alone.
 *
 *   cc quorlink_file.c $(pkg-config --cflags --libs quorlink) -lpthread -o quorlink-file
 *   (quorlink_host_table.h, quorlink_example_calls.h and quorlink_example_sessions.h lie beside it)
 *
 *   quorlink-file --passport TEXT [--server HOST:PORT] [--game N] --to ID --send PATH
 *   quorlink-file --passport TEXT [--server HOST:PORT] [--game N] --receive FOLDER
 *
 * With --send it waits until the friend ID is online, opens a file upload session with him holding
 * the file (call 0xA003), watches it (0xC001) and follows the file until the partner has it whole
 * (state 3), then logs out. With --receive it waits for the next file invitation (the download
 * session the library announces with event 0xA001), watches it, receives into FOLDER (0xC303),
 * accepts the first file once it is offered (0xC301) and follows it until it is whole (state 6),
 * then closes the session (0xC002) and logs out. Progress comes as events (0xA201 sending, 0xA301
 * receiving, at most one a second while the file moves) and from the session's file list (0xC201),
 * asked every 100 ms in between; each change is printed. Each wait lasts up to 120 s.
 * Ends with 0 when the file went whole, 1 when a step failed (said on standard output), 2 for bad
 * arguments.
 */
#include "quorlink_example_sessions.h"

enum { kFileDownloadSession = 3, kFileInvitations = 0x2, kFirstFile = 1 };
/* A file's states (the "fe" record's transferValue1); 100 and above: it failed or was cancelled. */
enum { kOffered = 1, kSending = 2, kSent = 3, kOfferedToMe = 4, kReceiving = 5, kReceived = 6, kFailed = 100 };

static uint32_t session_key;
static uint32_t file_state, told_state, told_done = UINT32_MAX;

static const char* state_text(uint32_t state) {
    switch (state) {
        case kOffered: return "offered, waiting for the partner";
        case kSending: return "sent";
        case kSent: return "sent whole";
        case kOfferedToMe: return "offered, not accepted yet";
        case kReceiving: return "received";
        case kReceived: return "received whole";
        case 100: return "failed: the file could not be opened";
        case 101: return "failed: the file could not be read";
        case 102: return "failed: the file could not be written";
        case 104: return "failed: the partner holds too many files";
        case 105: return "failed: no program of the partner takes files";
        case 200: return "cancelled";
        default: return "cancelled by the partner";
    }
}

/* One "fe" record: the first file's state and bytes, printed when they changed. */
static void read_file(quorlink_reader* list, const char* from) {
    quorlink_reader record;
    char name[512];
    if (!quorlink_get_section(list, NULL, NULL, &record)) return;
    const uint32_t number = quorlink_get_u32(&record);
    quorlink_get_text(&record, name, sizeof name);
    const uint32_t state = quorlink_get_u32(&record);
    const uint32_t size = quorlink_get_u32(&record), done = quorlink_get_u32(&record);
    if (record.failed || number != kFirstFile) return;
    file_state = state;
    if (state == told_state && done == told_done) return;
    told_state = state, told_done = done;
    printf("file %u %s: ", number, name);
    if (state == kSending || state == kReceiving)
        printf("%u%% %s", size ? (unsigned)((uint64_t)done * 100 / size) : 100u, state_text(state));
    else
        printf("%s", state_text(state));
    printf(" (state %u, %u of %u bytes; %s)\n", state, done, size, from);
}

static void read_file_list(quorlink_reader* body, const char* from) {
    for (uint32_t n = quorlink_get_u32(body); n > 0 && !body->failed; --n) read_file(body, from);
}

/* The session's file events; the end of the session stops the wait too. */
static int file_event(uint32_t code, quorlink_reader* body) {
    if (common_event(code, body)) return login_answer < 0 || messenger_closed;
    if (code != 0xA201 && code != 0xA301 && code != 0xA003 && code != 0xA004 && code != 0xA007) return 0;
    if (quorlink_get_u32(body) != session_key) return 0;
    if (code == 0xA201 || code == 0xA301) {
        read_file_list(body, code == 0xA201 ? "event 0xA201" : "event 0xA301");
        return 1;
    }
    printf("session %u: %s (event 0x%04X)\n", session_key, code == 0xA007 ? "the partner left" : "it ended", code);
    file_state = kFailed;
    return 1;
}

/* Follows the first file until it is in `wanted` (or failed): events, and the file list between
 * them. 1 when it got there. */
static int follow_file(uint32_t window, uint32_t wanted) {
    const double until = now_ms() + 120000;
    while (now_ms() < until) {
        if (file_state == wanted) return 1;
        if (file_state >= kFailed || messenger_closed) return 0;
        if (wait_events(window, 100, file_event)) continue;
        uint8_t buffer[64];
        quorlink_writer w;
        quorlink_reader body;
        quorlink_writer_init(&w, buffer, sizeof buffer);
        quorlink_end_section(&w, quorlink_begin_request(&w, session_key));
        if (run(0xC201, &w, &body) == 1) read_file_list(&body, "file list 0xC201");
        fflush(stdout);
    }
    printf("the file did not get to state %u within 120 s\n", wanted);
    return 0;
}

/* Opens a file upload session with the partner holding the file at `path`: the session's key
 * (0: none). */
static uint32_t offer_file(const friend_entry* partner, const char* path) {
    uint8_t buffer[2048];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = begin_session_request(&w, partner);
    quorlink_put_u32(&w, 1); /* the files: one "fp" record, its path */
    const uint32_t file = quorlink_begin_section(&w, QUORLINK_TAG('f', 'p'), 1, 1);
    quorlink_put_text(&w, path);
    quorlink_end_section(&w, file);
    return send_session_request("request a file upload session", 0xA003, &w, mark);
}

static int send_file(uint32_t window, const char* to, const char* path) {
    friend_entry partner;
    if (!wait_friend_online(window, to, &partner)) return 0;
    session_key = offer_file(&partner, path);
    if (!session_key) return 0;
    printf("file session %u with %s\n", session_key, to);
    return watch(window, session_key) == 1 && follow_file(window, kSent);
}

static int receive_file(uint32_t window, const char* folder) {
    session_key = wait_invitation(window);
    if (!session_key || watch(window, session_key) != 1) return 0;
    uint8_t buffer[2048];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, session_key);
    quorlink_put_text(&w, folder);
    quorlink_end_section(&w, mark);
    if (say_call("receive into the folder", 0xC303, run(0xC303, &w, NULL)) != 1) return 0;
    if (!follow_file(window, kOfferedToMe)) return 0;
    const uint32_t accept[] = {1, kFirstFile}; /* control kind 1: accept */
    if (say_call("accept the file", 0xC301, run_plain(0xC301, session_key, 2, accept)) != 1) return 0;
    return follow_file(window, kReceived) && close_session(session_key, 1) == 1;
}

#define USAGE                                                                                        \
    "usage: quorlink-file --passport TEXT [--server HOST:PORT] [--game N] --to ID --send PATH\n" \
    "       quorlink-file --passport TEXT [--server HOST:PORT] [--game N] --receive FOLDER\n"

int main(int argc, char** argv) {
    static const session_example file = {
        .program = "quorlink-file", .usage = USAGE, .opener_option = "--send", .invited_option = "--receive",
        .session_type = kFileDownloadSession, .flags = kFileInvitations, .open = send_file, .take = receive_file};
    return run_session_example(&file, argc, argv);
}
