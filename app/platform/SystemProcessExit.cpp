/*
 * Flushes all C output streams first, because _Exit need not.
 */
#include "platform/SystemProcessExit.h"

#include <cstdio>
#include <cstdlib>

namespace pictavo {

void SystemProcessExit::Exit(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace pictavo
