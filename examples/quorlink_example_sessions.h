/* quorlink_example_sessions.h: what the chat and file examples share: an online friend waited for,
 * a session requested of him, the next invitation taken, a session watched and closed, and the
 * program around its two parts. It brings
 * quorlink_example_calls.h (and so the host table) with it: include it in one source file.
 */
#ifndef QUORLINK_EXAMPLE_SESSIONS_H
#define QUORLINK_EXAMPLE_SESSIONS_H

#include "quorlink_example_calls.h"

/* Waits up to 30 s until the friend of login id `id` is online, from the library's list (listed
 * anew as presence changes); 1 with his entry in `out`. */
static const char* wanted_friend;
static friend_entry wanted_entry;

static int wanted_friend_online(uint32_t code, quorlink_reader* body) {
    if (common_event(code, body)) return login_answer < 0;
    if (code != 0 && code != 0x1003 && code != 0x1010) return 0;
    friend_entry friends[kMostFriends];
    const long count = list_friends(friends, kMostFriends);
    for (long i = 0; i < count && i < kMostFriends; ++i) {
        if (strcmp(friends[i].id, wanted_friend) == 0 && is_online(friends[i].status)) {
            wanted_entry = friends[i];
            return 1;
        }
    }
    return 0;
}

static int wait_friend_online(uint32_t window, const char* id, friend_entry* out) {
    wanted_friend = id;
    if (!wanted_friend_online(0, NULL) && !wait_events(window, 30000, wanted_friend_online)) {
        printf("%s is not an online friend within 30 s\n", id);
        return 0;
    }
    *out = wanted_entry;
    return 1;
}

/* A session request to the friend, written in `w` (its buffer set): the request key 0, the friend
 * as a session request names him (his key, under the identity he is friend as), the process id 0
 * (the library puts in this one). The mark to give send_session_request once the call's own
 * fields follow. */
static uint32_t begin_session_request(quorlink_writer* w, const friend_entry* f) {
    const uint32_t mark = quorlink_begin_request(w, 0);
    quorlink_put_u64(w, f->oidFriend);
    quorlink_put_u32(w, f->uGameCode);
    quorlink_put_u32(w, f->uVirtualIDcode);
    quorlink_put_u32(w, 0);
    return mark;
}

/* Sends the request; the session its reply names (its key pair: an existing session, or a new
 * one), 0 for none. */
static uint32_t send_session_request(const char* what, uint32_t code, quorlink_writer* w, uint32_t mark) {
    quorlink_reader body;
    quorlink_end_section(w, mark);
    if (say_call(what, code, run(code, w, &body)) != 1) return 0;
    const uint32_t existing = quorlink_get_u32(&body), fresh = quorlink_get_u32(&body);
    return body.failed ? 0 : fresh ? fresh : existing;
}

/* The next invitation the library announces (event 0xA001) of the session type `invited_type`
 * (1 chat, 3 a file download); its key goes to `invited_key`. */
static uint32_t invited_type, invited_key;

static int invitation(uint32_t code, quorlink_reader* body) {
    if (common_event(code, body)) return login_answer < 0;
    if (code != 0xA001) return 0;
    const uint32_t key = quorlink_get_u32(body);
    quorlink_reader session;
    if (!quorlink_get_section(body, NULL, NULL, &session) || quorlink_get_u32(&session) != invited_type) return 0;
    invited_key = key;
    printf("invited to %s session %u (event 0xA001)\n", invited_type == 1 ? "chat" : "file", key);
    return 1;
}

/* Takes the next invitation to a session of `type` from now on, one that comes during the login
 * too: call it before start(). */
static void expect_invitation(uint32_t type) {
    invited_type = type;
    invited_key = 0;
    early_events = invitation;
}

/* Waits up to 30 s for the invitation expected; its key, 0 when none came. */
static uint32_t wait_invitation(uint32_t window) {
    early_events = NULL;
    if (!invited_key && !wait_events(window, 30000, invitation))
        printf("no %s invitation came within 30 s\n", invited_type == 1 ? "chat" : "file");
    return invited_key;
}

/* The session's events go to `window` from now on (0xC001). */
static long watch(uint32_t window, uint32_t session) {
    const uint32_t reg[] = {window, kEventMessage};
    printf("watch session %u", session);
    return say_call("", 0xC001, run_plain(0xC001, session, 2, reg));
}

/* Closes the session (0xC002); `mode` 0 for a chat, 1 for a file transfer or whiteboard. */
static long close_session(uint32_t session, uint8_t mode) {
    uint8_t buffer[64];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, session);
    quorlink_put_u8(&w, mode);
    quorlink_end_section(&w, mark);
    return say_call("close the session", 0xC002, run(0xC002, &w, NULL));
}

/* The command line of a session example: the common options into `o`, each option named in `names`
 * (NULL-ended) into the slot of `values` at its place. -1 to go on; else the exit code: 0 once
 * --help or --version answered, 2 for a bad command line (said on standard error). */
static int read_text_options(int argc, char** argv, const char* program, const char* usage, example_options* o,
                             const char* const* names, const char** values) {
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        const int common = common_option(program, usage, argv[i], value, o);
        if (common == kOptionAnswered) return 0;
        if (common == kOptionBad) return 2;
        if (common == kOptionTaken) continue;
        int n = 0;
        while (names[n] && strcmp(argv[i], names[n]) != 0) ++n;
        if (!names[n]) {
            usage_error(program, usage, "unknown option");
            return 2;
        }
        values[n] = value;
    }
    return -1;
}

/* A session example: its two parts, the opener's (given --to's friend and the text of its other
 * option) and the invited side's (given the text of its option), each 1 when it did its work. */
typedef struct session_example {
    const char* program;
    const char* usage;
    const char* opener_option;  /* the opener's option beside --to */
    const char* invited_option;
    uint32_t session_type;      /* of the invitation the invited side waits for */
    uint32_t flags;             /* the notification flags of the initialization */
    int (*open)(uint32_t window, const char* to, const char* text);
    int (*take)(uint32_t window, const char* text);
} session_example;

/* The whole program: its command line, the login, the part its options pick, the log-out. The exit
 * code: 0 when the part did its work, 1 when a step failed (said on standard output), 2 for a bad
 * command line. */
static int run_session_example(const session_example* e, int argc, char** argv) {
    example_options o = {NULL, NULL, 1};
    const char* const names[] = {"--to", e->opener_option, e->invited_option, NULL};
    const char* values[3] = {NULL, NULL, NULL};
    const int end = read_text_options(argc, argv, e->program, e->usage, &o, names, values);
    if (end >= 0) return end;
    const char *to = values[0], *text = values[1], *invited = values[2];
    char why[128];
    snprintf(why, sizeof why, "either --to and %s, or %s", e->opener_option, e->invited_option);
    if (!o.passport || !to == !invited || !to != !text) {
        usage_error(e->program, e->usage, o.passport ? why : "--passport is needed");
        return 2;
    }
    if (invited) expect_invitation(e->session_type);
    const uint32_t window = start(o.passport, o.server, (uint32_t)o.game, e->flags);
    const int done = window && (to ? e->open(window, to, text) : e->take(window, invited));
    const long logout = finish(window);
    return done && logout == 1 ? 0 : 1;
}

#endif /* QUORLINK_EXAMPLE_SESSIONS_H */
