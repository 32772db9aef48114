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
// ids 1..127. block is what CAM_CTL_BLOCK sends when blockBytes is above 2 (blockBytes bytes).
int WriteDeviceControl(CameraSession& session, unsigned id, uint16_t value, int blockBytes, const uint8_t* block);

// ids 128..255.
int ReadLibraryControl(CameraSession& session, unsigned id, std::span<uint8_t> out);
int WriteLibraryControl(CameraSession& session, unsigned id, uint16_t value);

// The values every control holds right after CamOpen (the device-read ones excepted).
void SetOpenDefaults(ChannelSettings& settings);

// CAM_CTL_SETTINGS_BLOCK: selects settings block 0 and sends every kept setting to the device.
int SelectSettingsBlock(CameraSession& session, uint16_t index);

// Exposure = frame length (read from the camera) / exposureDivisor, so that their quotient
// survives a change of the frame length.
int RecomputeExposure(CameraSession& session);

// Writes one 16-bit value at the start of out; CAM_ERR_BUFFER when out holds fewer than 2 bytes.
int StoreValue(std::span<uint8_t> out, uint16_t value);

// Geometry and format controls (offsets, format, resolution, sizes, binning, rotation); refused
// with CAM_ERR_STATE while streaming.
int WriteGeometryControl(CameraSession& session, unsigned id, uint16_t value);

// The device strings (manufacturer, product, serial, each as 8-bit and as UTF-16 text). out may
// be empty (size query).
int ReadStringControl(const CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut);

}  // namespace camlink
