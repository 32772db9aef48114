// The control table: what reading and writing each numbered control does (kept values, register
// requests, checks and return codes), the settings block that re-sends every kept value, and the
// controls kept by the library (128 to 255).
#pragma once

#include <cstdint>
#include <span>

#include "session.h"

namespace camlink {

// Controls that give text; they report their own length.
bool IsStringControl(unsigned id);

// ids 1..127. out is already cleared. Returns a CAM_ code; a scalar needs 2 bytes of out.
int ReadDeviceControl(CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut);
// ids 1..127. block is what control 127 sends when blockBytes is above 2 (blockBytes bytes).
int WriteDeviceControl(CameraSession& session, unsigned id, uint16_t value, int blockBytes, const uint8_t* block);

// ids 128..255.
int ReadLibraryControl(CameraSession& session, unsigned id, std::span<uint8_t> out);
int WriteLibraryControl(CameraSession& session, unsigned id, uint16_t value);

// The values every control holds right after CamOpen (the device-read ones excepted).
void SetOpenDefaults(ChannelSettings& settings);

// Control 49: selects settings block 0 and sends every kept setting to the device.
int SelectSettingsBlock(CameraSession& session, uint16_t index);

// Register 37 = register 14 / reg37Divisor, so their quotient survives a change of register 14.
int RecomputeRegister37(CameraSession& session);

// Rotation control 90 or 270: the sensor's rows and columns swap roles for offsets and flags.
inline bool IsRotated(const ChannelSettings& settings) {
    return settings.rotation != 0 && settings.rotation != 180;
}

// Writes one 16-bit value at the start of out; CAM_ERR_BUFFER when out holds fewer than 2 bytes.
int StoreValue(std::span<uint8_t> out, uint16_t value);

// Geometry and format controls (2, 3, 13, 30 to 34, 47, 52); refused with 7 while streaming.
int WriteGeometryControl(CameraSession& session, unsigned id, uint16_t value);

// String controls 21, 22, 27, 28, 39, 40. out may be empty (size query).
int ReadStringControl(const CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut);

}  // namespace camlink
