/*
 * Reads environment variables so that one not set (nullopt) stays distinct from one set to nothing
 * (an empty string), a difference only EnvironmentText drops; on Windows the narrow reader
 * converts the wide one's result.
 */
#include "environment.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace camlink {

#ifdef _WIN32
std::optional<std::wstring> EnvironmentValueW(const wchar_t* name) {
    std::wstring value(64, L'\0');
    for (;;) {
        // An empty value also returns 0 and may leave the last error untouched, so a stale
        // ERROR_ENVVAR_NOT_FOUND would make it look unset.
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (length < value.size()) {  // the value without its terminating zero
            value.resize(length);
            return value;
        }
        // A 64-character value returns 65 and fits on the next pass, unless it has grown
        // meanwhile.
        value.resize(length);  // too small: length is the size needed, terminating zero included
    }
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));  // names are ASCII
    const std::optional<std::wstring> value = EnvironmentValueW(wideName.c_str());
    if (!value) return std::nullopt;
    if (value->empty()) return std::string();
    const int wideLength = static_cast<int>(value->size());
    // Given an explicit length, the count includes no terminating zero, so it is the string's
    // exact size.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, value->data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, value->data(), wideLength, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}
#else
std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}
#endif

std::string EnvironmentText(const char* name) { return EnvironmentValue(name).value_or(std::string()); }

}  // namespace camlink
