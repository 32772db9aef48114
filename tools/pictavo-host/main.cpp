// pictavo-host: a small host program for the Pictavo station.
//   pictavo-host listen [--save DIR]
//                         register with the running station and print each notification as a
//                         line until the station closes; with --save, write each picture
//                         delivered to the clipboard into DIR as a PNG
//   pictavo-host hide | show | close
#include "HostCommands.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "listen" && argc == 2) return pictavo::host::Listen();
    if (command == "listen" && argc == 4 && std::string_view(argv[2]) == "--save")
        return pictavo::host::Listen(std::filesystem::path(argv[3]), argc, argv);
    if (argc == 2 && (command == "hide" || command == "show" || command == "close")) {
        return pictavo::host::SendToStation(command);
    }
    std::fprintf(stderr,
                 "usage: pictavo-host listen [--save DIR] | hide | show | close\n"
                 "  listen  register with the running station and print its notifications;\n"
                 "          --save DIR writes each picture delivered to the clipboard into DIR (PNG)\n"
                 "  hide    hide the station and stop its camera picture\n"
                 "  show    show the station again\n"
                 "  close   close the station\n");
    return pictavo::host::kUsageError;
}
