#include "controls.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "camlink.h"
#include "stream.h"
#include "tone_curve.h"
#include "transport.h"

namespace camlink {
namespace {

int ReadRegisterValue(CameraSession& session, uint16_t reg, std::span<uint8_t> out) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    uint16_t value = 0;
    if (ReadRegister(session, reg, &value) != 0) return CAM_ERR_FAILED;
    return StoreValue(out, value);
}

// Register 67: ready when either of the two low bits is set.
int ReadReadyFlag(CameraSession& session, std::span<uint8_t> out) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    uint16_t value = 0;
    if (ReadRegister(session, 67, &value) != 0) return CAM_ERR_FAILED;
    return StoreValue(out, (value & 0x03) != 0 ? 1 : 0);
}

int ReadRawFrameLength(const CameraSession& session, std::span<uint8_t> out) {
    if (out.size() < 4) return CAM_ERR_BUFFER;
    const uint32_t bytes = session.lastRawFrameBytes.load(std::memory_order_relaxed);
    std::memcpy(out.data(), &bytes, sizeof bytes);
    return CAM_OK;
}

// Control 127: two bytes read the register, any other length is a block read.
int ReadRegister65(CameraSession& session, std::span<uint8_t> out) {
    if (out.size() == 2) return ReadRegisterValue(session, 65, out);
    return BlockRead(session, 65, out.data(), static_cast<uint32_t>(out.size())) == 0 ? CAM_OK : CAM_ERR_FAILED;
}

int SendToneCurve(CameraSession& session) {
    const ToneTable table = ToneCurve(session.settings.toneLevel, session.settings.toneStrength);
    return BlockWrite(session, 13, table.data(), static_cast<uint32_t>(table.size()));
}

// Stores the kept value first; it stays when the request fails.
int KeepAndSend(CameraSession& session, uint16_t& field, uint16_t reg, uint16_t value) {
    field = value;
    return WriteRegister(session, reg, value);
}

int WriteControl12(CameraSession& session, uint16_t value) {
    ChannelSettings& settings = session.settings;
    settings.ctl12Value = value;
    const int result = WriteRegister(session, 9, value);
    uint16_t reg14 = 0;
    if (ReadRegister(session, 14, &reg14) == 0) settings.reg14Value = reg14;
    RecomputeRegister37(session);
    return result;
}

int WriteControl25(CameraSession& session, uint16_t value) {
    session.ctl25Value = value;
    // A stop always switches the camera's stream off (register 6), whether or not one ran.
    if (value == 0) {
        StopStream(session);
        session.settings.streamMode = 0;
    }
    return WriteRegister(session, 23, value);
}

int WriteControl42(CameraSession& session, uint16_t value) {
    ChannelSettings& settings = session.settings;
    if (settings.ctl1Value != 0) return CAM_ERR_STATE;
    if (value == 0) value = 1;
    settings.reg37Value = value;
    settings.reg37Divisor = static_cast<uint16_t>(settings.reg14Value / value);
    return WriteRegister(session, 37, value);
}

int WriteControl127(CameraSession& session, uint16_t value, int blockBytes, const uint8_t* block) {
    if (blockBytes < 0) return CAM_ERR_PARAM;
    if (blockBytes <= 2) return WriteRegister(session, 65, value);
    return BlockWrite(session, 65, block, static_cast<uint32_t>(blockBytes)) == 0 ? CAM_OK : CAM_ERR_FAILED;
}

}  // namespace

int StoreValue(std::span<uint8_t> out, uint16_t value) {
    if (out.size() < 2) return CAM_ERR_BUFFER;
    std::memcpy(out.data(), &value, sizeof value);
    return CAM_OK;
}

bool IsStringControl(unsigned id) {
    switch (id) {
    case 21: case 22: case 27: case 28: case 39: case 40:
        return true;
    default:
        return false;
    }
}

int ReadDeviceControl(CameraSession& session, unsigned id, std::span<uint8_t> out, int* bytesOut) {
    const ChannelSettings& s = session.settings;
    if (IsStringControl(id)) return ReadStringControl(session, id, out, bytesOut);
    switch (id) {
    case 1: return StoreValue(out, s.ctl1Value);
    case 2: return StoreValue(out, s.offsetX);
    case 3: return StoreValue(out, s.offsetY);
    case 4: return StoreValue(out, s.toneStrength);
    case 5: return StoreValue(out, s.ctl5Value);
    case 6: return ReadRegisterValue(session, 4, out);
    case 7: return StoreValue(out, s.ctl7Value);
    case 8: return StoreValue(out, s.streamMode);
    case 11: return StoreValue(out, s.ctl11Value);
    case 12: return StoreValue(out, s.ctl12Value);
    case 13: return StoreValue(out, s.pixelFormat);
    case 14: return StoreValue(out, s.toneLevel);
    case 15: return ReadRegisterValue(session, 42, out);
    case 16: return StoreValue(out, s.reg14Value);
    case 17: return StoreValue(out, s.ctl17Value);
    case 18: return StoreValue(out, s.flipRows);
    case 20: return StoreValue(out, session.vendorId);
    case 23: return StoreValue(out, s.mirrorRows);
    case 24: return StoreValue(out, s.ctl24Value);
    case 25: return StoreValue(out, session.ctl25Value);
    case 26: return StoreValue(out, session.productId);
    case 29: return ReadRegisterValue(session, 26, out);
    case 30: return StoreValue(out, s.sizeSource);
    case 31: return StoreValue(out, s.width);
    case 32: return StoreValue(out, s.height);
    case 33: return StoreValue(out, s.windowWidth);
    case 34: return StoreValue(out, s.windowHeight);
    case 35: return StoreValue(out, s.fixed255);
    case 36: return StoreValue(out, s.maxWidth);
    case 37: return StoreValue(out, s.maxHeight);
    case 38: return StoreValue(out, s.ctl38Value);
    case 41: return StoreValue(out, s.ctl41Value);
    case 42: return ReadRegisterValue(session, 37, out);
    case 43: return StoreValue(out, static_cast<uint16_t>(session.transportInfo));
    case 44: return ReadRegisterValue(session, 8, out);
    case 45: return ReadRegisterValue(session, 16, out);
    case 46: return StoreValue(out, s.ctl46Value);
    case 47: return StoreValue(out, s.binning);
    case 48: return ReadRawFrameLength(session, out);
    case 49: return StoreValue(out, session.channelIndex);
    case 50: return ReadReadyFlag(session, out);
    case 51: return StoreValue(out, 1);
    case 52: return StoreValue(out, s.rotation);
    case 125: return ReadRegisterValue(session, 66, out);
    case 127: return ReadRegister65(session, out);
    default: return CAM_ERR_UNSUPPORTED;
    }
}

int WriteDeviceControl(CameraSession& session, unsigned id, uint16_t value, int blockBytes, const uint8_t* block) {
    ChannelSettings& s = session.settings;
    switch (id) {
    case 1: return KeepAndSend(session, s.ctl1Value, 1, value);
    case 4:
        s.toneStrength = std::min<uint16_t>(value, 255);
        return SendToneCurve(session) == 0 ? CAM_OK : CAM_ERR_FAILED;
    case 5: return KeepAndSend(session, s.ctl5Value, 48, value);
    case 6: return KeepAndSend(session, s.ctl6Value, 4, value);
    case 7: return KeepAndSend(session, s.ctl7Value, 5, value);
    case 8: return WriteStreamControl(session, value);
    case 11: return KeepAndSend(session, s.ctl11Value, 7, value);
    case 12: return WriteControl12(session, value);
    case 14:
        s.toneLevel = std::min<uint16_t>(value, 255);
        return SendToneCurve(session) == 0 ? CAM_OK : CAM_ERR_FAILED;
    case 15: return WriteRegister(session, 42, value);
    case 17: return KeepAndSend(session, s.ctl17Value, 15, value);
    case 18: return KeepAndSend(session, s.flipRows, IsRotated(s) ? 19 : 17, value);
    case 23: return KeepAndSend(session, s.mirrorRows, IsRotated(s) ? 17 : 19, value);
    case 24: return KeepAndSend(session, s.ctl24Value, 20, value);
    case 25: return WriteControl25(session, value);
    case 29: return KeepAndSend(session, s.ctl29Value, 26, value);
    case 2: case 3: case 13: case 30: case 31: case 32: case 33: case 34: case 47: case 52:
        return WriteGeometryControl(session, id, value);
    case 38: return KeepAndSend(session, s.ctl38Value, 35, value);
    case 41: return KeepAndSend(session, s.ctl41Value, 36, value);
    case 42: return WriteControl42(session, value);
    case 46: return KeepAndSend(session, s.ctl46Value, 2, value);
    case 49: return SelectSettingsBlock(session, value);
    case 126: return WriteRegister(session, 64, value);
    case 127: return WriteControl127(session, value, blockBytes, block);
    default: return CAM_ERR_UNSUPPORTED;
    }
}

int ReadLibraryControl(CameraSession& session, unsigned id, std::span<uint8_t> out) {
    switch (id) {
    case 132: return StoreValue(out, session.settings.ctl132Value);
    case 133: return StoreValue(out, session.settings.ctl133Value);
    case 144: {
        if (out.size() < 2) return CAM_ERR_BUFFER;
        uint16_t value = 0;
        if (ReadRegister(session, 68, &value) != 0) return CAM_ERR_FAILED;
        return StoreValue(out, value & 1);
    }
    default: return CAM_ERR_UNSUPPORTED;
    }
}

int WriteLibraryControl(CameraSession& session, unsigned id, uint16_t value) {
    // The flash settings are kept whether or not the camera answers.
    switch (id) {
    case 132: KeepAndSend(session, session.settings.ctl132Value, 54, value); return CAM_OK;
    case 133: KeepAndSend(session, session.settings.ctl133Value, 53, value); return CAM_OK;
    default: return CAM_ERR_UNSUPPORTED;
    }
}

void SetOpenDefaults(ChannelSettings& s) {
    s.ctl1Value = 1;
    s.offsetX = 0;
    s.offsetY = 0;
    s.toneStrength = 0;
    s.ctl5Value = 0;
    s.ctl6Value = 125;
    s.ctl7Value = 125;
    s.streamMode = 0;
    s.ctl11Value = 125;
    s.ctl12Value = 1;
    s.pixelFormat = kFormatRgb565;
    s.toneLevel = 70;
    s.ctl17Value = 0;
    s.flipRows = 0;
    s.mirrorRows = 0;
    s.ctl24Value = 0;
    s.ctl29Value = 125;
    s.sizeSource = 1;
    s.width = 0;
    s.height = 0;
    s.windowWidth = 0;
    s.windowHeight = 0;
    s.fixed255 = 255;
    s.rotation = 0;
    s.ctl38Value = 125;
    s.ctl41Value = 125;
    s.ctl46Value = 1;
    s.binning = 1;
    s.ctl132Value = 0;
    s.ctl133Value = 2;
    s.mountRotation = 90;
    s.reg37Divisor = 60;
}

int RecomputeRegister37(CameraSession& session) {
    ChannelSettings& s = session.settings;
    if (s.reg37Divisor == 0) s.reg37Divisor = 1;
    s.reg37Value = static_cast<uint16_t>(s.reg14Value / s.reg37Divisor);
    return WriteRegister(session, 37, s.reg37Value);
}

int SelectSettingsBlock(CameraSession& session, uint16_t index) {
    if (index != 0) return CAM_ERR_PARAM;
    ChannelSettings& s = session.settings;
    session.channelIndex = 0;
    WriteRegister(session, 38, 0);

    uint16_t value = 0;
    if (ReadRegister(session, 33, &value) == 0) s.maxHeight = value;
    if (ReadRegister(session, 34, &value) == 0) s.maxWidth = value;
    s.fixed255 = 255;
    // Every kept setting goes through its own write handler again, in this order.
    using Field = uint16_t ChannelSettings::*;
    static constexpr std::pair<unsigned, Field> kResent[] = {
        {1, &ChannelSettings::ctl1Value},   {7, &ChannelSettings::ctl7Value},   {5, &ChannelSettings::ctl5Value},
        {6, &ChannelSettings::ctl6Value},   {11, &ChannelSettings::ctl11Value}, {12, &ChannelSettings::ctl12Value},
        {17, &ChannelSettings::ctl17Value}, {14, &ChannelSettings::toneLevel},  {18, &ChannelSettings::flipRows},
        {23, &ChannelSettings::mirrorRows}, {24, &ChannelSettings::ctl24Value}, {29, &ChannelSettings::ctl29Value},
        {38, &ChannelSettings::ctl38Value}, {41, &ChannelSettings::ctl41Value}, {46, &ChannelSettings::ctl46Value},
    };
    for (const auto& [id, field] : kResent) WriteDeviceControl(session, id, s.*field, 0, nullptr);
    WriteRegister(session, 21, 0);
    WriteRegister(session, 46, 0);
    if (ReadRegister(session, 14, &value) == 0) s.reg14Value = value;
    RecomputeRegister37(session);

    WriteRegister(session, 53, s.ctl133Value);
    WriteRegister(session, 54, s.ctl132Value);
    return CAM_OK;
}

}  // namespace camlink
