// The library's variables (CAMLINK_DEVICE, CAMLINK_SIM, CAMLINK_TRACE, ...), read from the process
// environment each time CamOpen runs. On Windows they come from the process's own environment
// block (GetEnvironmentVariableW), so that a program that sets them with SetEnvironmentVariable
// before CamOpen is heard; the C runtime's getenv reads a copy taken when the runtime started.
#pragma once

#include <optional>
#include <string>

namespace camlink {

// The variable's value (on Windows in the ANSI code page, as the narrow file functions take
// paths); nothing when it is unset.
std::optional<std::string> EnvironmentValue(const char* name);

// The value, or an empty text when the variable is unset.
std::string EnvironmentText(const char* name);

#ifdef _WIN32
// The value as the system holds it, for a path opened through the wide file functions.
std::optional<std::wstring> EnvironmentValueW(const wchar_t* name);
#endif

}  // namespace camlink
