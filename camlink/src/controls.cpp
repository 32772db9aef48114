/*
 * Carries out reads and writes of numbered controls on a session, whose settings are kept beside
 * the camera's registers. A read answers from the kept settings or asks the camera; many writes
 * store the value first and then send it, so that SelectSettingsBlock can send it again. Exposure
 * is tied to the frame length through exposureDivisor, so the two places that read the length back
 * go on to RecomputeExposure. SetOpenDefaults fills the settings without camera traffic and
 * belongs before the first SelectSettingsBlock, which sends what it finds there.
 */
#include "controls.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "camlink.h"
#include "camlink_registers.h"
#include "convert_kernels.h"
#include "stream_geometry.h"
#include "tone_curve.h"

namespace camlink {
namespace {

int ReadRegisterValue(CameraSession& session, uint16_t reg, std::span<uint8_t> out) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    uint16_t value = 0;
    if (session.transport.ReadRegister(reg, &value) != 0) return CAM_ERR_FAILED;
    return StoreValue(out, value);
}

// Ready when either lens bit is set.
int ReadLensReady(CameraSession& session, std::span<uint8_t> out) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    uint16_t value = 0;
    if (session.transport.ReadRegister(CAM_REG_LENS_FLAGS, &value) != 0) return CAM_ERR_FAILED;
    return StoreValue(out, (value & CAM_LENS_READY_BITS) != 0 ? 1 : 0);
}

// Takes 4 bytes, not the 2 of StoreValue, because a frame can be longer than 65535 bytes. The copy
// goes through memcpy since a byte buffer promises no alignment.
int ReadRawFrameLength(const CameraSession& session, std::span<uint8_t> out) {
    if (out.size() < 4) return CAM_ERR_BUFFER;
    const uint32_t bytes = session.stream.LastRawFrameBytes();
    std::memcpy(out.data(), &bytes, sizeof bytes);
    return CAM_OK;
}

// Two bytes read the block register, any other length is a block read.
int ReadBlock(CameraSession& session, std::span<uint8_t> out) {
    if (out.size() == 2) return ReadRegisterValue(session, CAM_REG_BLOCK, out);
    return session.transport.BlockRead(CAM_REG_BLOCK, out.data(), static_cast<uint32_t>(out.size())) == 0 ? CAM_OK
                                                                                               : CAM_ERR_FAILED;
}

// The answer is the masked bit itself, so a ready flash reads as CAM_FLASH_READY_BIT, whereas
// ReadLensReady reduces its bits to 0 or 1.
int ReadFlashReady(CameraSession& session, std::span<uint8_t> out) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    uint16_t value = 0;
    if (session.transport.ReadRegister(CAM_REG_FLASH_READY, &value) != 0) return CAM_ERR_FAILED;
    return StoreValue(out, value & CAM_FLASH_READY_BIT);
}

// The conversion kernel's name with its terminator; a buffer too small for it is refused.
int ReadPixelKernel(std::span<uint8_t> out) {
    const std::string_view name = QuarterTurnKernelName(ActiveQuarterTurnKernel());
    // Only the name is copied below. Its terminator is a zero the caller's buffer must already
    // hold, so the check counts one byte more than the name.
    if (out.size() < name.size() + 1) return CAM_ERR_BUFFER;
    std::memcpy(out.data(), name.data(), name.size());  // the rest is already zero
    return CAM_OK;
}

// Level and strength go into one table, so a change of either rebuilds and sends the whole curve.
// The write handlers limit both to 255 beforehand.
int SendToneCurve(CameraSession& session) {
    const ToneTable table = ToneCurve(session.settings.toneLevel, session.settings.toneStrength);
    return session.transport.BlockWrite(CAM_REG_TONE_CURVE, table.data(), static_cast<uint32_t>(table.size()));
}

// Mode 0 stops (and always answers 0); another value (re)starts the stream in that mode. A running
// stream is stopped before another starts: its buffers may be resized.
int WriteStreamControl(CameraSession& session, uint16_t mode) {
    if (mode == CAM_STREAM_STOPPED || session.stream.Mode() != CAM_STREAM_STOPPED) session.stream.Stop();
    // Writing the mode that already runs is a restart too: Stop, then Start with the settings as
    // they are now.
    return mode == CAM_STREAM_STOPPED ? CAM_OK : session.stream.Start(session.settings, mode);
}

// Stores the kept value first; it stays when the request fails.
int KeepAndSend(CameraSession& session, uint16_t& field, uint16_t reg, uint16_t value) {
    // Keeping the value after a failed request lets SelectSettingsBlock send it again later. A
    // control read from the settings therefore gives the value asked for, which the camera may not
    // have taken.
    field = value;
    return session.transport.WriteRegister(reg, value);
}

// A new timing can change the frame length, so the length is read back and the exposure recomputed
// with the same divisor, which keeps its share of the frame. With a divisor of 60, a length going
// from 1200 to 2400 moves the exposure from 20 to 40. If the read fails the former length is used.
// The result is that of the timing write alone.
int WriteFrameTiming(CameraSession& session, uint16_t value) {
    ChannelSettings& settings = session.settings;
    settings.frameTiming = value;
    const int result = session.transport.WriteRegister(CAM_REG_FRAME_TIMING, value);
    uint16_t frameLength = 0;
    if (session.transport.ReadRegister(CAM_REG_FRAME_LENGTH, &frameLength) == 0) settings.frameLength = frameLength;
    RecomputeExposure(session);
    return result;
}

int WriteCameraEnable(CameraSession& session, uint16_t value) {
    session.cameraEnable = value;
    // A stop always switches the camera's stream off, whether or not one ran.
    if (value == 0) session.stream.Stop();
    // The requested value is already kept, so CAM_CTL_CAMERA_ENABLE reads it back even when this
    // write fails.
    return session.transport.WriteRegister(CAM_REG_CAMERA_ENABLE, value);
}

// Under auto exposure the write is refused before anything is kept or sent. A value of 0 is raised
// to 1, as it divides the frame length below.
int WriteExposure(CameraSession& session, uint16_t value) {
    ChannelSettings& settings = session.settings;
    if (settings.autoExposure != 0) return CAM_ERR_STATE;
    if (value == 0) value = 1;
    settings.exposure = value;
    // The divisor records the exposure as a share of the frame length, for RecomputeExposure. A
    // length of 1200 and a value of 20 give 60; a value above the length, such as 1300, gives 0,
    // which RecomputeExposure raises to 1.
    settings.exposureDivisor = static_cast<uint16_t>(settings.frameLength / value);
    return session.transport.WriteRegister(CAM_REG_EXPOSURE, value);
}

int WriteBlock(CameraSession& session, uint16_t value, int blockBytes, const uint8_t* block) {
    if (blockBytes < 0) return CAM_ERR_PARAM;
    // Up to 2 bytes the data comes from value and block is not looked at; from 3 bytes on it comes
    // from block and value is ignored.
    if (blockBytes <= 2) return session.transport.WriteRegister(CAM_REG_BLOCK, value);
    return session.transport.BlockWrite(CAM_REG_BLOCK, block, static_cast<uint32_t>(blockBytes)) == 0 ? CAM_OK
                                                                                          : CAM_ERR_FAILED;
}

// Flags 18 and 23 swap registers with a quarter turn: the sensor's rows are then the output's
// columns.
uint16_t FlipRegister(const ChannelSettings& s) { return IsQuarterTurn(s.rotation) ? CAM_REG_MIRROR_ROWS : CAM_REG_FLIP_ROWS; }
// The rotation is looked up at the moment of the write, so the same control can reach another
// register after a turn. This function and FlipRegister must swap together, or flip and mirror
// would both write one register.
uint16_t MirrorRegister(const ChannelSettings& s) { return IsQuarterTurn(s.rotation) ? CAM_REG_FLIP_ROWS : CAM_REG_MIRROR_ROWS; }

}  // namespace

// Writes the value in the host's byte order and leaves any bytes after the second as they were.
int StoreValue(std::span<uint8_t> out, uint16_t value) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    std::memcpy(out.data(), &value, sizeof value);
    return CAM_OK;
}

bool IsStringControl(unsigned id) {
    switch (id) {
    case CAM_CTL_MANUFACTURER: case CAM_CTL_MANUFACTURER_W:
    case CAM_CTL_PRODUCT: case CAM_CTL_PRODUCT_W:
    case CAM_CTL_SERIAL: case CAM_CTL_SERIAL_W:
        return true;
    default:
        return false;
    }
}

// The StoreValue cases answer without camera traffic; the ReadRegisterValue cases ask the camera
// on each read. Only the string controls are handed bytesOut, so for the other ids it stays
// untouched.
int ReadDeviceControl(CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut) {
    const ChannelSettings& s = session.settings;
    if (IsStringControl(id)) return ReadStringControl(session, id, out, bytesOut);
    switch (id) {
    case CAM_CTL_AUTO_EXPOSURE: return StoreValue(out, s.autoExposure);
    case CAM_CTL_OFFSET_X: return StoreValue(out, s.offsetX);
    case CAM_CTL_OFFSET_Y: return StoreValue(out, s.offsetY);
    case CAM_CTL_TONE_STRENGTH: return StoreValue(out, s.toneStrength);
    case CAM_CTL_REGISTER_48: return StoreValue(out, s.register48);
    // Writes keep a copy in settings.secondAnswer, but a read asks the camera; the copy is there
    // for SelectSettingsBlock to send again. CAM_CTL_PARAMETER works the same way.
    case CAM_CTL_SECOND_ANSWER: return ReadRegisterValue(session, CAM_REG_SECOND_ANSWER, out);
    case CAM_CTL_REGISTER_5: return StoreValue(out, s.register5);
    case CAM_CTL_STREAM_MODE: return StoreValue(out, session.stream.Mode());
    case CAM_CTL_COMMAND: return StoreValue(out, s.command);
    case CAM_CTL_FRAME_TIMING: return StoreValue(out, s.frameTiming);
    case CAM_CTL_PIXEL_FORMAT: return StoreValue(out, s.pixelFormat);
    case CAM_CTL_TONE_LEVEL: return StoreValue(out, s.toneLevel);
    case CAM_CTL_REGISTER_42: return ReadRegisterValue(session, CAM_REG_42, out);
    case CAM_CTL_FRAME_LENGTH: return StoreValue(out, s.frameLength);
    case CAM_CTL_REGISTER_15: return StoreValue(out, s.register15);
    case CAM_CTL_FLIP_ROWS: return StoreValue(out, s.flipRows);
    case CAM_CTL_VENDOR_ID: return StoreValue(out, session.identity.vendorId);
    case CAM_CTL_MIRROR_ROWS: return StoreValue(out, s.mirrorRows);
    case CAM_CTL_REGISTER_20: return StoreValue(out, s.register20);
    case CAM_CTL_CAMERA_ENABLE: return StoreValue(out, session.cameraEnable);
    case CAM_CTL_PRODUCT_ID: return StoreValue(out, session.identity.productId);
    case CAM_CTL_PARAMETER: return ReadRegisterValue(session, CAM_REG_PARAMETER, out);
    case CAM_CTL_RESOLUTION: return StoreValue(out, s.sizeSource);
    case CAM_CTL_OUTPUT_WIDTH: return StoreValue(out, s.width);
    case CAM_CTL_OUTPUT_HEIGHT: return StoreValue(out, s.height);
    case CAM_CTL_WINDOW_WIDTH: return StoreValue(out, s.windowWidth);
    case CAM_CTL_WINDOW_HEIGHT: return StoreValue(out, s.windowHeight);
    case CAM_CTL_CONSTANT_255: return StoreValue(out, s.fixed255);
    case CAM_CTL_MAX_WIDTH: return StoreValue(out, s.maxWidth);
    case CAM_CTL_MAX_HEIGHT: return StoreValue(out, s.maxHeight);
    case CAM_CTL_REGISTER_35: return StoreValue(out, s.register35);
    case CAM_CTL_REGISTER_36: return StoreValue(out, s.register36);
    case CAM_CTL_EXPOSURE: return ReadRegisterValue(session, CAM_REG_EXPOSURE, out);
    case CAM_CTL_TRANSPORT_INFO: return StoreValue(out, static_cast<uint16_t>(session.identity.transportInfo));
    case CAM_CTL_STATUS_FLAGS: return ReadRegisterValue(session, CAM_REG_STATUS_FLAGS, out);
    case CAM_CTL_VERSION: return ReadRegisterValue(session, CAM_REG_VERSION, out);
    case CAM_CTL_REGISTER_2: return StoreValue(out, s.register2);
    case CAM_CTL_BINNING: return StoreValue(out, s.binning);
    case CAM_CTL_RAW_FRAME_BYTES: return ReadRawFrameLength(session, out);
    case CAM_CTL_SETTINGS_BLOCK: return StoreValue(out, session.channelIndex);
    case CAM_CTL_LENS_READY: return ReadLensReady(session, out);
    case CAM_CTL_CONSTANT_1: return StoreValue(out, 1);
    case CAM_CTL_ROTATION: return StoreValue(out, s.rotation);
    case CAM_CTL_INFO: return ReadRegisterValue(session, CAM_REG_INFO, out);
    case CAM_CTL_BLOCK: return ReadBlock(session, out);
    default: return CAM_ERR_UNSUPPORTED;
    }
}

// Only CAM_CTL_BLOCK uses blockBytes and block. The KeepAndSend cases return the transport's
// result as it is, while the tone cases turn a failure into CAM_ERR_FAILED.
int WriteDeviceControl(CameraSession& session, unsigned id, uint16_t value, int blockBytes, const uint8_t* block) {
    ChannelSettings& s = session.settings;
    switch (id) {
    case CAM_CTL_AUTO_EXPOSURE: return KeepAndSend(session, s.autoExposure, CAM_REG_AUTO_EXPOSURE, value);
    case CAM_CTL_TONE_STRENGTH:
        // A value of 300 is kept, and read back, as 255, even when sending the curve then fails.
        s.toneStrength = std::min<uint16_t>(value, 255);
        return SendToneCurve(session) == 0 ? CAM_OK : CAM_ERR_FAILED;
    case CAM_CTL_REGISTER_48: return KeepAndSend(session, s.register48, CAM_REG_48, value);
    case CAM_CTL_SECOND_ANSWER: return KeepAndSend(session, s.secondAnswer, CAM_REG_SECOND_ANSWER, value);
    case CAM_CTL_REGISTER_5: return KeepAndSend(session, s.register5, CAM_REG_5, value);
    case CAM_CTL_STREAM_MODE: return WriteStreamControl(session, value);
    case CAM_CTL_COMMAND: return KeepAndSend(session, s.command, CAM_REG_COMMAND, value);
    case CAM_CTL_FRAME_TIMING: return WriteFrameTiming(session, value);
    case CAM_CTL_TONE_LEVEL:
        s.toneLevel = std::min<uint16_t>(value, 255);
        return SendToneCurve(session) == 0 ? CAM_OK : CAM_ERR_FAILED;
    // This register has no field in the settings, so SelectSettingsBlock does not send it again;
    // CAM_CTL_REGISTER_64 is handled alike.
    case CAM_CTL_REGISTER_42: return session.transport.WriteRegister(CAM_REG_42, value);
    case CAM_CTL_REGISTER_15: return KeepAndSend(session, s.register15, CAM_REG_15, value);
    case CAM_CTL_FLIP_ROWS: return KeepAndSend(session, s.flipRows, FlipRegister(s), value);
    case CAM_CTL_MIRROR_ROWS: return KeepAndSend(session, s.mirrorRows, MirrorRegister(s), value);
    case CAM_CTL_REGISTER_20: return KeepAndSend(session, s.register20, CAM_REG_20, value);
    case CAM_CTL_CAMERA_ENABLE: return WriteCameraEnable(session, value);
    case CAM_CTL_PARAMETER: return KeepAndSend(session, s.parameter, CAM_REG_PARAMETER, value);
    case CAM_CTL_OFFSET_X: case CAM_CTL_OFFSET_Y: case CAM_CTL_PIXEL_FORMAT: case CAM_CTL_RESOLUTION:
    case CAM_CTL_OUTPUT_WIDTH: case CAM_CTL_OUTPUT_HEIGHT: case CAM_CTL_WINDOW_WIDTH: case CAM_CTL_WINDOW_HEIGHT:
    case CAM_CTL_BINNING: case CAM_CTL_ROTATION:
        return WriteGeometryControl(session, id, value);
    case CAM_CTL_REGISTER_35: return KeepAndSend(session, s.register35, CAM_REG_35, value);
    case CAM_CTL_REGISTER_36: return KeepAndSend(session, s.register36, CAM_REG_36, value);
    case CAM_CTL_EXPOSURE: return WriteExposure(session, value);
    case CAM_CTL_REGISTER_2: return KeepAndSend(session, s.register2, CAM_REG_2, value);
    case CAM_CTL_SETTINGS_BLOCK: return SelectSettingsBlock(session, value);
    case CAM_CTL_REGISTER_64: return session.transport.WriteRegister(CAM_REG_64, value);
    case CAM_CTL_BLOCK: return WriteBlock(session, value, blockBytes, block);
    default: return CAM_ERR_UNSUPPORTED;
    }
}

// Only the flash-ready control asks the camera; the other answers come from the kept settings or
// the library itself.
int ReadLibraryControl(CameraSession& session, unsigned id, std::span<uint8_t> out) {
    switch (id) {
    case CAM_CTL_FLASH_SETTING: return StoreValue(out, session.settings.flashSetting);
    case CAM_CTL_FLASH_MODE: return StoreValue(out, session.settings.flashMode);
    case CAM_CTL_FLASH_READY: return ReadFlashReady(session, out);
    case CAM_CTL_PIXEL_KERNEL: return ReadPixelKernel(out);
    default: return CAM_ERR_UNSUPPORTED;
    }
}

int WriteLibraryControl(CameraSession& session, unsigned id, uint16_t value) {
    // The flash settings are kept whether or not the camera answers.
    switch (id) {
    case CAM_CTL_FLASH_SETTING: KeepAndSend(session, session.settings.flashSetting, CAM_REG_FLASH_SETTING, value); return CAM_OK;
    case CAM_CTL_FLASH_MODE: KeepAndSend(session, session.settings.flashMode, CAM_REG_FLASH_MODE, value); return CAM_OK;
    default: return CAM_ERR_UNSUPPORTED;
    }
}

// Only fills the structure. Frame length, exposure and the maximum sizes are not set here:
// SelectSettingsBlock reads the length and sizes from the camera and derives the exposure from
// exposureDivisor, so a length of 1200 with the divisor of 60 gives 20.
void SetOpenDefaults(ChannelSettings& s) {
    s.autoExposure = 1;
    s.offsetX = 0;
    s.offsetY = 0;
    s.toneStrength = 0;
    s.register48 = 0;
    s.secondAnswer = 125;
    s.register5 = 125;
    s.command = 125;
    s.frameTiming = 1;
    s.pixelFormat = CAM_FORMAT_RGB565;
    s.toneLevel = 70;
    s.register15 = 0;
    s.flipRows = 0;
    s.mirrorRows = 0;
    s.register20 = 0;
    s.parameter = 125;
    s.sizeSource = 1;
    s.width = 0;
    s.height = 0;
    s.windowWidth = 0;
    s.windowHeight = 0;
    s.fixed255 = 255;
    s.rotation = 0;
    s.register35 = 125;
    s.register36 = 125;
    s.register2 = 1;
    s.binning = 1;
    s.flashSetting = 0;
    s.flashMode = CAM_FLASH_NEXT_CAPTURE;
    s.mountRotation = 90;
    s.exposureDivisor = 60;
}

int RecomputeExposure(CameraSession& session) {
    ChannelSettings& s = session.settings;
    // WriteExposure leaves 0 when the exposure was longer than the frame. A divisor of 1 avoids
    // dividing by zero and makes the exposure equal to the frame length.
    if (s.exposureDivisor == 0) s.exposureDivisor = 1;
    s.exposure = static_cast<uint16_t>(s.frameLength / s.exposureDivisor);
    return session.transport.WriteRegister(CAM_REG_EXPOSURE, s.exposure);
}

// Accepts index 0 alone and refuses others before anything changes. It then brings the camera in
// line with the kept settings: select the block, read the size limits, send the settings, and
// derive the exposure last. Failed requests on the way are not reported, so CAM_OK means that the
// sequence ran to its end.
int SelectSettingsBlock(CameraSession& session, uint16_t index) {
    if (index != 0) return CAM_ERR_PARAM;
    ChannelSettings& s = session.settings;
    Transport& transport = session.transport;
    session.channelIndex = 0;
    transport.WriteRegister(CAM_REG_SETTINGS_BLOCK, 0);

    uint16_t value = 0;
    // The kept limit is replaced only when the read succeeds; otherwise the former one stays.
    if (transport.ReadRegister(CAM_REG_MAX_HEIGHT, &value) == 0) s.maxHeight = value;
    if (transport.ReadRegister(CAM_REG_MAX_WIDTH, &value) == 0) s.maxWidth = value;
    s.fixed255 = 255;
    // Every kept setting goes through its own write handler again, in this order.
    using Field = uint16_t ChannelSettings::*;
    // Tone strength needs no entry, because the tone level's handler sends a curve built from
    // both. Exposure has none because its handler refuses writes under auto exposure;
    // RecomputeExposure sends it below. Size, offset, format, binning and rotation are not sent
    // again here, though the rotation still decides which registers flip and mirror reach.
    static constexpr std::pair<unsigned, Field> kResent[] = {
        {CAM_CTL_AUTO_EXPOSURE, &ChannelSettings::autoExposure},
        {CAM_CTL_REGISTER_5, &ChannelSettings::register5},
        {CAM_CTL_REGISTER_48, &ChannelSettings::register48},
        {CAM_CTL_SECOND_ANSWER, &ChannelSettings::secondAnswer},
        {CAM_CTL_COMMAND, &ChannelSettings::command},
        {CAM_CTL_FRAME_TIMING, &ChannelSettings::frameTiming},
        {CAM_CTL_REGISTER_15, &ChannelSettings::register15},
        {CAM_CTL_TONE_LEVEL, &ChannelSettings::toneLevel},
        {CAM_CTL_FLIP_ROWS, &ChannelSettings::flipRows},
        {CAM_CTL_MIRROR_ROWS, &ChannelSettings::mirrorRows},
        {CAM_CTL_REGISTER_20, &ChannelSettings::register20},
        {CAM_CTL_PARAMETER, &ChannelSettings::parameter},
        {CAM_CTL_REGISTER_35, &ChannelSettings::register35},
        {CAM_CTL_REGISTER_36, &ChannelSettings::register36},
        {CAM_CTL_REGISTER_2, &ChannelSettings::register2},
    };
    // Results are ignored, so one refused setting does not keep the rest from being sent. No entry
    // is CAM_CTL_BLOCK, hence the empty block arguments.
    for (const auto& [id, field] : kResent) WriteDeviceControl(session, id, s.*field, 0, nullptr);
    transport.WriteRegister(CAM_REG_21, 0);
    transport.WriteRegister(CAM_REG_46, 0);
    // Read only after the settings are sent, since the frame timing among them can change the
    // length the exposure is derived from.
    if (transport.ReadRegister(CAM_REG_FRAME_LENGTH, &value) == 0) s.frameLength = value;
    RecomputeExposure(session);

    // The flash controls belong to WriteLibraryControl; WriteDeviceControl would answer them with
    // CAM_ERR_UNSUPPORTED, so they cannot join the list above and are written directly.
    transport.WriteRegister(CAM_REG_FLASH_MODE, s.flashMode);
    transport.WriteRegister(CAM_REG_FLASH_SETTING, s.flashSetting);
    return CAM_OK;
}

}  // namespace camlink
