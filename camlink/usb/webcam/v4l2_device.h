// The V4L2 requests the webcam needs from its device node, behind an interface so that tests can
// stand in for the kernel and check each request.
#pragma once

#include <memory>
#include <string>

namespace camlink::webcam {

class V4l2Device {
public:
    virtual ~V4l2Device() = default;
    // ioctl(2) on the device: 0 on success, -1 with errno set on failure.
    virtual int Ioctl(unsigned long request, void* argument) = 0;
};

// Opens the device node for control requests (a second open beside the one that streams); null
// when it cannot be opened.
std::unique_ptr<V4l2Device> OpenV4l2Device(const std::string& path);

// The card name of a video capture device node; empty when the node is no capture device.
std::string CaptureCardName(V4l2Device& device);

}  // namespace camlink::webcam
