// pictavo-host: a small host program for the Pictavo station.
//   pictavo-host listen   register with the running station and print each notification as a
//                         line until the station closes
//   pictavo-host hide | show | close
#include "HostCommands.h"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    const std::string_view command = argc == 2 ? argv[1] : "";
    if (command == "listen") return pictavo::host::Listen();
    if (command == "hide" || command == "show" || command == "close") {
        return pictavo::host::SendToStation(command);
    }
    std::fprintf(stderr,
                 "usage: pictavo-host listen | hide | show | close\n"
                 "  listen  register with the running station and print its notifications\n"
                 "  hide    hide the station and stop its camera picture\n"
                 "  show    show the station again\n"
                 "  close   close the station\n");
    return pictavo::host::kUsageError;
}
