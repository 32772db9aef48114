// Records the exit code and throws ProcessExited, so the code under test stops where the real
// process would end. Tests catch it (EXPECT_THROW) and read `code`.
#pragma once

#include "platform/ProcessExit.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace pictavo::test {

struct ProcessExited : std::runtime_error {
    explicit ProcessExited(int exitCode)
        : std::runtime_error("process exit " + std::to_string(exitCode)), code(exitCode) {}
    int code;
};

class RecordingProcessExit final : public ProcessExit {
public:
    [[noreturn]] void Exit(int exitCode) override {
        code = exitCode;
        throw ProcessExited(exitCode);
    }
    std::optional<int> code;
};

}  // namespace pictavo::test
