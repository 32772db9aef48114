// Ends the process at once with an exit code, closing and saving nothing. The test double records
// the code and throws, so the code under test stops where the real process would.
#pragma once

namespace pictavo {

class ProcessExit {
public:
    virtual ~ProcessExit() = default;
    [[noreturn]] virtual void Exit(int code) = 0;
};

}  // namespace pictavo
