/* quorlink-chat: a chat between two hosts on libQuorlink.so, built against the installed kit alone.
 *
 *   cc quorlink_chat.c $(pkg-config --cflags --libs quorlink) -lpthread -o quorlink-chat
 *   (quorlink_host_table.h, quorlink_example_calls.h and quorlink_example_sessions.h lie beside it)
 *
 *   quorlink-chat --passport TEXT [--server HOST:PORT] [--game N] --to ID --say TEXT
 *   quorlink-chat --passport TEXT [--server HOST:PORT] [--game N] --answer TEXT
 *
 * With --to it waits until the friend ID is online, opens a chat session with him (call 0xA001),
 * watches it (0xC001), says the line (0xC101), prints the partner's first line (event 0xA101), then
 * closes the session (0xC002) and logs out. With --answer it waits for the next chat invitation (the
 * session the library announces with event 0xA001), watches it, prints the partner's first line,
 * answers it, and logs out once the partner has left (or after 30 s). Each wait lasts up to 30 s.
 * Ends with 0 when the lines went both ways, 1 when a step failed (said on standard output), 2 for
 * bad arguments.
 */
#include "quorlink_example_sessions.h"

enum { kChatSession = 1, kChatInvitations = 0x1 };

static uint32_t session_key; /* the session of the chat, once known */
static int lines_heard;      /* the partner's lines */
static unsigned own_echoes;  /* own lines said whose copy has not come back yet */
static int partner_gone;     /* the partner left or the session ended */
static int partner_joined;   /* the session stood with the partner in it */

/* Says `text` in the session: a chat message record ("cm") with an empty avatar ("ai"). */
static long say(const char* text) {
    uint8_t buffer[8192];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t call = quorlink_begin_request(&w, session_key);
    const uint32_t message = quorlink_begin_section(&w, QUORLINK_TAG('c', 'm'), 1, 1);
    quorlink_put_u32(&w, 0); /* uGameCode, uVirtualIDcode: the person, not a game identity */
    quorlink_put_u32(&w, 0);
    const uint32_t avatar = quorlink_begin_section(&w, QUORLINK_TAG('a', 'i'), 1, 1);
    quorlink_put_u8(&w, 0);
    quorlink_put_u32(&w, 0);
    quorlink_end_section(&w, avatar);
    quorlink_put_text(&w, "me"); /* szSenderName: any name; the service puts the user's own */
    quorlink_put_text(&w, "");   /* secondText */
    quorlink_put_text(&w, "");   /* thirdText */
    quorlink_put_text(&w, text); /* text */
    quorlink_put_u32(&w, 0);     /* messageFlags */
    quorlink_end_section(&w, message);
    quorlink_end_section(&w, call);
    own_echoes += 1;
    printf("say \"%s\"", text);
    return say_call("", 0xC101, run(0xC101, &w, NULL));
}

/* The session's events: lines, and the ends of the session or of the partner's part in it. */
static int session_event(uint32_t code, quorlink_reader* body) {
    if (common_event(code, body)) return login_answer < 0;
    if ((code & 0xF000) != 0xA000) return 0;
    const uint32_t key = quorlink_get_u32(body);
    if (key != session_key) return 0;
    if (code == 0xA101) {
        quorlink_reader message, avatar;
        char sender[256], text[4096];
        if (!quorlink_get_section(body, NULL, NULL, &message)) return 0;
        quorlink_get_u32(&message);
        quorlink_get_u32(&message);
        quorlink_get_section(&message, NULL, NULL, &avatar);
        quorlink_get_text(&message, sender, sizeof sender);
        quorlink_get_text(&message, NULL, 0);
        quorlink_get_text(&message, NULL, 0);
        quorlink_get_text(&message, text, sizeof text);
        /* Own lines come back too, in the order they were said. */
        if (own_echoes > 0) {
            own_echoes -= 1;
            return 0;
        }
        printf("%s says \"%s\" (event 0xA101)\n", sender, text);
        lines_heard += 1;
        partner_joined = 1;
        return 1;
    }
    if (code == 0xA002) {
        printf("session %u established (event 0xA002)\n", key);
        partner_joined = 1;
    }
    /* A chat's connection ends when the partner closes it too (0xA003): a failure only while the
     * partner never came. */
    if (code == 0xA003 || code == 0xA004 || code == 0xA007) {
        const char* what = code == 0xA007  ? "the partner left"
                           : code == 0xA004 ? "it closed"
                           : partner_joined ? "it ended: the partner closed it or the connection broke off"
                                            : "it failed";
        printf("session %u: %s (event 0x%04X)\n", key, what, code);
        partner_gone = 1;
        return 1;
    }
    return 0;
}

/* Opens a chat session with the partner: the session's key (0: none). */
static uint32_t open_chat(const friend_entry* partner) {
    uint8_t buffer[256];
    quorlink_writer w;
    quorlink_writer_init(&w, buffer, sizeof buffer);
    const uint32_t mark = begin_session_request(&w, partner);
    return send_session_request("request a chat session", 0xA001, &w, mark);
}

#define USAGE                                                                                      \
    "usage: quorlink-chat --passport TEXT [--server HOST:PORT] [--game N] --to ID --say TEXT\n" \
    "       quorlink-chat --passport TEXT [--server HOST:PORT] [--game N] --answer TEXT\n"

/* The opener's part: 1 when the partner's answer came. */
static int open_and_say(uint32_t window, const char* to, const char* line) {
    friend_entry partner;
    if (!wait_friend_online(window, to, &partner)) return 0;
    session_key = open_chat(&partner);
    if (!session_key) return 0;
    printf("chat session %u with %s\n", session_key, to);
    if (watch(window, session_key) != 1 || say(line) != 1) return 0;
    if (!wait_events(window, 30000, session_event) || lines_heard == 0) {
        printf("no answer came within 30 s\n");
        return 0;
    }
    return close_session(session_key, 0) == 1;
}

/* The invited side's part: 1 when a line came and the answer was said. */
static int answer(uint32_t window, const char* line) {
    session_key = wait_invitation(window);
    if (!session_key || watch(window, session_key) != 1) return 0;
    if (!wait_events(window, 30000, session_event) || lines_heard == 0) {
        printf("no line came within 30 s\n");
        return 0;
    }
    if (say(line) != 1) return 0;
    while (!partner_gone && wait_events(window, 30000, session_event)) {
    }
    return 1;
}

int main(int argc, char** argv) {
    static const session_example chat = {
        .program = "quorlink-chat", .usage = USAGE, .opener_option = "--say", .invited_option = "--answer",
        .session_type = kChatSession, .flags = kChatInvitations, .open = open_and_say, .take = answer};
    return run_session_example(&chat, argc, argv);
}
