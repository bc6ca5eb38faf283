// For tests of windows: a virtual display of its own on a free display number (black background,
// no window manager), set as DISPLAY while it lives.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "platform/file_io.h"
#include "platform/testing/helper_process.h"
#include "platform/testing/wait_until.h"

namespace qtest {

class VirtualDisplay {
public:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";

    static bool Available() { return plat::FileExists(kXvfb); }

    // Empty when the server did not come up.
    std::string Start() {
        server_.emplace(HelperProcess::StartProgram(
            kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp"}));
        WaitUntil([&] { return server_->Output().find('\n') != std::string::npos; }, 30000);
        const std::string number = server_->Output().substr(0, server_->Output().find('\n'));
        if (number.empty()) return {};
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return number;
    }

    ~VirtualDisplay() {
        if (server_) ::unsetenv("DISPLAY");
    }

private:
    std::optional<HelperProcess> server_;
};

}  // namespace qtest
