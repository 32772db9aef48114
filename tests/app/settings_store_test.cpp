// The settings: LoadSettings and SaveSettings on a temporary hive.
#include "platform/RegistryHive.h"
#include "settings/PasswordProtection.h"
#include "settings/StationSettings.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace pictavo {
namespace {

using test::FakeFolder;

// The upper window limits in the limit table follow from this size. A Top of 2000 loads as 1078,
// which is 1080 - 2, and a Left of 5000 loads as 1910, which is 1920 - 10, so changing the screen
// here means changing those cases too.
constexpr ScreenSize kScreen{1920, 1080};

// Every stored value after a first start, by its exact name.
const std::map<std::string, RegistryValue> kFirstStart = {
    {"JPG File Name", std::string("C:\\Tresno USB.JPG")},
    {"Path", std::string("C:\\")},
    {"PassWord", std::string("None")},
    {"Zoom Position", 0u}, {"AutoFocus", 1u}, {"DefaultSharpness", 10u},
    {"DefaultFlashSharpness", 7u}, {"DefaultRedPreviewOffset", 0u}, {"DefaultBluePreviewOffset", 0u},
    {"DefaultRedFlashOffset", 0u}, {"DefaultBlueFlashOffset", 0u}, {"DefaultChromaPreviewLevel", 4u},
    {"DefaultChromaFlashLevel", 2u}, {"FlashSharpness", 7u}, {"DefaultFlashDelay", 500u},
    {"ChromaLevel", 4u}, {"FlashChromaLevel", 2u}, {"Top", 0u}, {"Left", 0u},
    {"FlashIrisLevel", 17u}, {"PreviewCapture", 1u}, {"FlashCapture", 0u}, {"Sharpness", 10u},
    {"RedPreviewOffset", 0u}, {"RedFlashOffset", 0u}, {"BluePreviewOffset", 0u},
    {"BlueFlashOffset", 0u}, {"Brightness", 124u}, {"Contrast", 64u}, {"Aperature", 3u},
    {"PTZSpeed", 1u}, {"CompressionLevel", 75u}, {"CropSelect", 0u}, {"ReductionSelect", 0u},
    {"LiveCapture", 1u}, {"ZoomAutoPosition", 0u}, {"AutoPositionEnabled", 0u},
    {"CalibrationError", 60u}, {"Pan Reverse", 0u}, {"Tilt Reverse", 0u}, {"XCenterOffset", 0u},
    {"YCenterOffset", 0u}, {"Lock Zoom", 0u}, {"Lock Iris", 0u}, {"Auto White", 0u},
    {"Red Lock Gain", 0u}, {"Blue Lock Gain", 0u}, {"Flash Color Correction", 1u},
    {"RedFlashCorrection", 0u}, {"BlueFlashCorrection", 0u}, {"RedLiveCorrection", 0u},
    {"BlueLiveCorrection", 0u}, {"ColorCorrectionLock", 0u}, {"Capture Type", 0u},
    {"Compression Factor", 10u}, {"Save File Type", 1u}, {"Horizontal_DPI", 96u},
    {"Vertical_DPI", 96u}, {"RotationAngle", 0u}, {"Flash_Start", 600u}, {"Flash_End", 700u},
    {"Frame_Delay", 4u}, {"CropWidth", 540u}, {"CropHeight", 720u},
    {"FramingGuide", 1u}, {"FollowFace", 0u}, {"FramingCentreTolerance", 5u},
    {"FramingEyeLineMin", 50u}, {"FramingEyeLineMax", 70u}, {"FramingEyeDistanceMin", 20u},
    {"FramingEyeDistanceMax", 30u}, {"FramingMaxRoll", 8u},
};

// Reads in binary mode so that two reads can be compared byte for byte, line endings included. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of the Pictavo key as written in the file, by exact name.
std::map<std::string, RegistryValue> StoredValues(const std::filesystem::path& file) {
    // Parses the file's text instead of calling LoadSettings, so the tests see what was really
    // written, before any limit is applied. Lines that do not start with a quote are skipped. The
    // key a value belongs to is not checked, so the result is right only while the file holds the
    // one key.
    std::map<std::string, RegistryValue> values;
    std::istringstream lines(ReadText(file));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() != '"') continue;
        // The name ends at the first quote followed by an equals sign. In "Top"=dword:2 that is
        // index 4, so the name is the 3 characters from index 1 and the data starts at index 6. A
        // name that itself held this pair would be cut short.
        const size_t close = line.find("\"=");
        const std::string name = line.substr(1, close - 1);
        const std::string data = line.substr(close + 2);
        if (data.starts_with("dword:")) {
            // The digits are hexadecimal, and stoul stops at the first other character, so a
            // carriage return left by getline does no harm. Negative settings stay in their
            // unsigned form here: -4 is compared as 0xfffffffc.
            values[name] = static_cast<uint32_t>(std::stoul(data.substr(6), nullptr, 16));
        } else {
            // Texts are read back through a second hive on the same file, which leaves decoding of
            // their written form to RegistryHive. The dereference relies on the name having just
            // been found in the file.
            auto key = RegistryHive(file).CreateKey("Software\\Pictavo");
            values[name] = *key->QueryString(name);
        }
    }
    return values;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and with
// default settings in memory.
class SettingsStoreTest : public ::testing::Test {
protected:
    // Puts a value straight into the hive, past SaveSettings, so a test can plant numbers out of
    // range or of the wrong type. The alternative held by the variant picks the stored type, which
    // is why callers write 12u for a number and cast negative ones to uint32_t.
    void Store(const std::string& name, RegistryValue value) {
        auto key = hive.CreateKey("Software\\Pictavo");
        if (auto* dword = std::get_if<uint32_t>(&value)) {
            key->SetDword(name, *dword);
        } else {
            key->SetString(name, std::get<std::string>(value));
        }
    }
    // Replaces the shared settings member and returns a reference to it. A reference kept from an
    // earlier call therefore shows the newer values after the next Load; a test that compares two
    // loads has to copy the first one.
    StationSettings& Load(ScreenSize screen = kScreen) {
        settings = LoadSettings(hive, screen);
        return settings;
    }
    // Writes whatever the settings member holds at that moment, so edits made through the
    // reference from Load are included.
    void Save(ScreenPoint windowTopLeft) { SaveSettings(hive, settings, windowTopLeft); }

    FakeFolder folder;
    // Members are initialised in the order they are declared: the folder has to come before the
    // path built from it, and the path before the hive that takes it.
    std::filesystem::path file = folder / "registry.reg";
    RegistryHive hive{file};
    StationSettings settings;
};

TEST_F(SettingsStoreTest, FirstStartWritesEveryDefaultUnderItsNameAndReadsItBackUnchanged) {
    // Taken as a copy, not a reference, because the second Load below overwrites the member and
    // the two could then never differ.
    const StationSettings first = Load();
    EXPECT_EQ(StoredValues(file), kFirstStart);
    EXPECT_EQ(first.previewCapture, 1);
    EXPECT_EQ(first.flashCapture, 0);
    EXPECT_EQ(first.password, "None");
    EXPECT_EQ(first, StationSettings()) << "a new settings value holds the defaults a first start loads";

    // The text is kept after the first start has filled the file. If the second start wrote a
    // value again in another form or place, the comparison of the raw text would show it, while
    // the parsed map would not.
    const std::string text = ReadText(file);
    const auto& second = Load();
    EXPECT_EQ(ReadText(file), text) << "a second start must find nothing missing";
    EXPECT_EQ(second, first);
    EXPECT_EQ(second.jpgFileName, "C:\\Tresno USB.JPG");
    EXPECT_EQ(second.path, "C:\\");
    EXPECT_EQ(second.cropWidth, 540);
    EXPECT_EQ(second.calibrationError, 60);
}

TEST_F(SettingsStoreTest, SiteDefaultsSeedTheirLiveValuesWhenThoseAreMissing) {
    // The site defaults have to be stored before the first Load. That Load writes the live values
    // as well, and from then on they are no longer missing, so nothing would be seeded.
    Store("DefaultSharpness", 12u);
    Store("DefaultChromaFlashLevel", 3u);
    Store("DefaultRedFlashOffset", static_cast<uint32_t>(-3));
    const auto& loaded = Load();
    EXPECT_EQ(loaded.sharpness, 12);
    EXPECT_EQ(loaded.flashChromaLevel, 3);
    EXPECT_EQ(loaded.redFlashOffset, -3);
    // The seeded value also reaches the file: Sharpness becomes 12 there, not the built-in 10.
    EXPECT_EQ(StoredValues(file).at("Sharpness"), RegistryValue(12u));
}

TEST_F(SettingsStoreTest, ADefaultTakenFromAnOutOfRangeSiteDefaultIsLimitedButWrittenAsTaken) {
    // The live value is missing, so 20 is taken from the site default and written to the file as
    // 20; only then does the limit turn it into 10 in memory. FlashSharpness goes the same way,
    // with 3 stored and 6 loaded.
    Store("DefaultSharpness", 20u);
    Store("DefaultFlashSharpness", 3u);
    const auto& loaded = Load();
    EXPECT_EQ(loaded.sharpness, 10);
    EXPECT_EQ(loaded.flashSharpness, 6);
    const auto stored = StoredValues(file);
    EXPECT_EQ(stored.at("Sharpness"), RegistryValue(20u));
    EXPECT_EQ(stored.at("FlashSharpness"), RegistryValue(3u));
}

TEST_F(SettingsStoreTest, WithNoScreenToMeasureOnlyTheLowerWindowLimitsHold) {
    Store("Top", static_cast<uint32_t>(-5));
    Store("Left", 5000u);
    // Without a usable width and height there is no upper limit, so 5000 stays, while a negative
    // Top still becomes 2. These checks must come before the next Load, which changes the object
    // behind this reference.
    const auto& noScreen = Load(ScreenSize{-1, -1});
    EXPECT_EQ(noScreen.top, 2);
    EXPECT_EQ(noScreen.left, 5000);
    // Top is stored again because the limited value was never written back and the file still
    // holds -5. The 2 replaces negative values only and is not a minimum: a stored 0 loads as 0.
    Store("Top", 0u);
    Store("Left", static_cast<uint32_t>(-5));
    const auto& again = Load(ScreenSize{0, 0});
    EXPECT_EQ(again.top, 0);
    EXPECT_EQ(again.left, 0);
}

// One row of the limit table: the stored name and number, how to reach the setting it loads into,
// and the number expected there. The name and the member are paired by hand, so a wrong pair would
// check an unrelated setting.
struct LimitCase {
    const char* name;
    int stored;
    std::function<int(const StationSettings&)> member;
    int loaded;
};

TEST_F(SettingsStoreTest, LoadLimitsBringStoredValuesIntoRangeInMemoryOnly) {
    // Limits come in several kinds. Some take the nearest end, as ChromaLevel 9 gives 4. Others
    // fall back to a fixed value: FramingCentreTolerance 51 gives 5, and Sharpness 20 gives 10
    // although 15 is accepted. Lock Iris and BlueLiveCorrection show that only the low byte
    // counts: 0x101 gives 1, and 0xff gives -1 as a signed byte. Cases just inside a limit, such
    // as Top 1080 and Left 1919, pin where it starts.
    const LimitCase cases[] = {
        {"Sharpness", 20, [](auto& s) { return s.sharpness; }, 10},
        {"Sharpness", 3, [](auto& s) { return s.sharpness; }, 6},
        {"Sharpness", 15, [](auto& s) { return s.sharpness; }, 15},
        {"FlashSharpness", 14, [](auto& s) { return s.flashSharpness; }, 10},
        {"FlashSharpness", 5, [](auto& s) { return s.flashSharpness; }, 6},
        {"FlashCapture", 7, [](auto& s) { return s.flashCapture; }, 1},
        {"FlashCapture", -1, [](auto& s) { return s.flashCapture; }, 1},
        {"PreviewCapture", 2, [](auto& s) { return s.previewCapture; }, 1},
        {"PreviewCapture", 0, [](auto& s) { return s.previewCapture; }, 0},
        {"Aperature", 5, [](auto& s) { return s.aperture; }, 3},
        {"LiveCapture", 3, [](auto& s) { return s.liveCapture; }, 1},
        {"Capture Type", 5, [](auto& s) { return s.captureType; }, 0},
        {"Capture Type", 2, [](auto& s) { return s.captureType; }, 2},
        {"CropHeight", 810, [](auto& s) { return s.cropHeight; }, 720},
        {"CropWidth", 600, [](auto& s) { return s.cropWidth; }, 540},
        // Below the smallest crop the main window lays out: the smallest.
        {"CropWidth", 0, [](auto& s) { return s.cropWidth; }, 120},
        {"CropWidth", 119, [](auto& s) { return s.cropWidth; }, 120},
        {"CropWidth", 120, [](auto& s) { return s.cropWidth; }, 120},
        {"CropHeight", -5, [](auto& s) { return s.cropHeight; }, 350},
        {"CropHeight", 300, [](auto& s) { return s.cropHeight; }, 350},
        {"CropHeight", 351, [](auto& s) { return s.cropHeight; }, 351},
        {"Top", -5, [](auto& s) { return s.top; }, 2},
        {"Top", 2000, [](auto& s) { return s.top; }, 1078},
        {"Top", 1080, [](auto& s) { return s.top; }, 1080},
        {"Left", -5, [](auto& s) { return s.left; }, 0},
        {"Left", 5000, [](auto& s) { return s.left; }, 1910},
        {"Left", 1919, [](auto& s) { return s.left; }, 1919},
        {"Lock Iris", 0x101, [](auto& s) { return s.lockIris; }, 1},
        {"RedFlashCorrection", -12, [](auto& s) { return s.redFlashCorrection; }, -12},
        {"BlueLiveCorrection", 0xff, [](auto& s) { return s.blueLiveCorrection; }, -1},
        {"Zoom Position", 123456, [](auto& s) { return s.zoomPosition; }, 123456},
        // Levels and the parts of gain sums: the nearest end of their range, whatever was stored.
        {"FlashIrisLevel", INT32_MIN, [](auto& s) { return s.flashIrisLevel; }, 1},
        {"FlashIrisLevel", 40, [](auto& s) { return s.flashIrisLevel; }, 26},
        {"FlashIrisLevel", 26, [](auto& s) { return s.flashIrisLevel; }, 26},
        {"ChromaLevel", 9, [](auto& s) { return s.chromaLevel; }, 4},
        {"FlashChromaLevel", -1, [](auto& s) { return s.flashChromaLevel; }, 0},
        {"DefaultChromaPreviewLevel", 1000, [](auto& s) { return s.defaultChromaPreviewLevel; }, 4},
        {"RedPreviewOffset", INT32_MAX, [](auto& s) { return s.redPreviewOffset; }, 50},
        {"BlueFlashOffset", -51, [](auto& s) { return s.blueFlashOffset; }, -50},
        {"DefaultRedFlashOffset", INT32_MIN, [](auto& s) { return s.defaultRedFlashOffset; }, -50},
        {"Red Lock Gain", INT32_MAX, [](auto& s) { return s.redLockGain; }, 65535},
        {"Blue Lock Gain", 200, [](auto& s) { return s.blueLockGain; }, 200},
        {"FramingGuide", 2, [](auto& s) { return s.framingGuide; }, 1},
        {"FramingGuide", 0, [](auto& s) { return s.framingGuide; }, 0},
        {"FollowFace", 5, [](auto& s) { return s.followFace; }, 0},
        {"FollowFace", 1, [](auto& s) { return s.followFace; }, 1},
        {"FramingCentreTolerance", 51, [](auto& s) { return s.framingCentreTolerance; }, 5},
        {"FramingEyeLineMin", -1, [](auto& s) { return s.framingEyeLineMin; }, 50},
        {"FramingEyeLineMax", 101, [](auto& s) { return s.framingEyeLineMax; }, 70},
        {"FramingEyeLineMax", 100, [](auto& s) { return s.framingEyeLineMax; }, 100},
        {"FramingEyeDistanceMin", 0, [](auto& s) { return s.framingEyeDistanceMin; }, 20},
        {"FramingEyeDistanceMax", 1000, [](auto& s) { return s.framingEyeDistanceMax; }, 30},
        {"FramingMaxRoll", 46, [](auto& s) { return s.framingMaxRoll; }, 8},
        {"FramingMaxRoll", 0, [](auto& s) { return s.framingMaxRoll; }, 0},
    };
    // All cases share one hive, so the value of an earlier row stays stored until a later row with
    // the same name replaces it. Each row checks only its own member, and the trace names the row
    // that failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
        Store(c.name, static_cast<uint32_t>(c.stored));
        EXPECT_EQ(c.member(Load()), c.loaded);
        EXPECT_EQ(StoredValues(file).at(c.name), RegistryValue(static_cast<uint32_t>(c.stored)))
            << "a limited value is not written back";
    }
}

TEST_F(SettingsStoreTest, TextsLongerThan254BytesOrOfTheWrongTypeCountAsMissing) {
    const std::string longest(254, 'p');
    // 254 bytes is the longest text still accepted, and the next line stores one byte more to fall
    // on the other side. Sharpness gets the text "12", which is not converted to a number.
    Store("Path", longest);
    Store("JPG File Name", std::string(255, 'j'));
    Store("Sharpness", std::string("12"));
    const auto& loaded = Load();
    EXPECT_EQ(loaded.path, longest);
    EXPECT_EQ(loaded.jpgFileName, "C:\\Tresno USB.JPG");
    EXPECT_EQ(loaded.sharpness, 10);
    // Unlike a number out of range, which stays in the file, a value that counts as missing is
    // replaced there by its default. Sharpness thereby changes from a text to a number.
    const auto stored = StoredValues(file);
    EXPECT_EQ(stored.at("JPG File Name"), RegistryValue(std::string("C:\\Tresno USB.JPG")));
    EXPECT_EQ(stored.at("Sharpness"), RegistryValue(10u));
}

TEST_F(SettingsStoreTest, SaveWritesTheSavedValuesOnlyWithTheWindowPosition) {
    auto& loaded = Load();
    // These two are changed in the file after the load, so file and memory now differ. If Save
    // wrote either name, the value planted here would be lost and the final comparison would fail.
    Store("JPG File Name", std::string("C:\\Admin.JPG"));
    Store("DefaultSharpness", 9u);
    loaded.jpgFileName = "C:\\Changed.JPG";     // not saved
    loaded.defaultSharpness = 11;               // not saved
    loaded.defaultRedPreviewOffset = -4;        // saved, unlike the other site defaults
    loaded.redFlashCorrection = -12;
    loaded.lockIris = 1;
    loaded.flashDelay = 250;                    // saved though never read
    loaded.path = "D:\\Badges\\";
    loaded.panReverse = 1;
    loaded.followFace = 1;
    loaded.framingEyeLineMax = 66;
    Save({33, 44});
    // Saving also puts the window position into the settings in memory, x into left and y into
    // top.
    EXPECT_EQ(loaded.left, 33);
    EXPECT_EQ(loaded.top, 44);

    // Starts from the full first-start map and changes only what should differ, so the comparison
    // also catches an extra name or an untouched value that changed.
    auto expected = kFirstStart;
    expected["JPG File Name"] = std::string("C:\\Admin.JPG");
    expected["DefaultSharpness"] = 9u;
    expected["DefaultRedPreviewOffset"] = static_cast<uint32_t>(-4);
    // -12 in 32-bit two's complement: 0x100000000 - 12 = 0xfffffff4.
    expected["RedFlashCorrection"] = 0xfffffff4u;
    expected["Lock Iris"] = 1u;
    expected["FlashDelay"] = 250u;
    expected["Path"] = std::string("D:\\Badges\\");
    expected["Pan Reverse"] = 1u;
    expected["FollowFace"] = 1u;
    expected["FramingEyeLineMax"] = 66u;
    expected["Left"] = 33u;
    expected["Top"] = 44u;
    EXPECT_EQ(StoredValues(file), expected);

    const auto& reloaded = Load();
    EXPECT_EQ(reloaded.redFlashCorrection, -12);
    EXPECT_EQ(reloaded.flashSharpness, 7);
    EXPECT_EQ(reloaded.followFace, 1);
    EXPECT_EQ(reloaded.framingEyeLineMax, 66);
}

// A save into a file that has lost the station's values (removed while it ran) writes them in the
// save order, each on a new line.
TEST_F(SettingsStoreTest, ASaveIntoAnEmptyFileWritesTheSavedValuesInTheSaveOrder) {
    Load();
    std::filesystem::remove(file);
    Save({0, 0});
    // A vector keeps the order of the lines. StoredValues could not serve here, since its map
    // sorts by name.
    std::vector<std::string> names;
    std::istringstream lines(ReadText(file));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with('"')) names.push_back(line.substr(1, line.find('"', 1) - 1));
    // Values that are loaded but not saved are absent, among them JPG File Name, CalibrationError
    // and both DPI values. A new saved setting has to be added at the position where SaveSettings
    // writes it.
    const std::vector<std::string> expected = {
        "Zoom Position", "CropWidth", "CropHeight", "AutoFocus", "FlashIrisLevel", "Top", "Left", "FlashDelay",
        "PreviewCapture", "FlashCapture", "Sharpness", "RedPreviewOffset", "RedFlashOffset", "BluePreviewOffset",
        "BlueFlashOffset", "ChromaLevel", "FlashChromaLevel", "Brightness", "Contrast", "Aperature", "PTZSpeed",
        "CompressionLevel", "CropSelect", "PassWord", "LiveCapture", "AutoPositionEnabled", "Pan Reverse",
        "Tilt Reverse", "XCenterOffset", "YCenterOffset", "Lock Zoom", "Lock Iris", "RotationAngle", "Auto White",
        "Red Lock Gain", "Blue Lock Gain", "DefaultRedPreviewOffset", "Flash Color Correction", "RedFlashCorrection",
        "BlueFlashCorrection", "RedLiveCorrection", "BlueLiveCorrection", "ColorCorrectionLock", "Capture Type",
        "Compression Factor", "Path", "Flash_Start", "Flash_End", "Frame_Delay", "Save File Type", "FlashSharpness",
        "ReductionSelect", "FramingGuide", "FollowFace", "FramingCentreTolerance", "FramingEyeLineMin",
        "FramingEyeLineMax", "FramingEyeDistanceMin", "FramingEyeDistanceMax", "FramingMaxRoll"};
    EXPECT_EQ(names, expected);
}

TEST_F(SettingsStoreTest, APlainPasswordIsSavedProtectedAndStillAccepted) {
    Store("PassWord", std::string("s3cret"));
    auto& loaded = Load();
    // Loading leaves a plain password as typed; the protected form first appears in the file with
    // the save.
    EXPECT_EQ(loaded.password, "s3cret");
    Save({0, 0});

    const auto stored = std::get<std::string>(StoredValues(file).at("PassWord"));
    EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_TRUE(PasswordAccepts(stored, "s3cret"));
    // The whole text has to match, so a trailing space is enough to be refused.
    EXPECT_FALSE(PasswordAccepts(stored, "s3cret "));
    EXPECT_FALSE(PasswordAccepts(stored, ""));

    // The protected form is recognised at the next start and kept as it is.
    auto& next = Load();
    EXPECT_EQ(next.password, stored);
    // Saving again must not protect the protected form a second time, as the password the user
    // knows would then no longer match. Equal text before and after shows that it was passed
    // through.
    Save({0, 0});
    EXPECT_EQ(StoredValues(file).at("PassWord"), RegistryValue(stored));
}

TEST(PasswordProtection, NoneAndEmptyMeanNoPasswordAndArePlainlyKept) {
    for (const std::string none : {"None", ""}) {
        EXPECT_TRUE(IsNoPassword(none));
        EXPECT_EQ(PasswordForStore(none), none);
        // With no password set, PasswordAccepts refuses even the word "None" itself. Whether a
        // password is needed at all has to be asked through IsNoPassword.
        EXPECT_FALSE(PasswordAccepts(none, none));
    }
    EXPECT_TRUE(PasswordAccepts("plain", "plain"));  // typed into the store, not yet saved
    EXPECT_FALSE(PasswordAccepts("plain", "Plain"));
}

TEST_F(SettingsStoreTest, AnUnreadableHiveGivesDefaultsAndWritesNothing) {
    // A directory at the hive's path makes it impossible to read or write a file there, whatever
    // rights the test runs with.
    std::filesystem::create_directory(file);
    const auto& loaded = Load();
    EXPECT_EQ(loaded.sharpness, 10);
    EXPECT_EQ(loaded.flashCapture, 0);
    EXPECT_EQ(loaded, StationSettings());
    // The save has to get through without an exception, which would fail the test, and the
    // directory must still be in place afterwards.
    Save({1, 2});
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The result is 0 only if all tests passed, so it has to be returned for the caller to notice
    // a failure.
    return RUN_ALL_TESTS();
}
