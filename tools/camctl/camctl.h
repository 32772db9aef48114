// camctl: a command-line tool on the camera library's eight exports, for administrators checking a
// camera by hand.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace camctl {

// Exit codes, listed in --help.
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,     // a request, the frame or the file write failed
    kExitUsage = 2,      // bad command line
    kExitNoCamera = 3,   // CamOpen failed: no camera
    kExitUnknownId = 4,  // the library does not know the control
    kExitInUse = 5,      // CamOpen failed: another program holds the camera
};

enum class GrabFormat { Bmp, Jpeg };

// The picture format a grab writes for a file name, by its extension (either case); nothing for
// any other name.
std::optional<GrabFormat> GrabFormatFor(const std::string& path);

int Info();
int Get(unsigned id);
int Set(unsigned id, int value);
int Command(unsigned code, const int* parameter);
int Grab(const std::string& path, bool preview);

// With CAMLINK_DEVICE=webcam: the picture sizes the webcam offers ("640x480 1280x720"); else empty.
std::string WebcamSizes();

// Text for a camlink return code.
std::string DescribeResult(int code);

}  // namespace camctl
