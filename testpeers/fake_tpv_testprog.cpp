// The stand-in game manager (testpeers/fake_tpv.h).
#include "testpeers/fake_tpv.h"

int main(int argc, char** argv) { return qpeer::RunFakeTpv(argc, argv); }
