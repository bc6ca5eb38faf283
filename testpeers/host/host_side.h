// What quor-host's groups of steps use of the host program: its calls to the library, its lines,
// its window, and the facts its events told (what the waits wait for). The step forms the command
// line is checked against are declared here too, so that every group checks its steps the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing/step_program.h"
#include "serial/func.h"

namespace qhost {

using qtest::StepForm;

class HostSide {
public:
    virtual ~HostSide() = default;

    // The export's own result (1: answered); a request that does not encode ends the program.
    virtual int Call(CZTFunc& call) = 0;
    // One line: "<what> (<code>): result <n>" with what the result means where the reference says
    // (ReferenceMeaning) or "failed" for a 0, or that the call failed; a failed call is the step's
    // failure.
    virtual void Report(const CZTFunc& call, const std::string& what, int ret) = 0;
    virtual void Say(const std::string& line) = 0;
    // A step that could not be done or a wait that was not met: the line is said, the exit code
    // becomes 1 and the program's last line names the first such step.
    virtual void Failure(const std::string& line) = 0;
    // Ends the program with exit code 2 after saying why (on standard error).
    [[noreturn]] virtual void Fail(const std::string& why) = 0;
    // Handles what reaches the host's windows for about `ms`, telling each event.
    virtual void Pump(uint32_t ms) = 0;
    // The first window's handle; the program stops when there is none.
    virtual uint32_t FirstWindow() = 0;
    // What an event said (a fact a wait may be waiting for).
    virtual void Learn(const std::string& fact) = 0;
    // The host's own name in its lines.
    virtual const std::string& Name() const = 0;
};

// Numbers of the steps: decimal or 0x hexadecimal, checked before any step runs.
bool IsNumber(const std::string& text);
uint32_t Number(const std::string& text);
// The same for 64-bit values (guild and user keys).
bool IsWideNumber(const std::string& text);
uint64_t WideNumber(const std::string& text);

// What `value` means as the kit's reference tells it, for the class `className`: its result word
// (`field` empty) or the field `field`; "" where the reference has no table for it (the general
// rule: 1 success, 0 failure).
std::string ReferenceMeaning(const std::string& className, const std::string& field, int64_t value);

// What a login's answer (event 0x1001) of `result` means for the call `loginCall` that asked for the
// login: the library and the service refuse some calls with a code the reference tells as another
// call's (0x110D's -17, the login server's -7), so those meanings are the asking call's own here.
std::string LoginAnswerMeaning(uint32_t loginCall, int32_t result);

}  // namespace qhost
