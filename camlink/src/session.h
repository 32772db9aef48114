// The one camera session of the process: the opened device's transport and identity, the kept
// control values, the stream geometry, the frame buffers and the worker threads with their events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "convert.h"
#include "event.h"
#include "frame_buffer.h"
#include "read_watchdog.h"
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
    uint16_t streamMode = 0;    // CAM_STREAM_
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

enum SlotState : uint32_t { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };

// One frame of a ring. Only the owner of a Busy slot touches buffer and bytes; ownership passes
// through the atomic state alone.
struct FrameSlot {
    FrameBuffer buffer;
    std::atomic<uint32_t> state{kSlotFree};
    uint32_t bytes = 0;  // bytes the read put into the slot
};

constexpr size_t kSlotCount = 3;

// A continuous-stream CamGetImage call waiting for its picture. The converter converts the next raw
// frame straight into the call's destination, so a picture is converted only for a caller and never
// copied once more. The call does not return while the converter writes into its destination.
struct PictureRequest {
    enum class State { None, Waiting, Converting, Done };
    std::mutex mutex;  // guards everything below
    State state = State::None;
    uint8_t* dest = nullptr;
    uint32_t capacity = 0;
    uint32_t written = 0;  // valid when Done
};

struct CameraSession {
    bool isOpen = false;
    std::unique_ptr<usb::Platform> platform;  // the backend the device was found through
    Transport transport;
    DeviceIdentity identity;
    uint16_t channelIndex = 0;
    uint16_t cameraEnable = 0;  // CAM_CTL_CAMERA_ENABLE as last written
    std::atomic<uint32_t> lastRawFrameBytes{0};  // written by the converter, read by CAM_CTL_RAW_FRAME_BYTES
    FrameBuffer directBuffer;
    ReadWatchdog directReadWatchdog;  // bounds an on-demand read on the caller's thread
    std::array<FrameSlot, kSlotCount> rawSlots;
    // A destination too small for a whole picture gets the first bytes of one converted here;
    // obtained at the first such call of a stream.
    FrameBuffer stagingBuffer;
    PictureRequest pictureRequest;

    EventHub events;
    std::thread readerThread;
    Event readerStart{events, ResetMode::Auto};
    Event readerStop{events, ResetMode::Auto};
    Event readerQuit{events, ResetMode::Manual};
    Event rawFrameReady{events, ResetMode::Auto};
    Event readerStopped{events, ResetMode::Auto};
    Event readerExited{events, ResetMode::Auto};
    std::thread converterThread;
    Event converterStart{events, ResetMode::Auto};
    Event converterStop{events, ResetMode::Auto};
    Event converterQuit{events, ResetMode::Manual};
    Event imageReady{events, ResetMode::Auto};      // the waiting call's picture is done
    Event pictureWanted{events, ResetMode::Auto};   // a call is waiting for a picture
    Event converterStopped{events, ResetMode::Auto};
    Event converterExited{events, ResetMode::Auto};
    // Pacing, so that no frame is read that nobody will take: the converter claimed the waiting
    // raw frame, and the reader may read the next.
    Event rawFrameTaken{events, ResetMode::Auto};

    FrameBuffer decimationBuffer;
    ChannelSettings settings;

    // Read once by CamOpen (registers 16 and 8) and kept; nothing uses them further.
    uint16_t openVersion = 0;
    uint16_t openStatusFlags = 0;

    // The geometry of the current or last stream, fixed when it starts: what the conversion reads
    // (flags included, so that the worker threads never read a value the caller's thread is
    // writing) and what the buffers were sized from.
    FrameGeometry streamGeometry;
};

// The process's session record. It lives for the whole process and is never destroyed, so that
// worker threads of a session the caller never closed do not meet destroyed objects at exit.
CameraSession& Session();

// Returns the record to its state after load (every field zero), which CamOpen does first. Only
// valid when no worker thread exists.
void ClearSession();

}  // namespace camlink
