#include "settings/StationSettings.h"

#include "platform/RegistryHive.h"
#include "settings/PasswordProtection.h"

#include <algorithm>
#include <array>
#include <variant>

namespace pictavo {
namespace {

using Self = StationSettings;
using Member = std::variant<std::string Self::*, int Self::*, uint8_t Self::*, int8_t Self::*>;
using Limit = int (*)(int value, ScreenSize screen);

constexpr char kKey[] = "Software\\Pictavo";
constexpr size_t kLongestText = 254;  // the value buffer is 255 bytes with its zero

// A default is a number, a text, or (for the live values of site defaults) another value as it
// was loaded a few rows earlier.
using Default = std::variant<int, const char*, int Self::*>;

enum class Read { Yes, No };

struct Setting {
    const char* name;
    Member member;
    Default fallback;
    Limit limit = nullptr;
    Read read = Read::Yes;
};

int Above(int value, int low, int high, int belowValue, int aboveValue) {
    return value < low ? belowValue : value > high ? aboveValue : value;
}
// A window edge against the screen's extent; with no screen to measure (extent 0 or less) only
// the lower limit holds.
int OnScreen(int value, int extent, int belowValue, int aboveValue) {
    if (extent <= 0) return value < 0 ? belowValue : value;
    return Above(value, 0, extent, belowValue, aboveValue);
}
// Levels that the window and the pages step through, and the gains sums are made of: out of
// range becomes the nearest end of the range, so that no later step or sum can overflow.
int FlashLevel(int value, ScreenSize) { return std::clamp(value, 1, 26); }
int ColourLevel(int value, ScreenSize) { return std::clamp(value, 0, 4); }
int ColourOffset(int value, ScreenSize) { return std::clamp(value, -50, 50); }
// A held gain is at most what the camera's 16-bit parameter carries.
int HeldGain(int value, ScreenSize) { return std::clamp(value, -65535, 65535); }
int Within(int value, int low, int high, int outside) {
    return value < low || value > high ? outside : value;
}

// Every value, in the order it is read: registry name, member, default, load limit.
const std::array kSettings = {
    Setting{"JPG File Name", &Self::jpgFileName, "C:\\Tresno USB.JPG"},
    Setting{"Path", &Self::path, "C:\\"},
    Setting{"PassWord", &Self::password, "None"},
    Setting{"Zoom Position", &Self::zoomPosition, 0},
    Setting{"AutoFocus", &Self::autoFocus, 1},
    Setting{"DefaultSharpness", &Self::defaultSharpness, 10},
    Setting{"DefaultFlashSharpness", &Self::defaultFlashSharpness, 7},
    Setting{"DefaultRedPreviewOffset", &Self::defaultRedPreviewOffset, 0, ColourOffset},
    Setting{"DefaultBluePreviewOffset", &Self::defaultBluePreviewOffset, 0, ColourOffset},
    Setting{"DefaultRedFlashOffset", &Self::defaultRedFlashOffset, 0, ColourOffset},
    Setting{"DefaultBlueFlashOffset", &Self::defaultBlueFlashOffset, 0, ColourOffset},
    Setting{"DefaultChromaPreviewLevel", &Self::defaultChromaPreviewLevel, 4, ColourLevel},
    Setting{"DefaultChromaFlashLevel", &Self::defaultChromaFlashLevel, 2, ColourLevel},
    Setting{"FlashSharpness", &Self::flashSharpness, &Self::defaultFlashSharpness,
            [](int v, ScreenSize) { return Above(v, 6, 13, 6, 10); }},
    Setting{"DefaultFlashDelay", &Self::defaultFlashDelay, 500},
    Setting{"ChromaLevel", &Self::chromaLevel, &Self::defaultChromaPreviewLevel, ColourLevel},
    Setting{"FlashChromaLevel", &Self::flashChromaLevel, &Self::defaultChromaFlashLevel, ColourLevel},
    Setting{"Top", &Self::top, 0, [](int v, ScreenSize s) { return OnScreen(v, s.height, 2, s.height - 2); }},
    Setting{"Left", &Self::left, 0, [](int v, ScreenSize s) { return OnScreen(v, s.width, 0, s.width - 10); }},
    Setting{"FlashIrisLevel", &Self::flashIrisLevel, 17, FlashLevel},
    Setting{"PreviewCapture", &Self::previewCapture, 1, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"FlashCapture", &Self::flashCapture, 0, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"Sharpness", &Self::sharpness, &Self::defaultSharpness,
            [](int v, ScreenSize) { return Above(v, 6, 15, 6, 10); }},
    Setting{"RedPreviewOffset", &Self::redPreviewOffset, &Self::defaultRedPreviewOffset, ColourOffset},
    Setting{"RedFlashOffset", &Self::redFlashOffset, &Self::defaultRedFlashOffset, ColourOffset},
    Setting{"BluePreviewOffset", &Self::bluePreviewOffset, &Self::defaultBluePreviewOffset, ColourOffset},
    Setting{"BlueFlashOffset", &Self::blueFlashOffset, &Self::defaultBlueFlashOffset, ColourOffset},
    Setting{"Brightness", &Self::brightness, 124},
    Setting{"Contrast", &Self::contrast, 64},
    Setting{"Aperature", &Self::aperture, 3, [](int v, ScreenSize) { return Within(v, 0, 4, 3); }},
    Setting{"PTZSpeed", &Self::ptzSpeed, 1},
    Setting{"CompressionLevel", &Self::compressionLevel, 75},
    Setting{"CropSelect", &Self::cropSelect, 0},
    Setting{"ReductionSelect", &Self::reductionSelect, 0},
    Setting{"LiveCapture", &Self::liveCapture, 1, [](int v, ScreenSize) { return Within(v, 0, 2, 1); }},
    Setting{"ZoomAutoPosition", &Self::zoomAutoPosition, 0},
    Setting{"AutoPositionEnabled", &Self::autoPositionEnabled, 0},
    Setting{"CalibrationError", &Self::calibrationError, 60},
    Setting{"Pan Reverse", &Self::panReverse, 0},
    Setting{"Tilt Reverse", &Self::tiltReverse, 0},
    Setting{"XCenterOffset", &Self::xCenterOffset, 0},
    Setting{"YCenterOffset", &Self::yCenterOffset, 0},
    Setting{"Lock Zoom", &Self::lockZoom, 0},
    Setting{"Lock Iris", &Self::lockIris, 0},
    Setting{"Auto White", &Self::autoWhite, 0},
    Setting{"Red Lock Gain", &Self::redLockGain, 0, HeldGain},
    Setting{"Blue Lock Gain", &Self::blueLockGain, 0, HeldGain},
    Setting{"Flash Color Correction", &Self::flashColorCorrection, 1},
    Setting{"RedFlashCorrection", &Self::redFlashCorrection, 0},
    Setting{"BlueFlashCorrection", &Self::blueFlashCorrection, 0},
    Setting{"RedLiveCorrection", &Self::redLiveCorrection, 0},
    Setting{"BlueLiveCorrection", &Self::blueLiveCorrection, 0},
    Setting{"ColorCorrectionLock", &Self::colorCorrectionLock, 0},
    Setting{"Capture Type", &Self::captureType, 0, [](int v, ScreenSize) { return Within(v, 0, 2, 0); }},
    Setting{"Compression Factor", &Self::compressionFactor, 10},
    Setting{"Save File Type", &Self::saveFileType, 1},
    Setting{"Horizontal_DPI", &Self::horizontalDpi, 96},
    Setting{"Vertical_DPI", &Self::verticalDpi, 96},
    Setting{"RotationAngle", &Self::rotationAngle, 0},
    Setting{"Flash_Start", &Self::flashStart, 600},
    Setting{"Flash_End", &Self::flashEnd, 700},
    Setting{"Frame_Delay", &Self::frameDelay, 4},
    // Below the smallest crop the main window's controls would overlap: it loads as that.
    Setting{"CropWidth", &Self::cropWidth, 540,
            [](int v, ScreenSize) { return Above(v, kSmallestCropWidth, 540, kSmallestCropWidth, 540); }},
    Setting{"CropHeight", &Self::cropHeight, 720,
            [](int v, ScreenSize) { return Above(v, kSmallestCropHeight, 720, kSmallestCropHeight, 720); }},
    Setting{"FlashDelay", &Self::flashDelay, 500, nullptr, Read::No},
    Setting{"FramingGuide", &Self::framingGuide, 1, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"FollowFace", &Self::followFace, 0, [](int v, ScreenSize) { return Within(v, 0, 1, 0); }},
    Setting{"FramingCentreTolerance", &Self::framingCentreTolerance, 5,
            [](int v, ScreenSize) { return Within(v, 0, 50, 5); }},
    Setting{"FramingEyeLineMin", &Self::framingEyeLineMin, 50, [](int v, ScreenSize) { return Within(v, 0, 100, 50); }},
    Setting{"FramingEyeLineMax", &Self::framingEyeLineMax, 70, [](int v, ScreenSize) { return Within(v, 0, 100, 70); }},
    Setting{"FramingEyeDistanceMin", &Self::framingEyeDistanceMin, 20,
            [](int v, ScreenSize) { return Within(v, 1, 100, 20); }},
    Setting{"FramingEyeDistanceMax", &Self::framingEyeDistanceMax, 30,
            [](int v, ScreenSize) { return Within(v, 1, 100, 30); }},
    Setting{"FramingMaxRoll", &Self::framingMaxRoll, 8, [](int v, ScreenSize) { return Within(v, 0, 45, 8); }},
};

// What a save writes, in this order; every entry has its row above.
const std::array<Member, 60> kSaveOrder = {
    &Self::zoomPosition,        &Self::cropWidth,           &Self::cropHeight,
    &Self::autoFocus,           &Self::flashIrisLevel,      &Self::top,
    &Self::left,                &Self::flashDelay,          &Self::previewCapture,
    &Self::flashCapture,        &Self::sharpness,           &Self::redPreviewOffset,
    &Self::redFlashOffset,      &Self::bluePreviewOffset,   &Self::blueFlashOffset,
    &Self::chromaLevel,         &Self::flashChromaLevel,    &Self::brightness,
    &Self::contrast,            &Self::aperture,            &Self::ptzSpeed,
    &Self::compressionLevel,    &Self::cropSelect,          &Self::password,
    &Self::liveCapture,         &Self::autoPositionEnabled, &Self::panReverse,
    &Self::tiltReverse,         &Self::xCenterOffset,       &Self::yCenterOffset,
    &Self::lockZoom,            &Self::lockIris,            &Self::rotationAngle,
    &Self::autoWhite,           &Self::redLockGain,         &Self::blueLockGain,
    &Self::defaultRedPreviewOffset, &Self::flashColorCorrection, &Self::redFlashCorrection,
    &Self::blueFlashCorrection, &Self::redLiveCorrection,   &Self::blueLiveCorrection,
    &Self::colorCorrectionLock, &Self::captureType,         &Self::compressionFactor,
    &Self::path,                &Self::flashStart,          &Self::flashEnd,
    &Self::frameDelay,          &Self::saveFileType,        &Self::flashSharpness,
    &Self::reductionSelect,     &Self::framingGuide,        &Self::followFace,
    &Self::framingCentreTolerance, &Self::framingEyeLineMin, &Self::framingEyeLineMax,
    &Self::framingEyeDistanceMin, &Self::framingEyeDistanceMax, &Self::framingMaxRoll,
};

const Setting& RowOf(const Member& member) {
    return *std::find_if(kSettings.begin(), kSettings.end(),
                         [&](const Setting& row) { return row.member == member; });
}

// The value of a number member as the store holds it (an 8-bit member as its signed or unsigned
// value) and back; 8-bit members take only the lowest byte.
template <class Number>
int Get(const Self& self, Number Self::*member) {
    return static_cast<int>(self.*member);
}
template <class Number>
void Set(Self& self, Number Self::*member, uint32_t stored) {
    self.*member = static_cast<Number>(stored);
}

int DefaultNumber(const Self& self, const Default& fallback) {
    if (const auto* from = std::get_if<int Self::*>(&fallback)) return self.**from;
    return std::get<int>(fallback);
}

}  // namespace

StationSettings::StationSettings() {
    for (const Setting& row : kSettings) {
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    this->*member = std::get<const char*>(row.fallback);
                } else {
                    Set(*this, member, static_cast<uint32_t>(DefaultNumber(*this, row.fallback)));
                }
            },
            row.member);
    }
}

StationSettings LoadSettings(RegistryHive& hive, ScreenSize screen) {
    StationSettings settings;
    const auto key = hive.CreateKey(kKey);
    for (const Setting& row : kSettings) {
        if (row.read == Read::No) continue;
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    auto stored = key ? key->QueryString(row.name) : std::nullopt;
                    if (stored && stored->size() <= kLongestText) {
                        settings.*member = std::move(*stored);
                        return;
                    }
                    const char* fallback = std::get<const char*>(row.fallback);
                    settings.*member = fallback;
                    if (key) key->SetString(row.name, fallback);
                } else {
                    if (const auto stored = key ? key->QueryDword(row.name) : std::nullopt) {
                        Set(settings, member, *stored);
                    } else {
                        const auto fallback = static_cast<uint32_t>(DefaultNumber(settings, row.fallback));
                        Set(settings, member, fallback);
                        if (key) key->SetDword(row.name, fallback);
                    }
                    // The limit holds for a default too: one taken from a site default (Sharpness
                    // from DefaultSharpness) can be out of range. The store keeps what was written.
                    if (row.limit != nullptr)
                        Set(settings, member, static_cast<uint32_t>(row.limit(Get(settings, member), screen)));
                }
            },
            row.member);
    }
    return settings;
}

void SaveSettings(RegistryHive& hive, StationSettings& settings, ScreenPoint windowTopLeft) {
    settings.top = windowTopLeft.y;
    settings.left = windowTopLeft.x;
    const auto key = hive.CreateKey(kKey);
    if (!key) return;
    for (const Member& saved : kSaveOrder) {
        const char* name = RowOf(saved).name;
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    if (member != &Self::password) {
                        key->SetString(name, settings.*member);
                    } else if (const auto protectedForm = PasswordForStore(settings.password)) {
                        settings.password = *protectedForm;
                        key->SetString(name, settings.password);
                    }
                } else {
                    key->SetDword(name, static_cast<uint32_t>(Get(settings, member)));
                }
            },
            saved);
    }
}

}  // namespace pictavo
