// GStreamer source descriptions that stand in for a webcam in the tests.
#pragma once

#include <string>

namespace webcam_test {

// A live moving test picture of that size and raw format (or "jpeg": MJPEG through jpegenc).
inline std::string TestSource(int width, int height, const std::string& format = "I420",
                              const std::string& extra = "") {
    const std::string size = ",width=" + std::to_string(width) + ",height=" + std::to_string(height) + ",framerate=30/1";
    const std::string source = "videotestsrc is-live=true pattern=ball " + extra;
    if (format == "jpeg") return source + " ! video/x-raw,format=I420" + size + " ! jpegenc quality=85";
    return source + " ! video/x-raw,format=" + format + size;
}

}  // namespace webcam_test
