/*
 * Loads the settings from the registry into the members of CSettingsModel, writes them back at
 * close and sends the flash timing to the camera. Tables that pair value names with member
 * pointers drive both directions: LoadSettings walks kTexts and then kNumbers, SaveSettings walks
 * kSaved. The order of kNumbers matters, because a default may be copied from a member that an
 * earlier row has loaded, and hooks run after certain rows. Loading also writes missing values to
 * the store with their defaults, while range limits change only the member.
 */
#include "settings/SettingsModel.h"

#include "camera/CameraApi.h"
#include "camera/CameraCommands.h"
#include "platform/Clock.h"
#include "platform/RegistryHive.h"
#include "settings/PasswordProtection.h"

#include <array>
#include <variant>

namespace pictavo {
namespace {

using Self = CSettingsModel;
using Member = std::variant<int Self::*, uint8_t Self::*, int8_t Self::*>;
using Limit = int (*)(int value, ScreenSize screen);

constexpr char kKey[] = "Software\\Pictavo";
constexpr size_t kLongestText = 254;  // the value buffer is 255 bytes with its zero

// A default is a constant or, for the live values of site defaults, another member as loaded.
struct Default {
    int constant = 0;
    // When set, it wins over the constant. The row it points to must come earlier in kNumbers, or
    // the default is taken before that member is loaded.
    int Self::*from = nullptr;
};

// One row of the load table. Without a limit, a stored number is taken as it is, apart from the
// cut to an 8-bit member's size.
struct NumberValue {
    const char* name;
    Member member;
    Default fallback;
    Limit limit = nullptr;
};

// The replacement need not be the nearest limit. Sharpness uses 6, 15, 6, 10: a stored 3 becomes 6
// and 15 stays, but 20 becomes 10.
int Above(int value, int low, int high, int belowValue, int aboveValue) {
    return value < low ? belowValue : value > high ? aboveValue : value;
}
// A window edge against the screen's extent; with no screen to measure (extent 0 or less) only
// the lower limit holds.
int OnScreen(int value, int extent, int belowValue, int aboveValue) {
    if (extent <= 0) return value < 0 ? belowValue : value;
    // For Top on a screen 1080 high, 1200 becomes 1078 and -5 becomes 2, while 0 and 1080 stay as
    // they are.
    return Above(value, 0, extent, belowValue, aboveValue);
}
// One replacement serves both sides: for Aperature, with 0 to 4 allowed, -1 and 5 both become 3.
int Within(int value, int low, int high, int outside) {
    return value < low || value > high ? outside : value;
}

// Load order of the numbers; text values come first.
const std::array kNumbers = {
    NumberValue{"Zoom Position", &Self::ZoomPosition, {0}},
    NumberValue{"AutoFocus", &Self::AutoFocus, {1}},
    NumberValue{"DefaultSharpness", &Self::DefaultSharpness, {10}},
    NumberValue{"DefaultFlashSharpness", &Self::DefaultFlashSharpness, {7}},
    NumberValue{"DefaultRedPreviewOffset", &Self::DefaultRedPreviewOffset, {0}},
    NumberValue{"DefaultBluePreviewOffset", &Self::DefaultBluePreviewOffset, {0}},
    NumberValue{"DefaultRedFlashOffset", &Self::DefaultRedFlashOffset, {0}},
    NumberValue{"DefaultBlueFlashOffset", &Self::DefaultBlueFlashOffset, {0}},
    NumberValue{"DefaultChromaPreviewLevel", &Self::DefaultChromaPreviewLevel, {4}},
    NumberValue{"DefaultChromaFlashLevel", &Self::DefaultChromaFlashLevel, {2}},
    NumberValue{"FlashSharpness", &Self::FlashSharpness, {0, &Self::DefaultFlashSharpness},
                [](int v, ScreenSize) { return Above(v, 6, 13, 6, 10); }},
    NumberValue{"DefaultFlashDelay", &Self::DefaultFlashDelay, {500}},
    NumberValue{"ChromaLevel", &Self::ChromaLevel, {0, &Self::DefaultChromaPreviewLevel}},
    NumberValue{"FlashChromaLevel", &Self::FlashChromaLevel, {0, &Self::DefaultChromaFlashLevel}},
    NumberValue{"Top", &Self::Top, {0},
                [](int v, ScreenSize s) { return OnScreen(v, s.height, 2, s.height - 2); }},
    NumberValue{"Left", &Self::Left, {0},
                [](int v, ScreenSize s) { return OnScreen(v, s.width, 0, s.width - 10); }},
    NumberValue{"FlashIrisLevel", &Self::FlashIrisLevel, {17}},
    NumberValue{"PreviewCapture", &Self::PreviewCapture, {1},
                [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    NumberValue{"FlashCapture", &Self::FlashCapture, {0},
                [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    NumberValue{"Sharpness", &Self::Sharpness, {0, &Self::DefaultSharpness},
                [](int v, ScreenSize) { return Above(v, 6, 15, 6, 10); }},
    NumberValue{"RedPreviewOffset", &Self::RedPreviewOffset, {0, &Self::DefaultRedPreviewOffset}},
    NumberValue{"RedFlashOffset", &Self::RedFlashOffset, {0, &Self::DefaultRedFlashOffset}},
    NumberValue{"BluePreviewOffset", &Self::BluePreviewOffset, {0, &Self::DefaultBluePreviewOffset}},
    NumberValue{"BlueFlashOffset", &Self::BlueFlashOffset, {0, &Self::DefaultBlueFlashOffset}},
    NumberValue{"Brightness", &Self::Brightness, {124}},
    NumberValue{"Contrast", &Self::Contrast, {64}},
    NumberValue{"Aperature", &Self::Aperature, {3},
                [](int v, ScreenSize) { return Within(v, 0, 4, 3); }},
    NumberValue{"PTZSpeed", &Self::PTZSpeed, {1}},
    NumberValue{"CompressionLevel", &Self::CompressionLevel, {75}},
    NumberValue{"CropSelect", &Self::CropSelect, {0}},
    NumberValue{"ReductionSelect", &Self::ReductionSelect, {0}},
    NumberValue{"LiveCapture", &Self::LiveCapture, {1},
                [](int v, ScreenSize) { return Within(v, 0, 2, 1); }},
    NumberValue{"ZoomAutoPosition", &Self::ZoomAutoPosition, {0}},
    NumberValue{"AutoPositionEnabled", &Self::AutoPositionEnabled, {0}},
    NumberValue{"CalibrationError", &Self::CalibrationError, {60}},
    NumberValue{"Pan Reverse", &Self::PanReverse, {0}},
    NumberValue{"Tilt Reverse", &Self::TiltReverse, {0}},
    NumberValue{"XCenterOffset", &Self::XCenterOffset, {0}},
    NumberValue{"YCenterOffset", &Self::YCenterOffset, {0}},
    NumberValue{"Lock Zoom", &Self::LockZoom, {0}},
    NumberValue{"Lock Iris", &Self::LockIris, {0}},
    NumberValue{"Auto White", &Self::AutoWhite, {0}},
    NumberValue{"Red Lock Gain", &Self::RedLockGain, {0}},
    NumberValue{"Blue Lock Gain", &Self::BlueLockGain, {0}},
    NumberValue{"Flash Color Correction", &Self::FlashColorCorrection, {1}},
    NumberValue{"RedFlashCorrection", &Self::RedFlashCorrection, {0}},
    NumberValue{"BlueFlashCorrection", &Self::BlueFlashCorrection, {0}},
    NumberValue{"RedLiveCorrection", &Self::RedLiveCorrection, {0}},
    NumberValue{"BlueLiveCorrection", &Self::BlueLiveCorrection, {0}},
    NumberValue{"ColorCorrectionLock", &Self::ColorCorrectionLock, {0}},
    NumberValue{"Capture Type", &Self::CaptureType, {0},
                [](int v, ScreenSize) { return Within(v, 0, 2, 0); }},
    NumberValue{"Compression Factor", &Self::CompressionFactor, {10}},
    NumberValue{"Save File Type", &Self::SaveFileType, {1}},
    NumberValue{"Horizontal_DPI", &Self::Horizontal_DPI, {96}},
    NumberValue{"Vertical_DPI", &Self::Vertical_DPI, {96}},
    NumberValue{"RotationAngle", &Self::RotationAngle, {0}},
    NumberValue{"Flash_Start", &Self::Flash_Start, {600}},
    NumberValue{"Flash_End", &Self::Flash_End, {700}},
    NumberValue{"Frame_Delay", &Self::Frame_Delay, {4}},
    // A size of 0 or below would leave no picture to show or crop: it loads as the default.
    NumberValue{"CropWidth", &Self::CropWidth, {540},
                [](int v, ScreenSize) { return Above(v, 1, 540, 540, 540); }},
    NumberValue{"CropHeight", &Self::CropHeight, {720},
                [](int v, ScreenSize) { return Above(v, 1, 720, 720, 720); }},
};

// Written at close, in this order.
struct SavedValue {
    const char* name;
    // Unlike Member this can also point to a text, so numbers and texts share one ordered list.
    std::variant<int Self::*, uint8_t Self::*, int8_t Self::*, std::string Self::*> member;
};

// Shorter than the load tables: values such as DefaultSharpness, CalibrationError and
// Horizontal_DPI are loaded but not written at close. A new setting that must outlast a restart
// needs a row both here and in a load table.
const std::array kSaved = {
    SavedValue{"Zoom Position", &Self::ZoomPosition},
    SavedValue{"CropWidth", &Self::CropWidth},
    SavedValue{"CropHeight", &Self::CropHeight},
    SavedValue{"AutoFocus", &Self::AutoFocus},
    SavedValue{"FlashIrisLevel", &Self::FlashIrisLevel},
    SavedValue{"Top", &Self::Top},
    SavedValue{"Left", &Self::Left},
    SavedValue{"FlashDelay", &Self::FlashDelay},
    SavedValue{"PreviewCapture", &Self::PreviewCapture},
    SavedValue{"FlashCapture", &Self::FlashCapture},
    SavedValue{"Sharpness", &Self::Sharpness},
    SavedValue{"RedPreviewOffset", &Self::RedPreviewOffset},
    SavedValue{"RedFlashOffset", &Self::RedFlashOffset},
    SavedValue{"BluePreviewOffset", &Self::BluePreviewOffset},
    SavedValue{"BlueFlashOffset", &Self::BlueFlashOffset},
    SavedValue{"ChromaLevel", &Self::ChromaLevel},
    SavedValue{"FlashChromaLevel", &Self::FlashChromaLevel},
    SavedValue{"Brightness", &Self::Brightness},
    SavedValue{"Contrast", &Self::Contrast},
    SavedValue{"Aperature", &Self::Aperature},
    SavedValue{"PTZSpeed", &Self::PTZSpeed},
    SavedValue{"CompressionLevel", &Self::CompressionLevel},
    SavedValue{"CropSelect", &Self::CropSelect},
    SavedValue{"PassWord", &Self::PassWord},
    SavedValue{"LiveCapture", &Self::LiveCapture},
    SavedValue{"AutoPositionEnabled", &Self::AutoPositionEnabled},
    SavedValue{"Pan Reverse", &Self::PanReverse},
    SavedValue{"Tilt Reverse", &Self::TiltReverse},
    SavedValue{"XCenterOffset", &Self::XCenterOffset},
    SavedValue{"YCenterOffset", &Self::YCenterOffset},
    SavedValue{"Lock Zoom", &Self::LockZoom},
    SavedValue{"Lock Iris", &Self::LockIris},
    SavedValue{"RotationAngle", &Self::RotationAngle},
    SavedValue{"Auto White", &Self::AutoWhite},
    SavedValue{"Red Lock Gain", &Self::RedLockGain},
    SavedValue{"Blue Lock Gain", &Self::BlueLockGain},
    SavedValue{"DefaultRedPreviewOffset", &Self::DefaultRedPreviewOffset},
    SavedValue{"Flash Color Correction", &Self::FlashColorCorrection},
    SavedValue{"RedFlashCorrection", &Self::RedFlashCorrection},
    SavedValue{"BlueFlashCorrection", &Self::BlueFlashCorrection},
    SavedValue{"RedLiveCorrection", &Self::RedLiveCorrection},
    SavedValue{"BlueLiveCorrection", &Self::BlueLiveCorrection},
    SavedValue{"ColorCorrectionLock", &Self::ColorCorrectionLock},
    SavedValue{"Capture Type", &Self::CaptureType},
    SavedValue{"Compression Factor", &Self::CompressionFactor},
    SavedValue{"Path", &Self::Path},
    SavedValue{"Flash_Start", &Self::Flash_Start},
    SavedValue{"Flash_End", &Self::Flash_End},
    SavedValue{"Frame_Delay", &Self::Frame_Delay},
    SavedValue{"Save File Type", &Self::SaveFileType},
    SavedValue{"FlashSharpness", &Self::FlashSharpness},
    SavedValue{"ReductionSelect", &Self::ReductionSelect},
};

struct TextValue {
    const char* name;
    std::string Self::*member;
    // Used when the store has no such text or one that is too long.
    const char* fallback;
};

// The "None" fallback of PassWord is a text IsNoPassword accepts, so a fresh store starts without
// a password.
const std::array kTexts = {
    TextValue{"JPG File Name", &Self::JPGFileName, "C:\\Tresno USB.JPG"},
    TextValue{"Path", &Self::Path, "C:\\"},
    TextValue{"PassWord", &Self::PassWord, "None"},
};

// Stores a 4-byte value into a member; 8-bit members take only the lowest byte.
void Assign(Self& self, const Member& member, uint32_t stored) {
    // The lambda is compiled once per pointer type, so the cast below always matches the member's
    // own type.
    std::visit(
        [&](auto pointer) {
            using Target = std::remove_reference_t<decltype(self.*pointer)>;
            // For example, 300 (0x12C) becomes 44 in a uint8_t member, and 0xFFFFFFFE becomes -2
            // in an int8_t one.
            self.*pointer = static_cast<Target>(stored);
        },
        member);
}

// Widens to int with the sign kept, so a limit sees -2 from an int8_t member and not 254.
int Read(const Self& self, const Member& member) {
    return std::visit([&](auto pointer) { return static_cast<int>(self.*pointer); }, member);
}

}  // namespace

// Reads nothing yet; the stored values arrive with LoadSettings.
CSettingsModel::CSettingsModel(RegistryHive& hive) : hive_(hive) {}

// Fills the members from the store, or from defaults where it has no value. The screen matters
// only to the limits of Top and Left.
void CSettingsModel::LoadSettings(ScreenSize screen) {
    // May be empty. Each use below checks for that, and loading then goes on with defaults and
    // writes nothing.
    const auto key = hive_.CreateKey(kKey);

    for (const auto& text : kTexts) {
        auto stored = key ? key->QueryString(text.name) : std::nullopt;
        // A text of 254 bytes is kept; one of 255 counts as missing.
        if (stored && stored->size() <= kLongestText) {
            this->*text.member = std::move(*stored);
            continue;
        }
        this->*text.member = text.fallback;
        // This also replaces a stored text that was too long.
        if (key) key->SetString(text.name, text.fallback);
    }

    // Strictly in table order: each row is loaded and limited before the next, so a later row can
    // take its default from it.
    for (const auto& number : kNumbers) {
        const std::string_view name = number.name;
        // Tests whether a value exists, not what it is: a stored 0 is kept and does not bring in
        // the default.
        if (const auto stored = key ? key->QueryDword(name) : std::nullopt) {
            Assign(*this, number.member, *stored);
        } else {
            // With DefaultSharpness loaded as 20 and no stored Sharpness, the fallback is 20, not
            // the 10 in the table row of DefaultSharpness.
            const int fallback = number.fallback.from != nullptr ? this->*number.fallback.from
                                                                 : number.fallback.constant;
            Assign(*this, number.member, static_cast<uint32_t>(fallback));
            // Happens before the limit: in that example the store receives 20, while the limit
            // below turns the member into 10.
            if (key) key->SetDword(name, static_cast<uint32_t>(fallback));
        }
        // The limit holds for a default too: one taken from a site default (Sharpness from
        // DefaultSharpness) can be out of range. The store keeps what was written.
        if (number.limit != nullptr) {
            // A negative result survives the trip through uint32_t, since Assign converts it back
            // to the member's type.
            Assign(*this, number.member,
                   static_cast<uint32_t>(number.limit(Read(*this, number.member), screen)));
        }
        // Runs in the middle of the load: rows above FlashCapture are done, but later ones such as
        // Sharpness and Brightness still hold their earlier values. The match is by name, so
        // renaming the table row would stop the call.
        if (name == "FlashCapture") OnFlashCaptureLoaded();
        // Flash_Start and Flash_End stand just before Frame_Delay in the table, so the three
        // timing values are loaded by now.
        if (name == "Frame_Delay") OnFlashTimingLoaded();
    }
    // CropWidth and CropHeight are the last rows; by now they lie within 1 to 540 and 1 to 720.
    OnCropSizeLoaded();
}

// Writes the rows of kSaved. The window position comes from the caller and goes into the members
// first, because the Top and Left rows are read from there.
void CSettingsModel::SaveSettings(ScreenPoint windowTopLeft) {
    Top = windowTopLeft.y;
    Left = windowTopLeft.x;
    const auto key = hive_.CreateKey(kKey);
    // Without a key nothing is written and the caller is not told; Top and Left have changed all
    // the same.
    if (!key) return;
    for (const auto& saved : kSaved) {
        // get_if returns a pointer to the stored member pointer, or null for a number; hence the
        // double star below.
        if (const auto* text = std::get_if<std::string Self::*>(&saved.member)) {
            // Compares member pointers, so the password is recognised whatever its value name is.
            if (*text != &Self::PassWord) {
                key->SetString(saved.name, this->**text);
            } else if (const auto protectedForm = PasswordForStore(PassWord)) {
                // The member takes the protected form too. The next save then finds it protected
                // and writes it unchanged instead of hashing again.
                PassWord = *protectedForm;
                key->SetString(saved.name, PassWord);
            }
            continue;
        }
        std::visit(
            [&](auto pointer) {
                // The visitor has to compile for the text alternative as well, and this leaves out
                // the number cast there. At run time texts never get this far, because of the
                // continue above.
                if constexpr (!std::is_same_v<decltype(pointer), std::string Self::*>) {
                    // An int8_t of -2 is stored as 0xFFFFFFFE, and Assign gets -2 back from the
                    // lowest byte at the next load.
                    key->SetDword(saved.name, static_cast<uint32_t>(static_cast<int>(this->*pointer)));
                }
            },
            saved.member);
    }
}

// Sends the three timing values as they stand in the members, so settings must be loaded first.
// The caller is held up by the waits, 10 + 10 + 100 = 120 ms in all.
void CSettingsModel::SendFlashTiming(CameraApi& camera, Clock& clock) const {
    const struct {
        int parameter;
        // The pause between setting the parameter and sending its command.
        uint32_t waitMs;
        int command;
    } steps[] = {{Flash_Start, 10, CMD_FLASH_START},
                 {Flash_End, 10, CMD_FLASH_END},
                 {Frame_Delay, 100, CMD_FRAME_DELAY}};
    for (const auto& step : steps) {
        // The three values share this one control, so each command has to go out before the next
        // value replaces its parameter.
        camera.SetControlValue(CTRL_PARAMETER, step.parameter, 4);
        clock.Sleep(step.waitMs);
        // The command tells which of the three settings the parameter just sent is meant for.
        camera.SetControlValue(CTRL_COMMAND, step.command, 4);
    }
}

}  // namespace pictavo
