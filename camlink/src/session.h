// The one camera session of the process: the opened device and its transport, the kept control
// values, the stream geometry, the frame buffers and the worker threads with their events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "convert.h"
#include "event.h"
#include "frame_buffer.h"
#include "trace.h"
#include "usb/usb_platform.h"

namespace camlink {

// Every kept control value (one settings block, index 0).
struct ChannelSettings {
    uint16_t ctl1Value = 0;
    uint16_t offsetX = 0;
    uint16_t offsetY = 0;
    uint16_t toneStrength = 0;
    uint16_t ctl5Value = 0;
    uint16_t ctl6Value = 0;
    uint16_t ctl7Value = 0;
    uint16_t streamMode = 0;
    uint16_t ctl11Value = 0;
    uint16_t ctl12Value = 0;
    uint16_t pixelFormat = 0;
    uint16_t toneLevel = 0;
    uint16_t reg14Value = 0;
    uint16_t ctl17Value = 0;
    uint16_t flipRows = 0;
    uint16_t mirrorRows = 0;
    uint16_t ctl24Value = 0;
    uint16_t ctl29Value = 0;
    uint16_t sizeSource = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t windowWidth = 0;
    uint16_t windowHeight = 0;
    uint16_t fixed255 = 0;
    uint16_t maxWidth = 0;
    uint16_t maxHeight = 0;
    uint16_t rotation = 0;
    uint16_t ctl38Value = 0;
    uint16_t ctl41Value = 0;
    uint16_t reg37Value = 0;
    uint16_t ctl46Value = 0;
    uint16_t binning = 0;
    uint16_t ctl132Value = 0;
    uint16_t ctl133Value = 0;
    uint16_t mountRotation = 0;
    uint16_t reg37Divisor = 0;
};

enum SlotState : uint32_t { kSlotFree = 0, kSlotBusy = 1, kSlotReady = 2 };

// One frame of a ring. Only the owner of a Busy slot touches buffer and bytes; ownership passes
// through the atomic state alone.
struct FrameSlot {
    FrameBuffer buffer;
    std::atomic<uint32_t> state{kSlotFree};
    uint32_t bytes = 0;  // bytes read into a raw slot, or the length of an output frame
};

constexpr size_t kSlotCount = 3;
constexpr size_t kDeviceStringUnits = 256;

struct CameraSession {
    bool isOpen = false;
    std::unique_ptr<usb::Platform> platform;  // the backend the device was found through
    std::unique_ptr<usb::DeviceFile> deviceFile;
    bool usesWinUsb = false;
    std::unique_ptr<usb::WinUsbInterface> winUsbHandle;
    uint8_t bulkInPipe = 0;
    uint16_t channelIndex = 0;
    uint16_t ctl25Value = 0;
    int32_t outputFrameBytes = 0;
    std::atomic<uint32_t> lastRawFrameBytes{0};  // written by the converter, read by control 48
    uint16_t effectiveRotation = 0;
    uint16_t processingCode = 0;
    uint16_t sensorModeWidth = 0;
    uint16_t sensorModeHeight = 0;
    uint32_t rawFrameBytes = 0;
    uint32_t decimationFactor = 0;
    FrameBuffer directBuffer;
    std::array<FrameSlot, kSlotCount> rawSlots;
    std::array<FrameSlot, kSlotCount> outputSlots;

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
    Event imageReady{events, ResetMode::Auto};
    Event converterStopped{events, ResetMode::Auto};
    Event converterExited{events, ResetMode::Auto};

    FrameBuffer decimationBuffer;
    int16_t transportInfo = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    char16_t manufacturer[kDeviceStringUnits] = {};
    char16_t product[kDeviceStringUnits] = {};
    char16_t serialNumber[kDeviceStringUnits] = {};
    ChannelSettings settings;

    // Read once by CamOpen (registers 16 and 8) and kept; nothing uses them further.
    uint16_t openReg16Value = 0;
    uint16_t openReg8Value = 0;

    // What the conversion reads, fixed when a stream starts (flags included, so that the worker
    // threads never read a value the caller's thread is writing).
    FrameGeometry streamGeometry;
    Trace trace;
};

// The process's session record. It lives for the whole process and is never destroyed, so that
// worker threads of a session the caller never closed do not meet destroyed objects at exit.
CameraSession& Session();

// Returns the record to its state after load (every field zero), which CamOpen does first. Only
// valid when no worker thread exists.
void ClearSession();

}  // namespace camlink
