// camctl: a command-line tool on the camera library's eight exports, for administrators checking a
// camera by hand.
#pragma once

#include <string>
#include <vector>

namespace camctl {

// Exit codes.
enum Exit {
    kExitOk = 0,
    kExitUsage = 1,     // bad command line
    kExitNoCamera = 2,  // CamOpen failed
    kExitUnknownId = 3, // the library does not know the control
    kExitFailed = 4,    // a request or the file write failed
};

int Info();
int Get(unsigned id);
int Set(unsigned id, int value);
int Command(unsigned code, const int* parameter);
int Grab(const std::string& path, bool preview);

// Text for a camlink return code.
std::string DescribeResult(int code);

}  // namespace camctl
