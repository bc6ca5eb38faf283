/* quorlink_example_calls.h: what the example hosts share beyond the host table: running a call,
 * the start (initialize, a window for events, the login server, the passport login and its
 * answer), the friends' keys, waiting for events, and the log-out. Include it after
 * quorlink_host_table.h, in one source file.
 *
 * Every call is a request frame written with quorlink.h's writer; its reply is read with the
 * reader. The fields of each call and event are in share/doc/Quor/quorlink-reference.md.
 */
#ifndef QUORLINK_EXAMPLE_CALLS_H
#define QUORLINK_EXAMPLE_CALLS_H

#include "quorlink_host_table.h" /* first: it asks for the POSIX clocks */

#include <stdio.h>
#include <string.h>

enum { kEventMessage = 0x400, kMostFriends = 64 };

/* Runs the request written in `w`; the reply's result word, or -1 when the call did not run. A
 * reader over the rest of the reply goes to `body` when it is given. */
static uint8_t reply_buffer[64 * 1024];
static void* held_reply; /* a block of the library's, freed at the next call */

static long run(uint32_t code, quorlink_writer* w, quorlink_reader* body) {
    if (held_reply) ZTCO_MemoryFree(held_reply), held_reply = NULL;
    const void* frame = quorlink_finish_frame(w);
    if (!frame) return -1;
    void* reply = reply_buffer;
    uint32_t length = sizeof reply_buffer;
    if (ZTCO_CallZTFunc(code, frame, &reply, &length) != 1) return -1;
    if (reply != reply_buffer) held_reply = reply;
    quorlink_reader rest;
    uint32_t result = 0;
    if (!quorlink_open_reply(reply, length, &result, body ? body : &rest)) return -1;
    return (long)result;
}

/* A request of u32 fields only, addressed to `key` (0: none). */
static long run_plain(uint32_t code, uint32_t key, int count, const uint32_t* values) {
    uint8_t buffer[256];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, key);
    for (int i = 0; i < count; ++i) quorlink_put_u32(&w, values[i]);
    quorlink_end_section(&w, mark);
    return run(code, &w, NULL);
}

static long say_call(const char* what, uint32_t code, long result) {
    if (result < 0) printf("%s (0x%04X): the call failed\n", what, code);
    else printf("%s (0x%04X): result %ld\n", what, code, result);
    fflush(stdout);
    return result;
}

/* A whole decimal number within [least, most]. */
static int number(const char* text, unsigned long least, unsigned long most, unsigned long* out) {
    char* end = NULL;
    errno = 0;
    const unsigned long v = strtoul(text, &end, 10);
    if (errno || end == text || *end || text[0] == '-' || v < least || v > most) return 0;
    *out = v;
    return 1;
}

/* ---- Options ---- */

/* What every example is told on its command line. */
typedef struct example_options {
    const char* passport;
    const char* server; /* HOST:PORT of the login server, or NULL */
    unsigned long game;
} example_options;

enum { kOptionNotOurs, kOptionTaken, kOptionAnswered, kOptionBad };

static int usage_error(const char* program, const char* usage, const char* why) {
    fprintf(stderr, "%s: %s\n%s", program, why, usage);
    return kOptionBad;
}

/* The options every example takes: --help, --version, --passport, --server and --game. Whether
 * `option` was one of them and taken (with its `value`), answered (help or version printed: end
 * with 0), bad (said on standard error: end with 2), or another one. */
static int common_option(const char* program, const char* usage, const char* option, const char* value,
                         example_options* o) {
    if (strcmp(option, "--help") == 0) {
        printf("%s", usage);
        return kOptionAnswered;
    }
    if (strcmp(option, "--version") == 0) {
        printf("%s %s\n", program, QUORLINK_VERSION_STRING);
        return kOptionAnswered;
    }
    if (!value) return usage_error(program, usage, "an option without its value, or an unknown one");
    if (strcmp(option, "--passport") == 0) {
        o->passport = value;
    } else if (strcmp(option, "--server") == 0) {
        o->server = value;
    } else if (strcmp(option, "--game") == 0) {
        if (!number(value, 1, 0xFFFFFFFFul, &o->game)) return usage_error(program, usage, "--game takes a number from 1");
    } else {
        return kOptionNotOurs;
    }
    return kOptionTaken;
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* ---- Friends ---- */

typedef struct friend_entry {
    char id[64];         /* the login id */
    uint32_t status;     /* 10 to 12 online, 14 offline */
    uint64_t oidFriend;  /* the friend's key: what a session request names him by */
    uint32_t uGameCode, uVirtualIDcode; /* his game identity (0 and 0 for the person) */
} friend_entry;

static int is_online(uint32_t status) { return status >= 10 && status <= 12; }

static const char* presence(uint32_t status) {
    return is_online(status) ? "online" : status == 14 ? "offline" : "of unknown presence";
}

/* A friend record ("ui", version 3): the fields of its base records first, then its key. */
static int read_friend(quorlink_reader* in, friend_entry* f) {
    quorlink_reader record, avatar;
    if (!quorlink_get_section(in, NULL, NULL, &record)) return 0;
    quorlink_get_text(&record, f->id, sizeof f->id); /* szLoginID */
    quorlink_get_u64(&record);                       /* userKey */
    quorlink_get_u32(&record);                       /* flags */
    quorlink_get_text(&record, NULL, 0);             /* Word */
    f->status = quorlink_get_u32(&record);
    quorlink_get_u32(&record); /* localAddress */
    quorlink_get_u32(&record); /* virtualAddress */
    quorlink_get_u16(&record); /* sessionPort */
    quorlink_get_text(&record, NULL, 0);
    quorlink_get_section(&record, NULL, NULL, &avatar);
    f->oidFriend = quorlink_get_u64(&record);
    quorlink_get_u32(&record); /* keyOwner */
    quorlink_get_u32(&record);
    f->uGameCode = quorlink_get_u32(&record); /* keyVirtual */
    f->uVirtualIDcode = quorlink_get_u32(&record);
    return !record.failed;
}

/* Lists the friends (call 0x4001) into `out`; how many there are, or -1 when the call failed. */
static long list_friends(friend_entry* out, int most) {
    uint8_t buffer[64];
    quorlink_writer w;
    quorlink_reader body;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, 0);
    quorlink_put_u32(&w, 0); /* game code and identity 0: every identity's friends */
    quorlink_put_u32(&w, 0);
    quorlink_end_section(&w, mark);
    if (run(0x4001, &w, &body) < 0) {
        printf("list friends (0x4001): the call failed\n");
        return -1;
    }
    friend_entry f;
    int count = 0;
    /* The categories with their friends, then the friends in no category. */
    for (uint32_t c = quorlink_get_u32(&body); c > 0 && !body.failed; --c) {
        quorlink_reader category;
        char name[256];
        if (!quorlink_get_section(&body, NULL, NULL, &category)) break;
        for (int i = 0; i < 3; ++i) quorlink_get_u32(&category); /* code, owner game and identity */
        quorlink_get_text(&category, name, sizeof name);
        for (uint32_t n = quorlink_get_u32(&category); n > 0 && read_friend(&category, &f); --n) {
            printf("  friend %s is %s (category %s)\n", f.id, presence(f.status), name);
            if (count < most) out[count] = f;
            ++count;
        }
    }
    for (uint32_t n = quorlink_get_u32(&body); n > 0 && read_friend(&body, &f); --n) {
        printf("  friend %s is %s\n", f.id, presence(f.status));
        if (count < most) out[count] = f;
        ++count;
    }
    printf("list friends (0x4001): %d friend%s%s\n", count, count == 1 ? "" : "s",
           body.failed ? ", then a reply that does not read" : "");
    fflush(stdout);
    return count;
}

/* ---- Events ---- */

/* What a program does with an event: its code and a reader over its fields. Return nonzero to stop
 * the wait. The frame is freed after it returns. */
typedef int (*event_handler)(uint32_t code, quorlink_reader* fields);

static int login_answer = 0;     /* 0 none yet, 1 logged in, -1 refused */
static int messenger_closed = 0; /* the messenger connection closed (event 0x1002) */

/* What a login's answer (event 0x1001) says: 0 and 1 success, the rest the cause of a failure. */
static const char* login_result_text(int32_t result) {
    switch (result) {
        case 0:
        case 1: return "logged in";
        case -5: return "login failed: this program's version is below the required one";
        case -7: return "login failed: the passport is another user's than the one the server or the service has";
        case -17: return "login failed: no signed-in passport to log in with";
        case -99: return "login failed: the service could not be started or reached no login server";
        default: return "login refused by the login server"; /* its own result code */
    }
}

/* Why the messenger connection closed (event 0x1002). */
static const char* close_reason_text(uint32_t reason) {
    switch (reason) {
        case 0: return "closed";
        case 1: return "the service ended, a call to it failed or the connection was lost";
        case 2: return "logged out, or the login failed";
        default: return "closed for another reason";
    }
}

/* The events every example tells the same way; 1 when the event was one of them. */
static int common_event(uint32_t code, quorlink_reader* body) {
    if (code == 0x1001) {
        const int32_t result = (int32_t)quorlink_get_u32(body);
        login_answer = result == 0 || result == 1 ? 1 : -1;
        printf("%s (event 0x1001, result %d)\n", login_result_text(result), result);
    } else if (code == 0x1002) {
        login_answer = login_answer == 0 ? -1 : login_answer;
        messenger_closed = 1;
        const uint32_t reason = quorlink_get_u32(body);
        printf("the messenger connection closed: %s (event 0x1002, reason %u)\n", close_reason_text(reason), reason);
    } else {
        return 0;
    }
    return 1;
}

/* Gives each event of the window to `handle` for up to `ms`, or until it returns nonzero: 1 then,
 * 0 once the time is up. */
static int wait_events(uint32_t window, double ms, event_handler handle) {
    const double until = now_ms() + ms;
    quorlink_host_message m;
    while (now_ms() < until) {
        if (!take_message(window, 50, &m)) continue;
        quorlink_reader body;
        int stop = 0;
        if (!quorlink_open_event((const void*)m.lParam, &body)) printf("event 0x%04X that does not read\n", (unsigned)m.wParam);
        else stop = handle((uint32_t)m.wParam, &body);
        fflush(stdout);
        ZTCO_MemoryFree((void*)m.lParam);
        if (stop) return 1;
    }
    return 0;
}

/* What the program does with the other events that come before the login's answer (NULL:
 * nothing): a partner who saw the login at the server can invite before the answer is taken. */
static event_handler early_events;

static int login_answered(uint32_t code, quorlink_reader* body) {
    if (!common_event(code, body) && early_events) early_events(code, body);
    return login_answer != 0;
}

/* ---- Start and end ---- */

/* Initializes for `game` with the notification `flags`, opens and registers a window for events,
 * points the service at the login server `server` (HOST:PORT, or NULL for the configured one) and
 * logs in with the passport, then waits up to 30 s for the login's answer. The window, or 0 when
 * any step failed (said on standard output). */
static uint32_t start(const char* passport, const char* server, uint32_t game, uint32_t flags) {
    const uint32_t init[] = {game, flags};
    if (say_call("initialize", 0x1111, run_plain(0x1111, 0, 2, init)) != 1) return 0;
    const uint32_t window = open_window();
    const uint32_t reg[] = {window, kEventMessage};
    if (say_call("register a window for events", 0x1002, run_plain(0x1002, 0, 2, reg)) != 1) {
        printf("no event could reach the window (the library says why on standard error)\n");
        release_window(window);
        return 0;
    }

    uint8_t buffer[4096];
    quorlink_writer w;
    if (server) {
        char host[256];
        unsigned long port = 0;
        const char* colon = strrchr(server, ':');
        if (!colon || colon == server || (size_t)(colon - server) >= sizeof host || !number(colon + 1, 1, 65535, &port)) {
            printf("the login server is HOST:PORT with a port from 1 to 65535\n");
            return 0;
        }
        memcpy(host, server, (size_t)(colon - server));
        host[colon - server] = 0;
        quorlink_writer_init(&w, buffer, sizeof buffer);
        const uint32_t mark = quorlink_begin_request(&w, 0);
        quorlink_put_u32(&w, 1); /* one entry: id, kind 1 (login server), host, port, address */
        quorlink_put_u32(&w, 0);
        quorlink_put_u32(&w, 1);
        quorlink_put_text(&w, host);
        quorlink_put_u16(&w, (uint16_t)port);
        quorlink_put_text(&w, "");
        quorlink_end_section(&w, mark);
        if (say_call("use the login server", 0x801C, run(0x801C, &w, NULL)) != 1) return 0;
    }

    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, 0);
    quorlink_put_text(&w, passport);
    quorlink_put_u32(&w, game);
    quorlink_put_u64(&w, 0);        /* host version: passed to the login server as it is (see the reference) */
    quorlink_put_u32(&w, 0x10000u); /* the login's default options */
    quorlink_end_section(&w, mark);
    if (say_call("log in with a passport", 0x110C, run(0x110C, &w, NULL)) != 1) return 0;
    /* The service answers the login with event 0x1001, or closes with 0x1002. */
    if (!wait_events(window, 30000, login_answered)) printf("no answer to the login came within 30 s\n");
    return login_answer > 0 ? window : 0;
}

/* Logs out and lets the window go; the log-out's result. */
static long finish(uint32_t window) {
    uint8_t buffer[64];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, 0);
    quorlink_end_section(&w, mark);
    const long logout = say_call("log out", 0x110E, run(0x110E, &w, NULL));
    if (window) {
        const uint32_t reset[] = {window};
        run_plain(0x1003, 0, 1, reset);
        close_window(window);
        release_window(window);
    }
    if (held_reply) ZTCO_MemoryFree(held_reply), held_reply = NULL;
    return logout;
}

#endif /* QUORLINK_EXAMPLE_CALLS_H */
