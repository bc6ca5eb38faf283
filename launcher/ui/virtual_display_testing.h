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
        // Without -noreset the server resets each time its last client leaves, and drops a client
        // that connects meanwhile: a test's xdotool poll ending as the program under test opened
        // its display cost that program its display now and then.
        server_.emplace(HelperProcess::StartProgram(
            kXvfb, {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-br", "-nolisten", "tcp"}));
        // The number comes on its own line; the server's complaints (about a number another display
        // took first, say) share the output, so only an all-digit line counts.
        std::string number;
        WaitUntil([&] { return !(number = DisplayNumber(server_->Output())).empty(); }, 30000);
        if (number.empty()) return {};
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        return number;
    }

    ~VirtualDisplay() {
        if (server_) ::unsetenv("DISPLAY");
    }

private:
    static std::string DisplayNumber(const std::string& output) {
        std::size_t start = 0;
        for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = output.substr(start, end - start);
            if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
        }
        return {};
    }

    std::optional<HelperProcess> server_;
};

}  // namespace qtest
