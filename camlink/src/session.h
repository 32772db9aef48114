// The one camera session of the process: the opened device's transport and identity, the kept
// control values and the streaming engine.
#pragma once

#include <cstdint>
#include <memory>

#include "stream_engine.h"
#include "transport.h"
#include "usb/usb_platform.h"

namespace camlink {

// Every kept control value (one settings block, index 0). The comment names the control; a value
// named after a register is one the library stores and forwards without giving it a meaning.
struct ChannelSettings {
    uint16_t autoExposure = 0;  // CAM_CTL_AUTO_EXPOSURE
    uint16_t offsetX = 0;
    uint16_t offsetY = 0;
    uint16_t toneStrength = 0;
    uint16_t register48 = 0;    // CAM_CTL_REGISTER_48
    uint16_t secondAnswer = 0;  // what was last written to the second answer register
    uint16_t register5 = 0;     // CAM_CTL_REGISTER_5
    uint16_t command = 0;       // the last mailbox command code
    uint16_t frameTiming = 0;   // CAM_CTL_FRAME_TIMING
    uint16_t pixelFormat = 0;   // CAM_FORMAT_
    uint16_t toneLevel = 0;
    uint16_t frameLength = 0;   // CAM_REG_FRAME_LENGTH as last read
    uint16_t register15 = 0;    // CAM_CTL_REGISTER_15
    uint16_t flipRows = 0;
    uint16_t mirrorRows = 0;
    uint16_t register20 = 0;    // CAM_CTL_REGISTER_20
    uint16_t parameter = 0;     // what was last written as the mailbox parameter
    uint16_t sizeSource = 0;    // 1, or 255 once an output or window size was written
    uint16_t width = 0;         // output size
    uint16_t height = 0;
    uint16_t windowWidth = 0;   // part of the readout the output is taken from
    uint16_t windowHeight = 0;
    uint16_t fixed255 = 0;
    uint16_t maxWidth = 0;      // sensor maximum
    uint16_t maxHeight = 0;
    uint16_t rotation = 0;      // CAM_CTL_ROTATION: 0, 90, 180, 270
    uint16_t register35 = 0;    // CAM_CTL_REGISTER_35
    uint16_t register36 = 0;    // CAM_CTL_REGISTER_36
    uint16_t exposure = 0;      // CAM_CTL_EXPOSURE
    uint16_t register2 = 0;     // CAM_CTL_REGISTER_2
    uint16_t binning = 0;
    uint16_t flashSetting = 0;  // CAM_CTL_FLASH_SETTING
    uint16_t flashMode = 0;     // CAM_CTL_FLASH_MODE
    uint16_t mountRotation = 0; // how the sensor is mounted; added to rotation
    uint16_t exposureDivisor = 0;  // frameLength / exposure, kept when the frame length changes
};

struct CameraSession {
    bool isOpen = false;
    std::unique_ptr<usb::Platform> platform;  // the backend the device was found through
    Transport transport;
    DeviceIdentity identity;
    uint16_t channelIndex = 0;
    uint16_t cameraEnable = 0;  // CAM_CTL_CAMERA_ENABLE as last written
    ChannelSettings settings;
    StreamEngine stream{transport};
};

// The process's session record. It lives for the whole process and is never destroyed, so that
// worker threads of a session the caller never closed do not meet destroyed objects at exit.
CameraSession& Session();

// Returns the record to its state after load (every field zero), which CamOpen does first. Only
// valid when no worker thread exists.
void ClearSession();

}  // namespace camlink
