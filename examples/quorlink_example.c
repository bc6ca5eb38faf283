/* quorlink-example: a host program on libQuorlink.so, built against the installed kit alone.
 *
 *   cc quorlink_example.c $(pkg-config --cflags --libs quorlink) -lpthread -o quorlink-example
 *   quorlink-example --passport TEXT [--server HOST:PORT] [--game N] [--seconds N]
 *
 * It serves the host table (one queue per window, the library's blocks that are out), registers a
 * window for events, points the service at the login server when one is given, logs in with the
 * passport, lists the friends, prints every event that comes for the given seconds (2 by default),
 * then logs out. Ends with 0 once logged in and out, 1 when the login failed or was refused, 2 for
 * bad arguments.
 */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */

#include <errno.h>
#include <pthread.h>
#include <quorlink.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* ---- The host table: windows with a queue each, callbacks by id ---- */

enum { kMostWindows = 16, kQueueSize = 1024, kMostCallbacks = 64 };

typedef struct window_queue {
    int open;    /* takes posts */
    int in_use;  /* the handle names it */
    quorlink_host_message messages[kQueueSize];
    unsigned first, count;
    pthread_cond_t ready;
} window_queue;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static window_queue windows[kMostWindows];
static uint32_t foreground;
static quorlink_host_callback callbacks[kMostCallbacks];

/* Handle i + 1 names windows[i]. */
static window_queue* find_window(uint32_t handle) {
    return handle >= 1 && handle <= kMostWindows && windows[handle - 1].in_use ? &windows[handle - 1] : NULL;
}

static uint32_t open_window(void) {
    uint32_t handle = 0;
    pthread_mutex_lock(&lock);
    for (uint32_t i = 0; i < kMostWindows && !handle; ++i) {
        if (windows[i].in_use) continue;
        windows[i].in_use = windows[i].open = 1;
        windows[i].first = windows[i].count = 0;
        pthread_cond_init(&windows[i].ready, NULL);
        handle = i + 1;
    }
    pthread_mutex_unlock(&lock);
    return handle;
}

static void close_window(uint32_t handle) {
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    if (w) {
        w->open = 0;
        pthread_cond_broadcast(&w->ready);
    }
    if (foreground == handle) foreground = 0;
    pthread_mutex_unlock(&lock);
}

static int take_message(uint32_t handle, uint32_t timeout_ms, quorlink_host_message* out) {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += timeout_ms / 1000;
    until.tv_nsec += (long)(timeout_ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int taken = 0;
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    while (w && w->open && w->count == 0) {
        if (pthread_cond_timedwait(&w->ready, &lock, &until) == ETIMEDOUT) break;
        w = find_window(handle);
    }
    if (w && w->count > 0 && out) {
        *out = w->messages[w->first];
        w->first = (w->first + 1) % kQueueSize;
        w->count -= 1;
        taken = 1;
    }
    pthread_mutex_unlock(&lock);
    return taken;
}

static uint32_t queued_messages(uint32_t handle) {
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    const uint32_t count = w ? w->count : 0;
    pthread_mutex_unlock(&lock);
    return count;
}

/* What is left in the queue is event frames, which are the host's to free: freed once the lock is
 * let go, as the library may be posting under a lock of its own meanwhile. */
static void release_window(uint32_t handle) {
    intptr_t left[kQueueSize];
    unsigned count = 0;
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    if (w) {
        for (; w->count > 0; w->first = (w->first + 1) % kQueueSize, w->count -= 1)
            left[count++] = w->messages[w->first].lParam;
        w->in_use = w->open = 0;
        pthread_cond_destroy(&w->ready);
    }
    if (foreground == handle) foreground = 0;
    pthread_mutex_unlock(&lock);
    for (unsigned i = 0; i < count; ++i) ZTCO_MemoryFree((void*)left[i]);
}

static int post_message(uint32_t handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    int posted = 0;
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    if (w && w->open && w->count < kQueueSize) {
        quorlink_host_message* m = &w->messages[(w->first + w->count) % kQueueSize];
        m->window = handle;
        m->message = message;
        m->wParam = wParam;
        m->lParam = lParam;
        w->count += 1;
        pthread_cond_signal(&w->ready);
        posted = 1;
    }
    pthread_mutex_unlock(&lock);
    return posted;
}

static int is_window(uint32_t handle) {
    pthread_mutex_lock(&lock);
    window_queue* w = find_window(handle);
    const int alive = w && w->open;
    pthread_mutex_unlock(&lock);
    return alive;
}

static void set_foreground_window(uint32_t handle) {
    pthread_mutex_lock(&lock);
    foreground = handle == 0 || find_window(handle) ? handle : 0;
    pthread_mutex_unlock(&lock);
}

static uint32_t foreground_window(void) {
    pthread_mutex_lock(&lock);
    const uint32_t handle = foreground;
    pthread_mutex_unlock(&lock);
    return handle;
}

static uint32_t register_callback(quorlink_host_callback callback) {
    uint32_t id = 0;
    if (!callback) return 0;
    pthread_mutex_lock(&lock);
    for (uint32_t i = 0; i < kMostCallbacks && !id; ++i) {
        if (callbacks[i] == callback) id = i + 1;
        else if (!callbacks[i]) callbacks[i] = callback, id = i + 1;
    }
    pthread_mutex_unlock(&lock);
    return id;
}

static quorlink_host_callback find_callback(uint32_t id) {
    pthread_mutex_lock(&lock);
    const quorlink_host_callback callback = id >= 1 && id <= kMostCallbacks ? callbacks[id - 1] : NULL;
    pthread_mutex_unlock(&lock);
    return callback;
}

/* The library's blocks that are out: few at a time, so a list searched from the end will do. */
static const void** recorded;
static uint32_t recorded_count, recorded_capacity;

static int record_block(const void* block) {
    int done = 0;
    if (!block) return 0;
    pthread_mutex_lock(&lock);
    if (recorded_count == recorded_capacity) {
        const uint32_t capacity = recorded_capacity ? 2 * recorded_capacity : 64;
        const void** grown = realloc(recorded, capacity * sizeof *recorded);
        if (grown) recorded = grown, recorded_capacity = capacity;
    }
    if (recorded_count < recorded_capacity) recorded[recorded_count++] = block, done = 1;
    pthread_mutex_unlock(&lock);
    return done;
}

static int forget_block(const void* block) {
    int found = 0;
    pthread_mutex_lock(&lock);
    for (uint32_t i = recorded_count; i-- > 0 && !found;) {
        if (recorded[i] != block) continue;
        recorded[i] = recorded[--recorded_count];
        found = 1;
    }
    pthread_mutex_unlock(&lock);
    return found;
}

static uint32_t recorded_blocks(void) {
    pthread_mutex_lock(&lock);
    const uint32_t count = recorded_count;
    pthread_mutex_unlock(&lock);
    return count;
}

static const quorlink_host_table host_table = {
    QUORLINK_HOST_TABLE_VERSION, open_window,           close_window,      take_message,
    queued_messages,             release_window,        post_message,      is_window,
    set_foreground_window,       foreground_window,     register_callback, find_callback,
    record_block,                forget_block,          recorded_blocks,
};

QUORLINK_DEFINE_HOST_TABLE(&host_table)

/* ---- Calls ---- */

enum { kEventMessage = 0x400 };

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

/* A request of u32 fields only. */
static long run_plain(uint32_t code, int count, const uint32_t* values) {
    uint8_t buffer[256];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = quorlink_begin_request(&w, 0);
    for (int i = 0; i < count; ++i) quorlink_put_u32(&w, values[i]);
    quorlink_end_section(&w, mark);
    return run(code, &w, NULL);
}

static void say_call(const char* what, uint32_t code, long result) {
    if (result < 0) printf("%s (0x%04X): the call failed\n", what, code);
    else printf("%s (0x%04X): result %ld\n", what, code, result);
    fflush(stdout);
}

static const char* presence(uint32_t status) {
    return status >= 10 && status <= 12 ? "online" : status == 14 ? "offline" : "of unknown presence";
}

/* The login id and status at the head of a friend record ("ui": its base part comes first). */
static int read_friend(quorlink_reader* in, char* id, size_t size, uint32_t* status) {
    quorlink_reader record;
    if (!quorlink_get_section(in, NULL, NULL, &record)) return 0;
    quorlink_get_text(&record, id, size);
    quorlink_get_u64(&record); /* user key */
    quorlink_get_u32(&record); /* flags */
    quorlink_get_text(&record, NULL, 0);
    *status = quorlink_get_u32(&record);
    return !record.failed;
}

static void list_friends(void) {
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
        return;
    }
    char id[256];
    uint32_t status = 0, count = 0;
    /* The categories with their friends, then the friends in no category. */
    for (uint32_t c = quorlink_get_u32(&body); c > 0 && !body.failed; --c) {
        quorlink_reader category;
        char name[256];
        if (!quorlink_get_section(&body, NULL, NULL, &category)) break;
        for (int i = 0; i < 3; ++i) quorlink_get_u32(&category); /* code, owner game and identity */
        quorlink_get_text(&category, name, sizeof name);
        for (uint32_t n = quorlink_get_u32(&category); n > 0 && read_friend(&category, id, sizeof id, &status); --n) {
            printf("  friend %s is %s (category %s)\n", id, presence(status), name);
            ++count;
        }
    }
    for (uint32_t n = quorlink_get_u32(&body); n > 0 && read_friend(&body, id, sizeof id, &status); --n) {
        printf("  friend %s is %s\n", id, presence(status));
        ++count;
    }
    printf("list friends (0x4001): %u friend%s%s\n", count, count == 1 ? "" : "s",
           body.failed ? ", then a reply that does not read" : "");
    fflush(stdout);
}

/* ---- Events ---- */

static int login_answer = 0; /* 0 none yet, 1 logged in, -1 refused */
static int friends_ready = 0; /* the service told the friend list is in (refresh of kind 2) */

static void print_event(const quorlink_host_message* m) {
    const uint32_t code = (uint32_t)m->wParam;
    const void* frame = (const void*)m->lParam;
    quorlink_reader body;
    if (!quorlink_open_event(frame, &body)) {
        printf("event 0x%04X that does not read\n", code);
    } else if (code == 0x1001) {
        const int32_t result = (int32_t)quorlink_get_u32(&body);
        login_answer = result == 0 || result == 1 ? 1 : -1;
        printf("%s (event 0x1001, result %d)\n", login_answer > 0 ? "logged in" : "login refused", result);
    } else if (code == 0x1002) {
        printf("the messenger connection closed (event 0x1002, reason %u)\n", quorlink_get_u32(&body));
    } else if (code == 0x1003) {
        const uint32_t kind = quorlink_get_u32(&body);
        if (kind == 2) friends_ready = 1;
        printf("refresh of kind %u (event 0x1003)\n", kind);
    } else if (code == 0x1010) {
        char id[256];
        uint32_t status = 0;
        if (read_friend(&body, id, sizeof id, &status)) printf("friend %s is %s (event 0x1010)\n", id, presence(status));
    } else {
        printf("event 0x%04X (%u bytes)\n", code, quorlink_frame_bytes(frame));
    }
    fflush(stdout);
    ZTCO_MemoryFree((void*)m->lParam);
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* Prints the window's events for `ms`, or until `stop` returns nonzero. */
static void pump(uint32_t window, double ms, int (*stop)(void)) {
    const double until = now_ms() + ms;
    quorlink_host_message m;
    while (!(stop && stop()) && now_ms() < until) {
        if (take_message(window, 50, &m)) print_event(&m);
    }
}

static int answered(void) { return login_answer != 0; }
static int friend_list_in(void) { return friends_ready; }

/* ---- The program ---- */

static int usage(const char* why) {
    fprintf(stderr, "quorlink-example: %s\nusage: quorlink-example --passport TEXT [--server HOST:PORT] "
                    "[--game N] [--seconds N]\n", why);
    return 2;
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

int main(int argc, char** argv) {
    const char* passport = NULL;
    const char* server = NULL;
    unsigned long game = 1, seconds = 2, port = 0;
    char host[256] = "";
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(argv[i], "--help") == 0) {
            printf("usage: quorlink-example --passport TEXT [--server HOST:PORT] [--game N] [--seconds N]\n");
            return 0;
        } else if (!value) {
            return usage("an option without its value, or an unknown one");
        } else if (strcmp(argv[i], "--passport") == 0) {
            passport = value;
        } else if (strcmp(argv[i], "--server") == 0) {
            server = value;
        } else if (strcmp(argv[i], "--game") == 0) {
            if (!number(value, 1, 0xFFFFFFFFul, &game)) return usage("--game takes a number from 1");
        } else if (strcmp(argv[i], "--seconds") == 0) {
            if (!number(value, 0, 3600, &seconds)) return usage("--seconds takes 0 to 3600");
        } else {
            return usage("unknown option");
        }
    }
    if (!passport) return usage("--passport is needed");
    if (server) {
        const char* colon = strrchr(server, ':');
        if (!colon || colon == server || (size_t)(colon - server) >= sizeof host || !number(colon + 1, 1, 65535, &port))
            return usage("--server takes HOST:PORT with a port from 1 to 65535");
        memcpy(host, server, (size_t)(colon - server));
        host[colon - server] = 0;
    }

    const uint32_t init[] = {(uint32_t)game, 0x80000000u}; /* the game's default flags */
    say_call("initialize", 0x1111, run_plain(0x1111, 2, init));
    const uint32_t window = open_window();
    const uint32_t reg[] = {window, kEventMessage};
    say_call("register a window for events", 0x1002, run_plain(0x1002, 2, reg));

    uint8_t buffer[16 * 1024];
    quorlink_writer w;
    if (server) {
        quorlink_writer_init(&w, buffer, sizeof buffer);
        const uint32_t mark = quorlink_begin_request(&w, 0);
        quorlink_put_u32(&w, 1); /* one entry: id, kind 1 (login server), host, port, address */
        quorlink_put_u32(&w, 0);
        quorlink_put_u32(&w, 1);
        quorlink_put_text(&w, host);
        quorlink_put_u16(&w, (uint16_t)port);
        quorlink_put_text(&w, "");
        quorlink_end_section(&w, mark);
        say_call("use the login server", 0x801C, run(0x801C, &w, NULL));
    }

    quorlink_writer_init(&w, buffer, sizeof buffer);
    uint32_t mark = quorlink_begin_request(&w, 0);
    quorlink_put_text(&w, passport);
    quorlink_put_u32(&w, (uint32_t)game);
    quorlink_put_u64(&w, 0);        /* host version: the library puts in its own */
    quorlink_put_u32(&w, 0x10000u); /* the login's default options */
    quorlink_end_section(&w, mark);
    const long login = run(0x110C, &w, NULL);
    say_call("log in with a passport", 0x110C, login);

    /* The service answers the login with event 0x1001. */
    if (login == 1) pump(window, 30000, answered);
    if (login_answer > 0) {
        /* The friend list follows the login's answer: listed before it is in, it reads empty. */
        pump(window, 10000, friend_list_in);
        list_friends();
        pump(window, seconds * 1000.0, NULL);
    } else if (login_answer == 0) {
        printf("no answer to the login came\n");
    }

    quorlink_writer_init(&w, buffer, sizeof buffer);
    mark = quorlink_begin_request(&w, 0);
    quorlink_end_section(&w, mark);
    const long logout = run(0x110E, &w, NULL);
    say_call("log out", 0x110E, logout);

    const uint32_t reset[] = {window};
    run_plain(0x1003, 1, reset);
    close_window(window);
    release_window(window);
    if (held_reply) ZTCO_MemoryFree(held_reply);
    return login_answer > 0 && logout == 1 ? 0 : 1;
}
