// The command's work, apart from main so that tests can run it in-process.
#pragma once

#include <cstdio>

namespace pictavo::check {

inline constexpr int kAllPass = 0;
inline constexpr int kRuleFailed = 1;
inline constexpr int kUnreadable = 2;

int Run(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace pictavo::check
