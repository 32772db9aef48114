// camctl info | get ID | set ID VALUE | command CODE [PARAM] | grab FILE.bmp [--preview]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "camctl.h"

namespace {

constexpr const char* kUsage =
    "usage: camctl info                  identity of the camera and its sensor maximum\n"
    "       camctl get ID                read control ID\n"
    "       camctl set ID VALUE          write VALUE (low 16 bits) to control ID\n"
    "       camctl command CODE [PARAM]  camera command through the mailbox: PARAM to control 29,\n"
    "                                    CODE to control 11, answer from 29 (6 for 137 and 145)\n"
    "       camctl grab FILE.bmp [--preview]\n"
    "                                    one portrait frame, 1080 x 1920 (540 x 960 with --preview)\n"
    "Numbers are decimal or 0x hexadecimal. The camera is chosen as the library does\n"
    "(CAMLINK_DEVICE=sim for the emulated one).\n";

std::optional<long long> ParseNumber(const char* text, long long min, long long max) {
    if (text == nullptr || *text == 0) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    if (errno != 0 || *end != 0 || value < min || value > max) return std::nullopt;
    return value;
}

int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "camctl: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return camctl::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("");
    const std::string verb = argv[1];
    const int args = argc - 2;
    auto number = [&](int index, long long min, long long max) { return ParseNumber(argv[2 + index], min, max); };

    if (verb == "info" && args == 0) return camctl::Info();
    if (verb == "get" && args == 1) {
        const auto id = number(0, 0, 0xFFFFFFFFLL);
        return id ? camctl::Get(static_cast<unsigned>(*id)) : Usage("ID must be a number");
    }
    if (verb == "set" && args == 2) {
        const auto id = number(0, 0, 0xFFFFFFFFLL);
        const auto value = number(1, -2147483648LL, 2147483647LL);
        if (!id || !value) return Usage("ID and VALUE must be numbers");
        return camctl::Set(static_cast<unsigned>(*id), static_cast<int>(*value));
    }
    if (verb == "command" && (args == 1 || args == 2)) {
        const auto code = number(0, 0, 0xFFFF);
        const auto parameter = args == 2 ? number(1, -32768, 0xFFFF) : std::optional<long long>(0);
        if (!code || !parameter) return Usage("CODE must be 0..65535 and PARAM -32768..65535");
        const int param = static_cast<int>(*parameter);
        return camctl::Command(static_cast<unsigned>(*code), args == 2 ? &param : nullptr);
    }
    if (verb == "grab" && (args == 1 || (args == 2 && std::string(argv[3]) == "--preview")))
        return camctl::Grab(argv[2], args == 2);
    if (verb == "-h" || verb == "--help" || verb == "help") {
        std::fputs(kUsage, stdout);
        return camctl::kExitOk;
    }
    return Usage("unknown command or wrong arguments: " + verb);
}
