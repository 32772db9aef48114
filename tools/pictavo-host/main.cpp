// pictavo-host [OPTIONS] listen [--save DIR] | hide | show | close: a small host program for the
// Pictavo station.
#include "HostCommands.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pictavo-host [--help | --version]\n"
    "       pictavo-host listen [--save DIR] | hide | show | close\n"
    "  listen  register with the running station and print its notifications;\n"
    "          --save DIR writes each picture newly put on the clipboard into DIR (PNG)\n"
    "  hide    hide the station and stop its camera picture\n"
    "  show    show the station again\n"
    "  close   close the station\n"
    "Options may stand before or after the command.\n"
    "Exit codes: 0 done, 1 no station is running (or it did not answer), 2 usage,\n"
    "3 (listen) the station went away without its closing notification.\n";

// Gives back the usage exit code so that main can print the problem and leave in one step.
int Usage(const std::string& problem) {
    std::fprintf(stderr, "pictavo-host: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return pictavo::host::kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lasts as long as the program, so no copies are needed.
    std::vector<std::string_view> words;
    std::optional<std::filesystem::path> saveFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--version") {
            std::printf("pictavo-host %s\n", PICTAVO_VERSION);
            return 0;
        }
        if (word == "--save") {
            if (i + 1 >= argc) return Usage("--save needs a folder");
            if (saveFolder) return Usage("--save given twice");
            // Stepping i consumes the folder, so it is not counted as a command. The word is taken
            // as it stands, even if it begins with a dash.
            saveFolder = std::filesystem::path(argv[++i]);
        } else if (word.starts_with("-")) {
            // One dash is enough to be an option here, since no command takes a negative number.
            return Usage("unknown option " + std::string(word));
        } else {
            words.push_back(word);
        }
    }
    if (words.size() != 1) return Usage(words.empty() ? "no command" : "one command at a time");
    const std::string_view command = words[0];
    if (command == "listen") {
        // argc and argv are needed only with a folder, because Listen creates the Qt application
        // just for reading the clipboard.
        return saveFolder ? pictavo::host::Listen(*saveFolder, argc, argv) : pictavo::host::Listen();
    }
    // Tested after listen has returned, so it refuses --save for the other commands before a
    // message is sent.
    if (saveFolder) return Usage("--save goes with listen only");
    // Unknown words must be stopped here: SendToStation turns whatever is not hide or show into
    // the close message, so a typing mistake would close the station.
    if (command == "hide" || command == "show" || command == "close") return pictavo::host::SendToStation(command);
    return Usage("unknown command " + std::string(command));
}
