// One user's host in a process of its own, as a game is one: the real libQuorlink.so loaded with
// dlopen, a window registered for events, a passport login to the loopback login server, then the
// commands of the benchmark that started it (bench/two_users_control.h). Its own folder and object
// namespace give it a Quorhost of its own.
#pragma once

namespace bench {

// The host of user `index` (0 sends, 1 receives) of the benchmark process `benchmarkPid`; the
// process's exit code (0 after kQuit).
int RunUserHost(int index, long benchmarkPid);

}  // namespace bench
