/* quorlink-example: a host program on libQuorlink.so, built against the installed kit alone.
 *
 *   cc quorlink_example.c $(pkg-config --cflags --libs quorlink) -lpthread -o quorlink-example
 *   (quorlink_host_table.h and quorlink_example_calls.h lie beside it)
 *   quorlink-example --passport TEXT [--server HOST:PORT] [--game N] [--seconds N] [--friends N]
 *
 * It serves the host table (quorlink_host_table.h), registers a window for events, points the
 * service at the login server when one is given, logs in with the passport, lists the friends, prints every event that comes for the given seconds (2 by default),
 * then logs out. The friend list of a login comes from the server after the login's answer, and the
 * library tells each new read of it with a refresh of kind 2: the friends are listed at the answer
 * and again at each such refresh. With --friends N the seconds count from the first listing of at
 * least N friends (waited for up to 30 s). Ends with 0 once logged in and out, 1 when the login
 * failed or was refused, the friends did not come or the messenger connection closed before the
 * log-out, 2 for bad arguments.
 */
#include "quorlink_example_calls.h"

static int friends_stale = 0;    /* a refresh of kind 2 came since the friends were last listed */
static long friends_listed = -1; /* how many the last listing found */
static unsigned long friends_wanted = 0;
static friend_entry friends[kMostFriends];

static int print_event(uint32_t code, quorlink_reader* body) {
    if (common_event(code, body)) {
        /* told */
    } else if (code == 0x1003) {
        const uint32_t kind = quorlink_get_u32(body);
        if (kind == 2) friends_stale = 1;
        printf("refresh of kind %u (event 0x1003)\n", kind);
    } else if (code == 0x1010) {
        friend_entry f;
        if (read_friend(body, &f)) printf("friend %s is %s (event 0x1010)\n", f.id, presence(f.status));
    } else {
        printf("event 0x%04X\n", code);
    }
    /* Once logged in, the friends are listed anew after each refresh of kind 2. */
    if (login_answer > 0 && friends_stale) {
        friends_stale = 0;
        friends_listed = list_friends(friends, kMostFriends);
    }
    return code == 0x1002; /* nothing more comes once the messenger connection closed */
}

static int enough_friends(uint32_t code, quorlink_reader* body) {
    return print_event(code, body) || friends_listed >= (long)friends_wanted;
}

/* ---- The program ---- */

#define USAGE "usage: quorlink-example --passport TEXT [--server HOST:PORT] [--game N] [--seconds N] [--friends N]\n"

static int usage(const char* why) {
    usage_error("quorlink-example", USAGE, why);
    return 2;
}

int main(int argc, char** argv) {
    example_options o = {NULL, NULL, 1};
    unsigned long seconds = 2;
    for (int i = 1; i < argc; i += 2) {
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        const int common = common_option("quorlink-example", USAGE, argv[i], value, &o);
        if (common == kOptionAnswered) return 0;
        if (common == kOptionBad) return 2;
        if (common == kOptionTaken) continue;
        if (strcmp(argv[i], "--seconds") == 0) {
            if (!number(value, 0, 3600, &seconds)) return usage("--seconds takes 0 to 3600");
        } else if (strcmp(argv[i], "--friends") == 0) {
            if (!number(value, 0, 100000, &friends_wanted)) return usage("--friends takes 0 to 100000");
        } else {
            return usage("unknown option");
        }
    }
    if (!o.passport) return usage("--passport is needed");

    const uint32_t window = start(o.passport, o.server, (uint32_t)o.game, 0x80000000u); /* the game's default flags */
    int friends_came = 1;
    if (window) friends_listed = list_friends(friends, kMostFriends); /* as the library holds them at the answer */
    if (window && friends_wanted > 0 && friends_listed < (long)friends_wanted) {
        wait_events(window, 30000, enough_friends);
        friends_came = friends_listed >= (long)friends_wanted;
        if (!friends_came) printf("fewer than %lu friends came within 30 s\n", friends_wanted);
    }
    if (window) wait_events(window, seconds * 1000.0, print_event);
    const long logout = finish(window);
    return window && friends_came && !messenger_closed && logout == 1 ? 0 : 1;
}
