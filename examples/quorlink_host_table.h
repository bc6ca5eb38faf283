/* quorlink_host_table.h: the host table every program on libQuorlink.so serves, in C alone.
 *
 * The library posts events to windows of the host and keeps the blocks it hands out on record
 * through this table (quorlink.h, "Events"). Include this file in exactly one source file of the
 * program, link with pkg-config's flags (they export the table's entry) and -lpthread, and take a
 * window's events with take_message:
 *
 *   uint32_t window = open_window();            register it with call 0x1002
 *   quorlink_host_message m;
 *   if (take_message(window, 100, &m)) { ... wParam is the event code, lParam its frame ...;
 *                                        ZTCO_MemoryFree((void*)m.lParam); }
 *
 * Windows are queues guarded by one mutex; the library posts from its own threads.
 */
#ifndef QUORLINK_HOST_TABLE_H
#define QUORLINK_HOST_TABLE_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L /* clock_gettime */
#endif

#include <errno.h>
#include <pthread.h>
#include <quorlink.h>
#include <stdlib.h>
#include <time.h>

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

#endif /* QUORLINK_HOST_TABLE_H */
