/*
 * Loads and saves the station's settings from one table, whose rows tie a registry name to a
 * member, a default, a save position and an optional load limit. The constructor and LoadSettings
 * walk the table from top to bottom, and a row may take its default from a member set by an
 * earlier row, so row order matters. SaveSettings walks the same rows sorted by save position,
 * leaving out those marked as not saved. The type of the member a row points at decides between
 * text and number access to the store. Limits run only on loading, so values changed in memory
 * later are saved as they stand.
 */
#include "settings/StationSettings.h"

#include "platform/RegistryHive.h"
#include "settings/PasswordProtection.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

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

// No marks a row that loading passes over: its member keeps the constructor's default until other
// code sets it, and saving still writes it.
enum class Read { Yes, No };

// Where a value comes in the order a save writes (the order in which a file that has lost the
// station's values gets them back), or that a save leaves it as the file has it.
struct Saved {
    // Must differ between saved rows, since the sort that uses it doesn't keep equal entries in
    // table order.
    int at;
};
// Zero is reserved for this mark, so save positions start at 1. A row with it reaches the store
// only when loading finds its value missing and writes the default, so a change made to its member
// in memory is not kept.
constexpr Saved kNotSaved{0};

// A new setting needs a member in StationSettings and a row here; the constructor, loading and
// saving then pick it up without further code.
struct Setting {
    const char* name;
    Member member;
    // Has to suit the member: a text member needs a text, a number member an int or another int
    // member. The visitors fetch it with std::get, which throws std::bad_variant_access on a
    // mismatch.
    Default fallback;
    Saved save;
    // Null accepts any number. Only number rows have their limit applied; the text branch of
    // loading never looks at it.
    Limit limit = nullptr;
    Read read = Read::Yes;
};

// Both ends of the range are allowed, and each side has its own replacement, which need not be the
// nearest end. With Sharpness (6 to 15, replacements 6 and 10), 3 becomes 6, 15 stays, and 20
// becomes 10.
int Above(int value, int low, int high, int belowValue, int aboveValue) {
    return value < low ? belowValue : value > high ? aboveValue : value;
}
// A window edge against the screen's extent; with no screen to measure (extent 0 or less) only
// the lower limit holds.
int OnScreen(int value, int extent, int belowValue, int aboveValue) {
    // Without this test an unknown height of 0 would turn a stored Top of 300 into 0 - 2 = -2,
    // above the screen. With a height of 768, 300 stays and 800 becomes 766.
    if (extent <= 0) return value < 0 ? belowValue : value;
    return Above(value, 0, extent, belowValue, aboveValue);
}
// Levels that the window and the pages step through, and the gains sums are made of: out of
// range becomes the nearest end of the range, so that no later step or sum can overflow.
int FlashLevel(int value, ScreenSize) { return std::clamp(value, 1, 26); }
// Used for the site defaults as well as the live levels. As the site default's row comes first, it
// is already limited when a missing live level copies it: a stored DefaultChromaPreviewLevel of 9
// loads as 4, and a missing ChromaLevel then takes and stores 4.
int ColourLevel(int value, ScreenSize) { return std::clamp(value, 0, 4); }
int ColourOffset(int value, ScreenSize) { return std::clamp(value, -50, 50); }
// A held gain is at most what the camera's 16-bit parameter carries.
int HeldGain(int value, ScreenSize) { return std::clamp(value, -65535, 65535); }
// For choices and tolerances where the nearest end would be no better guess than a fixed value: an
// Aperature of 7 loads as 3, not as the upper end 4.
int Within(int value, int low, int high, int outside) {
    return value < low || value > high ? outside : value;
}

// Every value, in the order it is read: registry name, member, default, place in a save's order,
// load limit.
const std::array kSettings = {
    Setting{"JPG File Name", &Self::jpgFileName, "C:\\Tresno USB.JPG", kNotSaved},
    Setting{"Path", &Self::path, "C:\\", Saved{46}},
    Setting{"PassWord", &Self::password, "None", Saved{24}},
    Setting{"Zoom Position", &Self::zoomPosition, 0, Saved{1}},
    Setting{"AutoFocus", &Self::autoFocus, 1, Saved{4}},
    Setting{"DefaultSharpness", &Self::defaultSharpness, 10, kNotSaved},
    Setting{"DefaultFlashSharpness", &Self::defaultFlashSharpness, 7, kNotSaved},
    Setting{"DefaultRedPreviewOffset", &Self::defaultRedPreviewOffset, 0, Saved{37}, ColourOffset},
    Setting{"DefaultBluePreviewOffset", &Self::defaultBluePreviewOffset, 0, kNotSaved, ColourOffset},
    Setting{"DefaultRedFlashOffset", &Self::defaultRedFlashOffset, 0, kNotSaved, ColourOffset},
    Setting{"DefaultBlueFlashOffset", &Self::defaultBlueFlashOffset, 0, kNotSaved, ColourOffset},
    Setting{"DefaultChromaPreviewLevel", &Self::defaultChromaPreviewLevel, 4, kNotSaved, ColourLevel},
    Setting{"DefaultChromaFlashLevel", &Self::defaultChromaFlashLevel, 2, kNotSaved, ColourLevel},
    Setting{"FlashSharpness", &Self::flashSharpness, &Self::defaultFlashSharpness, Saved{51},
            [](int v, ScreenSize) { return Above(v, 6, 13, 6, 10); }},
    Setting{"DefaultFlashDelay", &Self::defaultFlashDelay, 500, kNotSaved},
    Setting{"ChromaLevel", &Self::chromaLevel, &Self::defaultChromaPreviewLevel, Saved{16}, ColourLevel},
    Setting{"FlashChromaLevel", &Self::flashChromaLevel, &Self::defaultChromaFlashLevel, Saved{17}, ColourLevel},
    Setting{"Top", &Self::top, 0, Saved{6}, [](int v, ScreenSize s) { return OnScreen(v, s.height, 2, s.height - 2); }},
    Setting{"Left", &Self::left, 0, Saved{7},
            [](int v, ScreenSize s) { return OnScreen(v, s.width, 0, s.width - 10); }},
    Setting{"FlashIrisLevel", &Self::flashIrisLevel, 17, Saved{5}, FlashLevel},
    Setting{"PreviewCapture", &Self::previewCapture, 1, Saved{9}, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"FlashCapture", &Self::flashCapture, 0, Saved{10}, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"Sharpness", &Self::sharpness, &Self::defaultSharpness, Saved{11},
            [](int v, ScreenSize) { return Above(v, 6, 15, 6, 10); }},
    Setting{"RedPreviewOffset", &Self::redPreviewOffset, &Self::defaultRedPreviewOffset, Saved{12}, ColourOffset},
    Setting{"RedFlashOffset", &Self::redFlashOffset, &Self::defaultRedFlashOffset, Saved{13}, ColourOffset},
    Setting{"BluePreviewOffset", &Self::bluePreviewOffset, &Self::defaultBluePreviewOffset, Saved{14}, ColourOffset},
    Setting{"BlueFlashOffset", &Self::blueFlashOffset, &Self::defaultBlueFlashOffset, Saved{15}, ColourOffset},
    Setting{"Brightness", &Self::brightness, 124, Saved{18}},
    Setting{"Contrast", &Self::contrast, 64, Saved{19}},
    Setting{"Aperature", &Self::aperture, 3, Saved{20}, [](int v, ScreenSize) { return Within(v, 0, 4, 3); }},
    Setting{"PTZSpeed", &Self::ptzSpeed, 1, Saved{21}},
    Setting{"CompressionLevel", &Self::compressionLevel, 75, Saved{22}},
    Setting{"CropSelect", &Self::cropSelect, 0, Saved{23}},
    Setting{"ReductionSelect", &Self::reductionSelect, 0, Saved{52}},
    Setting{"LiveCapture", &Self::liveCapture, 1, Saved{25}, [](int v, ScreenSize) { return Within(v, 0, 2, 1); }},
    Setting{"ZoomAutoPosition", &Self::zoomAutoPosition, 0, kNotSaved},
    Setting{"AutoPositionEnabled", &Self::autoPositionEnabled, 0, Saved{26}},
    Setting{"CalibrationError", &Self::calibrationError, 60, kNotSaved},
    Setting{"Pan Reverse", &Self::panReverse, 0, Saved{27}},
    Setting{"Tilt Reverse", &Self::tiltReverse, 0, Saved{28}},
    Setting{"XCenterOffset", &Self::xCenterOffset, 0, Saved{29}},
    Setting{"YCenterOffset", &Self::yCenterOffset, 0, Saved{30}},
    Setting{"Lock Zoom", &Self::lockZoom, 0, Saved{31}},
    Setting{"Lock Iris", &Self::lockIris, 0, Saved{32}},
    Setting{"Auto White", &Self::autoWhite, 0, Saved{34}},
    Setting{"Red Lock Gain", &Self::redLockGain, 0, Saved{35}, HeldGain},
    Setting{"Blue Lock Gain", &Self::blueLockGain, 0, Saved{36}, HeldGain},
    Setting{"Flash Color Correction", &Self::flashColorCorrection, 1, Saved{38}},
    Setting{"RedFlashCorrection", &Self::redFlashCorrection, 0, Saved{39}},
    Setting{"BlueFlashCorrection", &Self::blueFlashCorrection, 0, Saved{40}},
    Setting{"RedLiveCorrection", &Self::redLiveCorrection, 0, Saved{41}},
    Setting{"BlueLiveCorrection", &Self::blueLiveCorrection, 0, Saved{42}},
    Setting{"ColorCorrectionLock", &Self::colorCorrectionLock, 0, Saved{43}},
    Setting{"Capture Type", &Self::captureType, 0, Saved{44}, [](int v, ScreenSize) { return Within(v, 0, 2, 0); }},
    Setting{"Compression Factor", &Self::compressionFactor, 10, Saved{45}},
    Setting{"Save File Type", &Self::saveFileType, 1, Saved{50}},
    Setting{"Horizontal_DPI", &Self::horizontalDpi, 96, kNotSaved},
    Setting{"Vertical_DPI", &Self::verticalDpi, 96, kNotSaved},
    Setting{"RotationAngle", &Self::rotationAngle, 0, Saved{33}},
    Setting{"Flash_Start", &Self::flashStart, 600, Saved{47}},
    Setting{"Flash_End", &Self::flashEnd, 700, Saved{48}},
    Setting{"Frame_Delay", &Self::frameDelay, 4, Saved{49}},
    // Below the smallest crop the main window's controls would overlap: it loads as that.
    Setting{"CropWidth", &Self::cropWidth, 540, Saved{2},
            [](int v, ScreenSize) { return Above(v, kSmallestCropWidth, 540, kSmallestCropWidth, 540); }},
    Setting{"CropHeight", &Self::cropHeight, 720, Saved{3},
            [](int v, ScreenSize) { return Above(v, kSmallestCropHeight, 720, kSmallestCropHeight, 720); }},
    Setting{"FlashDelay", &Self::flashDelay, 500, Saved{8}, nullptr, Read::No},
    Setting{"FramingGuide", &Self::framingGuide, 1, Saved{53}, [](int v, ScreenSize) { return Within(v, 0, 1, 1); }},
    Setting{"FollowFace", &Self::followFace, 0, Saved{54}, [](int v, ScreenSize) { return Within(v, 0, 1, 0); }},
    Setting{"FramingCentreTolerance", &Self::framingCentreTolerance, 5, Saved{55},
            [](int v, ScreenSize) { return Within(v, 0, 50, 5); }},
    Setting{"FramingEyeLineMin", &Self::framingEyeLineMin, 50, Saved{56},
            [](int v, ScreenSize) { return Within(v, 0, 100, 50); }},
    Setting{"FramingEyeLineMax", &Self::framingEyeLineMax, 70, Saved{57},
            [](int v, ScreenSize) { return Within(v, 0, 100, 70); }},
    Setting{"FramingEyeDistanceMin", &Self::framingEyeDistanceMin, 20, Saved{58},
            [](int v, ScreenSize) { return Within(v, 1, 100, 20); }},
    Setting{"FramingEyeDistanceMax", &Self::framingEyeDistanceMax, 30, Saved{59},
            [](int v, ScreenSize) { return Within(v, 1, 100, 30); }},
    Setting{"FramingMaxRoll", &Self::framingMaxRoll, 8, Saved{60},
            [](int v, ScreenSize) { return Within(v, 0, 45, 8); }},
};



// The rows a save writes, in their save order.
const std::vector<const Setting*>& SaveOrder() {
    // Built on the first save and kept from then on. The pointers stay valid because the table is
    // constant and lives as long as the program.
    static const std::vector<const Setting*> order = [] {
        std::vector<const Setting*> rows;
        for (const Setting& row : kSettings)
            if (row.save.at != kNotSaved.at) rows.push_back(&row);
        // The save order differs from the table's: CropWidth and CropHeight stand near the table's
        // end but are written second and third, right after Zoom Position.
        std::sort(rows.begin(), rows.end(), [](const Setting* a, const Setting* b) { return a->save.at < b->save.at; });
        return rows;
    }();
    return order;
}

// The value of a number member as the store holds it (an 8-bit member as its signed or unsigned
// value) and back; 8-bit members take only the lowest byte.
template <class Number>
int Get(const Self& self, Number Self::*member) {
    // Widening to int keeps the sign, so an int8_t of -5 is -5 here and goes to the store as the
    // DWORD 4294967291, which Set turns back into -5.
    return static_cast<int>(self.*member);
}
// The store holds unsigned DWORDs, so negative numbers come back through this cast: 4294967286
// becomes -10 in an int. For an int8_t a stored 200 becomes -56, and for a uint8_t a stored 300
// becomes 44.
template <class Number>
void Set(Self& self, Number Self::*member, uint32_t stored) {
    self.*member = static_cast<Number>(stored);
}

int DefaultNumber(const Self& self, const Default& fallback) {
    // The variant holds a pointer to a member, so *from is that member pointer and self.* applies
    // it. The value is read at the moment of the call, which is why the member it names must
    // already have been set.
    if (const auto* from = std::get_if<int Self::*>(&fallback)) return self.**from;
    return std::get<int>(fallback);
}

}  // namespace

// Runs no limits, so each default in the table has to lie within its own row's range.
StationSettings::StationSettings() {
    for (const Setting& row : kSettings) {
        std::visit(
            [&](auto member) {
                // The visitor is compiled once for each member type, and if constexpr drops the
                // branch that would not compile for it, such as assigning a text to an int.
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    this->*member = std::get<const char*>(row.fallback);
                } else {
                    // A row that copies another member relies on that member's row having run
                    // before. Otherwise it would copy the zero from the member's initialiser
                    // instead of the table's default.
                    Set(*this, member, static_cast<uint32_t>(DefaultNumber(*this, row.fallback)));
                }
            },
            row.member);
    }
}

// Starts from a fully defaulted object, so members of rows that are not read still hold a usable
// value. Limited values differ from the store until the next save: a stored Aperature of 7 loads
// as 3, the store keeps 7, and SaveSettings later writes 3.
StationSettings LoadSettings(RegistryHive& hive, ScreenSize screen) {
    StationSettings settings;
    const auto key = hive.CreateKey(kKey);
    for (const Setting& row : kSettings) {
        if (row.read == Read::No) continue;
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    // Without a key the lookup yields nullopt, the same as a missing value, so one
                    // path serves both and only the write-back is skipped.
                    auto stored = key ? key->QueryString(row.name) : std::nullopt;
                    // A text of 254 characters is accepted; one of 255 counts as unreadable and is
                    // replaced by the default in the store too. An empty text is a valid value and
                    // is kept.
                    if (stored && stored->size() <= kLongestText) {
                        settings.*member = std::move(*stored);
                        // Leaves only the visitor; the loop goes on with the next row.
                        return;
                    }
                    const char* fallback = std::get<const char*>(row.fallback);
                    settings.*member = fallback;
                    if (key) key->SetString(row.name, fallback);
                } else {
                    // Tests whether a value was found, not what it is, so a stored 0 is kept and
                    // doesn't bring in the default.
                    if (const auto stored = key ? key->QueryDword(row.name) : std::nullopt) {
                        Set(settings, member, *stored);
                    } else {
                        // Reads from the settings being loaded, so a site default from the store
                        // is honoured. With DefaultSharpness stored as 20 and Sharpness missing,
                        // 20 is written to the store as Sharpness, and the limit then makes it 10
                        // in memory.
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

// Takes the settings by non-const reference because it changes them: the window corner and the
// protected password are put into the members as well as into the store.
void SaveSettings(RegistryHive& hive, StationSettings& settings, ScreenPoint windowTopLeft) {
    settings.top = windowTopLeft.y;
    settings.left = windowTopLeft.x;
    const auto key = hive.CreateKey(kKey);
    // The corner has been taken over by now, so the settings hold the new Top and Left even when
    // nothing can be written.
    if (!key) return;
    for (const Setting* row : SaveOrder()) {
        const char* name = row->name;
        std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), std::string Self::*>) {
                    // Every other text goes out as it is; the password is singled out by comparing
                    // member pointers, so its registry name plays no part.
                    if (member != &Self::password) {
                        key->SetString(name, settings.*member);
                    } else if (const auto protectedForm = PasswordForStore(settings.password)) {
                        // The member is updated first, so that memory and store hold the same
                        // form. When PasswordForStore gives no result, both the member and the
                        // stored value are left as they were, and the remaining rows are still
                        // written.
                        settings.password = *protectedForm;
                        key->SetString(name, settings.password);
                    }
                } else {
                    key->SetDword(name, static_cast<uint32_t>(Get(settings, member)));
                }
            },
            row->member);
    }
}

}  // namespace pictavo
