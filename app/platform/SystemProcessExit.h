// Ends the process at once: buffered output is flushed, nothing else runs (no destructors, no
// close sequence), as a fatal start-up failure wants.
#pragma once

#include "platform/ProcessExit.h"

namespace pictavo {

class SystemProcessExit final : public ProcessExit {
public:
    [[noreturn]] void Exit(int code) override;
};

}  // namespace pictavo
