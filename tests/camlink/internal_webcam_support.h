// Helpers for the webcam's tests: a webcam camera opened on a GStreamer description standing in for
// the device, register access through the vendor requests, frame reads, and pictures made with
// GStreamer itself.
#pragma once

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camlink_protocol.h"
#include "internal_sim_support.h"
#include "webcam_sources.h"
#include "sim/interface_classes.h"
#include "usb/webcam/gst_pipeline.h"
#include "usb/webcam/webcam_platform.h"

namespace webcam_test {

using namespace camlink;

struct WebcamCamera {
    explicit WebcamCamera(const std::string& description, std::unique_ptr<webcam::V4l2Device> controls = nullptr)
        : bus(webcam::MakeWebcamPlatform({description, "Test Webcam", ""}, std::move(controls))) {
        link = bus->OpenCamera(sim::InterfaceClass(1), usb::LinkKind::WinUsb, identity);
    }
    bool Open() const { return link != nullptr; }

    bool Write(uint16_t reg, uint16_t value) { return sim_test::WriteRegister(*link, reg, value); }
    std::optional<uint16_t> Read(uint16_t reg) { return sim_test::ReadRegister(*link, reg); }
    bool Command(uint16_t code, std::optional<uint16_t> parameter = std::nullopt) {
        return (!parameter || Write(26, *parameter)) && Write(7, code);
    }
    bool Stream(uint16_t mode, uint16_t width, uint16_t height) {
        frame.assign(size_t{width} * height * 2, 0);
        return Write(27, width) && Write(28, height) && Write(6, mode);
    }
    // One frame read into frame; the bytes transferred, or -1 when the read failed.
    int64_t ReadFrame() {
        uint32_t n = 0;
        return link->ReadFrame(frame.data(), uint32_t(frame.size()), &n, std::nullopt) ? int64_t{n} : -1;
    }

    std::unique_ptr<usb::Platform> bus;
    usb::DeviceIdentity identity;
    std::unique_ptr<usb::DeviceLink> link;
    std::vector<uint8_t> frame;
};

// Runs a finite pipeline to its end (a picture written by a filesink, say); false on an error.
inline bool RunToEnd(const std::string& description) {
    std::string error;
    if (!webcam::InitialiseGstreamer(&error)) return false;
    GError* raw = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &raw);
    if (raw) g_error_free(raw);
    if (!pipeline) return false;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                      GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

}  // namespace webcam_test
