// A stand-in for the game: records its start (testpeers/fake_program.h) and ends.
#include "testpeers/fake_program.h"

int main(int argc, char** argv) { return qpeer::RecordFakeProgramStart("Engine", argc, argv); }
