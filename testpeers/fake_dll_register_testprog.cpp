// A stand-in for the registration program: records its start (testpeers/fake_program.h) and ends.
// While <record dir>/DllRegister.hold exists it keeps running (at most 30 s), so a test can see that
// the launcher does not wait for it without bound.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/file_io.h"
#include "testpeers/fake_program.h"

int main(int argc, char** argv) {
    const int rc = qpeer::RecordFakeProgramStart("DllRegister", argc, argv);
    const char* dir = std::getenv(qpeer::kFakeRecordDirVariable);
    const std::string hold = std::string(dir ? dir : "") + "/DllRegister.hold";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (plat::FileExists(hold) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return rc;
}
