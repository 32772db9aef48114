// camctl [OPTIONS] info | get ID | set ID VALUE | command CODE [PARAM] | grab FILE [--preview]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "camctl.h"

namespace {

constexpr const char* kUsage =
    "usage: camctl [--help | --version]\n"
    "       camctl info                  identity of the camera, its sensor maximum, the pixel kernel\n"
    "       camctl get ID                read control ID\n"
    "       camctl set ID VALUE          write VALUE (low 16 bits) to control ID\n"
    "       camctl command CODE [PARAM]  camera command through the mailbox: PARAM to control 29,\n"
    "                                    CODE to control 11, answer from 29 (6 for 137 and 145)\n"
    "       camctl grab FILE [--preview] one portrait frame, 1080 x 1920 (540 x 960 with --preview),\n"
    "                                    as a 24-bit BMP (FILE.bmp) or a JPG (FILE.jpg, FILE.jpeg)\n"
    "Options may stand before or after the command's words. Numbers are decimal or 0x hexadecimal.\n"
    "The camera is chosen as the library does (CAMLINK_DEVICE=sim for the emulated one).\n"
    "Exit codes: 0 done, 1 a request, the frame or the file failed, 2 usage, 3 no camera found,\n"
    "4 unknown control, 5 the camera is in use by another program.\n";

// Converts the whole word or nothing. Base 0 lets the prefix pick the base, so 29 and 0x1D both
// give 29. Both ends of the range are included.
std::optional<long long> ParseNumber(const std::string& text, long long min, long long max) {
    if (text.empty()) return std::nullopt;
    // strtoll sets errno on overflow but never clears it, so an old error would make a good number
    // look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // end must have reached the terminator: 12ab stops at the a and is refused, as is a word
    // without digits, where end stays at the start.
    if (errno != 0 || *end != 0 || value < min || value > max) return std::nullopt;
    return value;
}

// Returns the exit code so that main can report a problem and leave in one return statement.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "camctl: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return camctl::kExitUsage;
}

// An option is a word that starts with "--" (or is "-h"); "-5" is a negative number, not an option.
bool IsOption(std::string_view word) { return word == "-h" || (word.size() > 2 && word.starts_with("--")); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words;
    bool preview = false;
    // Options are taken out wherever they stand, and the rest keeps its order in words. Help and
    // version answer at once, so whatever follows them is not looked at.
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return camctl::kExitOk;
        }
        if (word == "--version") {
            std::printf("camctl %s\n", PICTAVO_VERSION);
            return camctl::kExitOk;
        }
        if (word == "--preview") {
            preview = true;
        } else if (IsOption(word)) {
            return Usage("unknown option " + std::string(word));
        } else {
            // Negative numbers such as -5 land here too, since IsOption wants two dashes or
            // exactly -h.
            words.emplace_back(word);
        }
    }
    if (words.empty()) return Usage("no command");
    const std::string verb = words[0];
    const size_t args = words.size() - 1;
    // index 0 is the word after the verb. There is no bounds check here, so args must be tested
    // before the call.
    auto number = [&](size_t index, long long min, long long max) { return ParseNumber(words[1 + index], min, max); };
    if (preview && verb != "grab") return Usage("--preview goes with grab only");

    if (verb == "info" && args == 0) return camctl::Info();
    if (verb == "get" && args == 1) {
        const auto id = number(0, 0, 0xFFFFFFFFLL);
        return id ? camctl::Get(static_cast<unsigned>(*id)) : Usage("ID must be a number");
    }
    if (verb == "set" && args == 2) {
        const auto id = number(0, 0, 0xFFFFFFFFLL);
        // The range is that of a 32-bit int, so the cast below loses nothing: 0xFFFF arrives as
        // 65535, while 0x80000000 is refused.
        const auto value = number(1, -2147483648LL, 2147483647LL);
        if (!id || !value) return Usage("ID and VALUE must be numbers");
        return camctl::Set(static_cast<unsigned>(*id), static_cast<int>(*value));
    }
    if (verb == "command" && (args == 1 || args == 2)) {
        const auto code = number(0, 0, 0xFFFF);
        // Takes 16 bits in signed or unsigned spelling: -1 and 0xFFFF both pass. The 0 for an
        // absent PARAM only gets it past the check below and is not handed on.
        const auto parameter = args == 2 ? number(1, -32768, 0xFFFF) : std::optional<long long>(0);
        if (!code || !parameter) return Usage("CODE must be 0..65535 and PARAM -32768..65535");
        const int param = static_cast<int>(*parameter);
        // A null pointer tells Command that no PARAM was given, which differs from a PARAM of 0.
        return camctl::Command(static_cast<unsigned>(*code), args == 2 ? &param : nullptr);
    }
    if (verb == "grab" && args == 1) {
        // The file name is judged before Grab is called, so a wrong ending ends as a usage error
        // and no frame is requested.
        if (!camctl::GrabFormatFor(words[1])) return Usage("FILE must end in .bmp, .jpg or .jpeg: " + words[1]);
        return camctl::Grab(words[1], preview);
    }
    // Known verbs with the wrong number of words also end here, for example get without an ID.
    return Usage("unknown command or wrong arguments: " + verb);
}
