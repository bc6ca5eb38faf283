/* quorlink.h: the C interface of libQuorlink.so, the messenger client library.
 *
 * A host program (a game, a tool) talks to the messenger platform through three exports. Each call
 * is one encoded call object, named by its 16-bit call code; the library answers it itself or
 * passes it to the per-user service process Quorhost, which it starts at the first login. The
 * service's notifications (events) come back as messages posted to windows the host registered.
 *
 *   cc host.c $(pkg-config --cflags --libs quorlink) -lpthread
 *
 * What each call and event holds (its code, its fields in wire order, who answers it, the values
 * that select what happens, the results and states beyond 1 and 0, an event's routing key) is in
 * the reference generated from the library's own wire lists, installed as
 * share/doc/Quor/quorlink-reference.md; the examples beside it (share/doc/Quor/examples/) are
 * hosts that log in, chat and send a file.
 *
 * ---- Frames --------------------------------------------------------------------------------------
 * Every call and event travels in one frame, little-endian:
 *
 *   u32 head tag | u32 payload length n | n payload bytes | u32 tail tag        (n + 12 bytes)
 *
 * The tags name the cryptor that sealed the payload: version 0 leaves it as it is (the form a host
 * writes and reads; replies and events come in it unless a caller asks ZTCO_CallZTFunc2 for 1),
 * version 1 scrambles it and adds 10 bytes.
 *
 * ---- Sections ------------------------------------------------------------------------------------
 * The payload is one section, whose body may hold nested sections:
 *
 *   u32 header = tag << 16 | version << 8 | layout       (tag: two letters, first one high)
 *   u32 length of the body that follows
 *   body: the fields one after the other, no gaps
 *
 * Field forms: u8, u16, u32, u64 (low dword first); a text is a compact length in UTF-16 units, then
 * the UTF-16LE units, no terminator; a list is a u32 count, then its elements (records: sections of
 * their own). A compact length v takes the form its low two bits name:
 *   v < 0x40: u8 v << 2    v < 0x4000: u16 v << 2 | 1    v < 0x40000000: u32 v << 2 | 2    else u8 3, u32 v
 *
 * A call is a section of tag "fo" (version 1, layout 1). Its body starts with one u32: the request
 * key (the session, chat room or channel addressed; 0 for most calls) in a request, the call's
 * result in a reply (1 success, 0 failure for most calls; the auth server's codes lie in 20000 to
 * 20100). The call's own request or reply fields follow. An event is a section of tag "eo" holding
 * the event's fields. A record inside a section is a complete section whose base parts come first,
 * inline (layout 1). Readers step over what they do not know by the section lengths.
 *
 * ---- Results and buffers -------------------------------------------------------------------------
 * ZTCO_CallZTFunc and ZTCO_CallZTFunc2 return 1 when a reply frame was produced and 0 when the call
 * could not run: an unknown code, a null pointer, a frame that does not decode, a reply cryptor
 * other than 0 and 1, no memory. Whether the call did what it asked is the reply's result word.
 * On entry *buffer and *length name the host's own buffer (may be null and 0). A reply that fits is
 * copied there; otherwise *buffer is replaced by a block of the library's, which the host frees
 * with ZTCO_MemoryFree. *length receives the reply's length either way. The exports may be called
 * from any thread; the library runs one call at a time.
 *
 * ---- Events --------------------------------------------------------------------------------------
 * The library posts an event to a window of the host as (message, wParam = event code, lParam =
 * the event's frame), with the message number the window's registration gave. The frame is the
 * host's once taken from the queue: free it with ZTCO_MemoryFree. Two kinds of registration decide
 * which window hears which event (the reference says it for each event, under "Received by"):
 *
 *   - Call 0x1002 (request fields: u32 window, u32 message) registers a window for the messenger
 *     link as a whole; call 0x1003 (u32 window) removes it. These windows receive the 0x10xx events
 *     (login, presence, friends, notes, guilds), 0xB001 and 0xD001 (some to every such window, some
 *     to the first alone), and the announcements of this host's new sessions (0xA001), rooms and
 *     channels (0x9007, 0x9001): an invitation to a chat or a file is an 0xA001 whose "si" record's
 *     sessionType says which (1 chat, 3 a file offered, 4 a whiteboard).
 *   - A session's own events (its lines 0xA101, members, files, its end: 0xA002 to 0xA403) reach
 *     only the window registered for that session with call 0xC001 (request key: the session's key,
 *     fields u32 window, u32 message), and a room's or channel's (0x9003 to 0x9009) only the one
 *     registered with call 0xB001 (request key: its key). None of them reaches a 0x1002 window.
 *     Until that registration the library holds them while the announcement waits for a window
 *     (what comes while none waits is dropped); registering any window (the 0x1002 one will do)
 *     posts what was held, in order, before anything later.
 *
 * So a host that follows a chat it opened or was invited to registers a window for it with 0xC001
 * once the announcement's 0xA001 names its key (the reply of its own request names it too).
 *
 * Windows are the host's: the library reaches them through the host table, which the program
 * serves with the exported function named by QUORLINK_HOST_TABLE_ENTRY. Define it with
 * QUORLINK_DEFINE_HOST_TABLE and link the program with that symbol exported (pkg-config's flags do
 * it: -Wl,--export-dynamic-symbol=QuorProcessHostTable2). The library looks the function up once,
 * at its first call, and takes the table only when its version is QUORLINK_HOST_TABLE_VERSION. A
 * window is a nonzero 32-bit handle with a queue; the library posts from its own threads, in order
 * per window. A program that serves no table gets none of the library's posts.
 *
 * ---- Threads -------------------------------------------------------------------------------------
 * The library posts events from its own threads (its event thread, and for a few events the thread
 * of the call that brought them about); a post only queues the message, so the host takes it on whichever thread pumps
 * the window, and may make any call from there, the exports included: nothing of the library is
 * on that thread's stack. The exports run one call at a time; a call that goes to the service
 * blocks until its reply, at most 60 s (a killed service fails it at once), and the first such
 * call starts Quorhost and waits for it to attach. A logout (0x110E) waits for the service's
 * answer too. Unloading the library (dlclose) while the service is attached is supported: it
 * detaches, stops the event thread and joins it before the code goes; event frames still queued
 * then must be freed before it, or never (ZTCO_MemoryFree is gone with the library).
 *
 * ---- Files and settings --------------------------------------------------------------------------
 * The library starts "Quorhost" from its own folder, else from the path in QUOR_QUORHOST. Data and
 * log files go under $QUOR_ROOT (else $XDG_DATA_HOME/quor, else ~/.local/share/quor); the named
 * objects of a service live in $XDG_RUNTIME_DIR, apart per QUOR_NAMESPACE.
 */
#ifndef QUORLINK_H
#define QUORLINK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The kit's version: the library's soname carries the major number, which changes only when a
 * host built against an older header would no longer work. The build takes its version from the
 * string below (quorlink.pc, the CMake package and the library's file name say the same). */
#define QUORLINK_VERSION_MAJOR 1
#define QUORLINK_VERSION_MINOR 0
#define QUORLINK_VERSION_PATCH 0
#define QUORLINK_VERSION_TWEAK 1
#define QUORLINK_VERSION_STRING "1.0.0.1"
/* For #if QUORLINK_VERSION >= QUORLINK_MAKE_VERSION(1, 0, 0). */
#define QUORLINK_MAKE_VERSION(major, minor, patch) ((major) * 10000 + (minor) * 100 + (patch))
#define QUORLINK_VERSION QUORLINK_MAKE_VERSION(QUORLINK_VERSION_MAJOR, QUORLINK_VERSION_MINOR, QUORLINK_VERSION_PATCH)

/* ---- The exports ---- */

/* Runs call `code` on the request `frame`; the reply comes sealed with cryptor 0. */
int ZTCO_CallZTFunc(uint32_t code, const void* frame, void** buffer, uint32_t* length);
/* The same, with the reply sealed by the cryptor of version `cryptor` (0 or 1). */
int ZTCO_CallZTFunc2(uint32_t code, const void* frame, uint32_t cryptor, void** buffer, uint32_t* length);
/* Frees a reply block or an event frame the library handed out; any other pointer is ignored. */
void ZTCO_MemoryFree(void* block);

/* ---- Frame and section constants ---- */

#define QUORLINK_FRAME_HEAD_V0 0x001FCA34u
#define QUORLINK_FRAME_TAIL_V0 0x008A119Eu
#define QUORLINK_FRAME_HEAD_V1 0x0A98C32Au
#define QUORLINK_FRAME_TAIL_V1 0x820A9E12u
#define QUORLINK_FRAME_OVERHEAD 12u
/* The library reads a request's payload up to this many bytes. */
#define QUORLINK_MAX_REQUEST_PAYLOAD 0x100000u

#define QUORLINK_TAG(first, second) ((uint16_t)(((uint8_t)(first) << 8) | (uint8_t)(second)))
#define QUORLINK_TAG_CALL QUORLINK_TAG('f', 'o')
#define QUORLINK_TAG_EVENT QUORLINK_TAG('e', 'o')

/* ---- The host table ---- */

#define QUORLINK_HOST_TABLE_VERSION 2u
#define QUORLINK_HOST_TABLE_ENTRY "QuorProcessHostTable2"

typedef struct quorlink_host_message {
    uint32_t window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
} quorlink_host_message;

typedef void (*quorlink_host_callback)(uint32_t value);

typedef struct quorlink_host_table {
    uint32_t version; /* QUORLINK_HOST_TABLE_VERSION */
    /* A new window handle (0: none could be made). */
    uint32_t (*openWindow)(void);
    /* The window takes no more posts; what is queued can still be taken. */
    void (*closeWindow)(uint32_t window);
    /* The oldest message into *out (1), or 0 when none came within the wait. */
    int (*takeMessage)(uint32_t window, uint32_t timeoutMs, quorlink_host_message* out);
    uint32_t (*queuedMessages)(uint32_t window);
    /* Forgets the handle and whatever is left in its queue. */
    void (*releaseWindow)(uint32_t window);
    /* Queues a message: 1, or 0 for a handle that names no open window or a full queue. */
    int (*postMessage)(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
    /* 1 while the handle names an open window. */
    int (*isWindow)(uint32_t window);
    /* The window the user works in, as far as the host knows (0: none of the process's). */
    void (*setForegroundWindow)(uint32_t window);
    uint32_t (*foregroundWindow)(void);
    /* Host functions a call names by a 32-bit id: ids start at 1; the same function keeps its first
     * id; 0 for a null function or a full table. */
    uint32_t (*registerCallback)(quorlink_host_callback callback);
    quorlink_host_callback (*findCallback)(uint32_t id);
    /* Blocks the library hands out (reply blocks, event frames) are recorded here while they are
     * out, so a module between the library and the program can tell them from other pointers.
     * recordBlock: 1, or 0 for a null block or no memory (the library then fails the reply);
     * forgetBlock: 1 when the block was recorded (of racing callers, one); recordedBlocks: the
     * number recorded. The library still frees its blocks itself. */
    int (*recordBlock)(const void* block);
    int (*forgetBlock)(const void* block);
    uint32_t (*recordedBlocks)(void);
} quorlink_host_table;

/* Defines the program's entry of the host table; `table` is a `const quorlink_host_table*`. */
#define QUORLINK_DEFINE_HOST_TABLE(table)                                                              \
    __attribute__((visibility("default"))) const quorlink_host_table* QuorProcessHostTable2(void);  \
    __attribute__((visibility("default"))) const quorlink_host_table* QuorProcessHostTable2(void) { \
        return (table);                                                                              \
    }

/* ---- Writing a request frame ---- */

/* A frame being written into the caller's buffer; a write that does not fit sets `failed` and
 * writes nothing more. */
typedef struct quorlink_writer {
    uint8_t* data;
    uint32_t capacity;
    uint32_t size;
    int failed;
} quorlink_writer;

static inline void quorlink_writer_init(quorlink_writer* w, void* buffer, uint32_t capacity) {
    w->data = (uint8_t*)buffer;
    w->capacity = capacity;
    w->size = 8; /* head tag and length come with quorlink_finish_frame */
    w->failed = buffer == NULL || capacity < QUORLINK_FRAME_OVERHEAD;
}

static inline void quorlink_put_bytes(quorlink_writer* w, const void* bytes, uint32_t count) {
    /* 4 bytes stay free for the tail tag. */
    if (w->failed || (uint64_t)w->size + count + 4 > w->capacity) {
        w->failed = 1;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) w->data[w->size + i] = ((const uint8_t*)bytes)[i];
    w->size += count;
}

static inline void quorlink_put_uint(quorlink_writer* w, uint64_t value, uint32_t bytes) {
    uint8_t le[8];
    for (uint32_t i = 0; i < bytes; ++i) le[i] = (uint8_t)(value >> (8 * i));
    quorlink_put_bytes(w, le, bytes);
}

static inline void quorlink_put_u8(quorlink_writer* w, uint8_t v) { quorlink_put_uint(w, v, 1); }
static inline void quorlink_put_u16(quorlink_writer* w, uint16_t v) { quorlink_put_uint(w, v, 2); }
static inline void quorlink_put_u32(quorlink_writer* w, uint32_t v) { quorlink_put_uint(w, v, 4); }
static inline void quorlink_put_u64(quorlink_writer* w, uint64_t v) { quorlink_put_uint(w, v, 8); }

static inline void quorlink_put_length(quorlink_writer* w, uint32_t v) {
    if (v < 0x40) {
        quorlink_put_uint(w, v << 2, 1);
    } else if (v < 0x4000) {
        quorlink_put_uint(w, v << 2 | 1, 2);
    } else if (v < 0x40000000) {
        quorlink_put_uint(w, v << 2 | 2, 4);
    } else {
        quorlink_put_u8(w, 3);
        quorlink_put_u32(w, v);
    }
}

/* The next code point of UTF-8 text at *p (moved past it), or -1 for bytes that are not well-formed
 * UTF-8 (overlong forms and surrogates included). */
static inline int32_t quorlink_utf8_next(const uint8_t** p) {
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    const uint8_t* s = *p;
    uint32_t c = *s++;
    const int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0) return -1;
    c &= more == 0 ? 0x7Fu : (0x3Fu >> more);
    for (int i = 0; i < more; ++i, ++s) {
        if ((*s & 0xC0) != 0x80) return -1;
        c = c << 6 | (*s & 0x3Fu);
    }
    if (c < least[more] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return -1;
    *p = s;
    return (int32_t)c;
}

/* A text field from UTF-8 (null: empty); text that is not UTF-8 fails the frame. */
static inline void quorlink_put_text(quorlink_writer* w, const char* utf8) {
    const uint8_t* p = (const uint8_t*)(utf8 ? utf8 : "");
    uint64_t units = 0;
    for (const uint8_t* s = p; *s;) {
        const int32_t c = quorlink_utf8_next(&s);
        if (c < 0) {
            w->failed = 1;
            return;
        }
        units += c >= 0x10000 ? 2 : 1;
    }
    if (units > w->capacity) {
        w->failed = 1;
        return;
    }
    quorlink_put_length(w, (uint32_t)units);
    while (*p && !w->failed) {
        const uint32_t c = (uint32_t)quorlink_utf8_next(&p);
        if (c >= 0x10000) {
            quorlink_put_u16(w, (uint16_t)(0xD800 + ((c - 0x10000) >> 10)));
            quorlink_put_u16(w, (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            quorlink_put_u16(w, (uint16_t)c);
        }
    }
}

/* Starts a section; give what it returns to quorlink_end_section once its body is written. */
static inline uint32_t quorlink_begin_section(quorlink_writer* w, uint16_t tag, uint8_t version, uint8_t layout) {
    quorlink_put_u32(w, (uint32_t)tag << 16 | (uint32_t)version << 8 | layout);
    const uint32_t mark = w->size;
    quorlink_put_u32(w, 0);
    return mark;
}

static inline void quorlink_end_section(quorlink_writer* w, uint32_t mark) {
    if (w->failed) return;
    const uint32_t length = w->size - mark - 4;
    for (uint32_t i = 0; i < 4; ++i) w->data[mark + i] = (uint8_t)(length >> (8 * i));
}

/* Starts the "fo" section of a request and writes its request key; end it with
 * quorlink_end_section, then finish the frame. */
static inline uint32_t quorlink_begin_request(quorlink_writer* w, uint32_t requestKey) {
    const uint32_t mark = quorlink_begin_section(w, QUORLINK_TAG_CALL, 1, 1);
    quorlink_put_u32(w, requestKey);
    return mark;
}

/* Fills in the head, the length and the tail (cryptor 0); the frame, or NULL when a write failed. */
static inline const void* quorlink_finish_frame(quorlink_writer* w) {
    if (w->failed) return NULL;
    const uint32_t n = w->size - 8;
    const uint32_t words[3] = {QUORLINK_FRAME_HEAD_V0, n, QUORLINK_FRAME_TAIL_V0};
    for (uint32_t i = 0; i < 4; ++i) {
        w->data[i] = (uint8_t)(words[0] >> (8 * i));
        w->data[4 + i] = (uint8_t)(words[1] >> (8 * i));
        w->data[w->size + i] = (uint8_t)(words[2] >> (8 * i));
    }
    return w->data;
}

/* The size of the finished frame. */
static inline uint32_t quorlink_frame_size(const quorlink_writer* w) { return w->size + 4; }

/* ---- Reading a reply or event frame ---- */

/* A bounded view of bytes; a read past `end` sets `failed`, reads 0 and moves nothing. */
typedef struct quorlink_reader {
    const uint8_t* data;
    uint32_t at;
    uint32_t end;
    int failed;
} quorlink_reader;

/* Opens the payload of a cryptor-0 frame of at most `available` bytes: 1, or 0 for a frame that is
 * cut short, of another cryptor or without its tail. */
static inline int quorlink_open_frame(quorlink_reader* r, const void* frame, uint32_t available) {
    const uint8_t* p = (const uint8_t*)frame;
    r->data = p;
    r->at = r->end = 0;
    r->failed = 1;
    if (p == NULL || available < QUORLINK_FRAME_OVERHEAD) return 0;
    const uint32_t head = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    const uint32_t n = p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    if (head != QUORLINK_FRAME_HEAD_V0 || n > available - QUORLINK_FRAME_OVERHEAD) return 0;
    const uint8_t* t = p + 8 + n;
    const uint32_t tail = t[0] | (uint32_t)t[1] << 8 | (uint32_t)t[2] << 16 | (uint32_t)t[3] << 24;
    if (tail != QUORLINK_FRAME_TAIL_V0) return 0;
    r->at = 8;
    r->end = 8 + n;
    r->failed = 0;
    return 1;
}

/* The size of a frame from its length word: reads the first 8 bytes, which must be there (as they
 * are in a posted event frame); 0 for null or a length no frame can have. */
static inline uint32_t quorlink_frame_bytes(const void* frame) {
    const uint8_t* p = (const uint8_t*)frame;
    if (!p) return 0;
    const uint32_t n = p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    return n > 0xFFFFFFFFu - QUORLINK_FRAME_OVERHEAD ? 0 : n + QUORLINK_FRAME_OVERHEAD;
}

static inline uint64_t quorlink_get_uint(quorlink_reader* r, uint32_t bytes) {
    if (r->failed || r->end - r->at < bytes) {
        r->failed = 1;
        return 0;
    }
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= (uint64_t)r->data[r->at + i] << (8 * i);
    r->at += bytes;
    return v;
}

static inline uint8_t quorlink_get_u8(quorlink_reader* r) { return (uint8_t)quorlink_get_uint(r, 1); }
static inline uint16_t quorlink_get_u16(quorlink_reader* r) { return (uint16_t)quorlink_get_uint(r, 2); }
static inline uint32_t quorlink_get_u32(quorlink_reader* r) { return (uint32_t)quorlink_get_uint(r, 4); }
static inline uint64_t quorlink_get_u64(quorlink_reader* r) { return quorlink_get_uint(r, 8); }

static inline uint32_t quorlink_get_length(quorlink_reader* r) {
    if (r->failed || r->at >= r->end) {
        r->failed = 1;
        return 0;
    }
    const uint8_t form = r->data[r->at] & 3;
    if (form == 3) {
        quorlink_get_u8(r);
        return quorlink_get_u32(r);
    }
    return (uint32_t)(quorlink_get_uint(r, 1u << form) >> 2);
}

/* A text field as UTF-8 into `out` of `size` bytes (cut at a character, always terminated); the
 * whole field is consumed. A lone surrogate becomes U+FFFD. */
static inline void quorlink_get_text(quorlink_reader* r, char* out, size_t size) {
    size_t used = 0;
    if (out && size) out[0] = 0;
    const uint32_t units = quorlink_get_length(r);
    if (r->failed || (r->end - r->at) / 2 < units) {
        r->failed = 1;
        return;
    }
    const uint8_t* p = r->data + r->at;
    r->at += 2 * units;
    for (uint32_t i = 0; i < units; ++i) {
        uint32_t c = p[2 * i] | (uint32_t)p[2 * i + 1] << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            const uint32_t low = p[2 * i + 2] | (uint32_t)p[2 * i + 3] << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        uint8_t bytes[4];
        size_t n = 0;
        if (c < 0x80) {
            bytes[n++] = (uint8_t)c;
        } else if (c < 0x800) {
            bytes[n++] = (uint8_t)(0xC0 | c >> 6);
            bytes[n++] = (uint8_t)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = (uint8_t)(0xE0 | c >> 12);
            bytes[n++] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = (uint8_t)(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = (uint8_t)(0xF0 | c >> 18);
            bytes[n++] = (uint8_t)(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = (uint8_t)(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = (uint8_t)(0x80 | (c & 0x3F));
        }
        /* The cut is a prefix: after a character that does not fit, nothing more is copied and
         * the rest is read past. */
        if (!out || used + n >= size) {
            out = 0;
            continue;
        }
        for (size_t k = 0; k < n; ++k) out[used++] = (char)bytes[k];
        out[used] = 0;
    }
}

/* The next section: its tag and version, and `body` over its body; `r` moves past it. 0 (and
 * `body` failed) when no whole section follows. */
static inline int quorlink_get_section(quorlink_reader* r, uint16_t* tag, uint8_t* version, quorlink_reader* body) {
    const uint32_t header = quorlink_get_u32(r);
    const uint32_t length = quorlink_get_u32(r);
    body->data = r->data;
    body->at = body->end = r->at;
    body->failed = 1;
    if (r->failed || r->end - r->at < length) {
        r->failed = 1;
        return 0;
    }
    if (tag) *tag = (uint16_t)(header >> 16);
    if (version) *version = (uint8_t)(header >> 8);
    body->end = r->at + length;
    body->failed = 0;
    r->at += length;
    return 1;
}

/* Opens the "fo" section of a reply frame: `body` then stands after the result word, which goes
 * to *result. 1, or 0 for a frame that holds no call. */
static inline int quorlink_open_reply(const void* frame, uint32_t available, uint32_t* result, quorlink_reader* body) {
    quorlink_reader r;
    uint16_t tag = 0;
    if (!quorlink_open_frame(&r, frame, available) || !quorlink_get_section(&r, &tag, NULL, body) ||
        tag != QUORLINK_TAG_CALL)
        return 0;
    *result = quorlink_get_u32(body);
    return !body->failed;
}

/* Opens the "eo" section of an event frame as posted (its size from its length word). */
static inline int quorlink_open_event(const void* frame, quorlink_reader* body) {
    quorlink_reader r;
    uint16_t tag = 0;
    return quorlink_open_frame(&r, frame, quorlink_frame_bytes(frame)) && quorlink_get_section(&r, &tag, NULL, body) &&
           tag == QUORLINK_TAG_EVENT;
}

#ifdef __cplusplus
}
#endif

#endif /* QUORLINK_H */
