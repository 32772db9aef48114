// Drive-letter paths from the settings mapped onto this machine.
#include "platform/DrivePaths.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;

// An empty variable counts as unset here. With `PICTAVO_DRIVE_C` empty, C: falls back to
// `pictavo/drive_c` under `XDG_DATA_HOME`, but E: has no such default and resolves to nothing.
TEST(DrivePaths, DriveLettersMapThroughTheEnvironmentAndDriveCDefaultsUnderDataHome) {
    FakeFolder data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.Path().string());
    ScopedEnv driveC("PICTAVO_DRIVE_C", "");
    ScopedEnv driveD("PICTAVO_DRIVE_D", "/media/usb");
    ScopedEnv driveE("PICTAVO_DRIVE_E", "");
    const auto c = data.Path() / "pictavo" / "drive_c";
    // The letter's case does not matter, and either slash separates parts. `C:Badge.jpg`, with no
    // separator, lands in the drive's root. A path without a drive letter keeps its place and only
    // has its backslashes turned, so `photos\x.jpg` becomes `photos/x.jpg`.
    const struct {
        const char* stored;
        std::optional<std::filesystem::path> local;
    } cases[] = {
        {"C:\\Tresno USB.JPG", c / "Tresno USB.JPG"},
        {"c:\\Photos\\Badge 1.bmp", c / "Photos" / "Badge 1.bmp"},
        {"C:\\", c},
        {"C:Badge.jpg", c / "Badge.jpg"},
        {"D:\\Badges\\x.jpg", std::filesystem::path("/media/usb/Badges/x.jpg")},
        {"d:/x.jpg", std::filesystem::path("/media/usb/x.jpg")},
        {"E:\\x.jpg", std::nullopt},
        {"/srv/photos/x.jpg", std::filesystem::path("/srv/photos/x.jpg")},
        {"photos\\x.jpg", std::filesystem::path("photos/x.jpg")},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ResolveDrivePath(entry.stored), entry.local) << entry.stored;
    }
    // Resolving must not create the default folder, so this check has to come before
    // `EnsureDriveC`, which does.
    EXPECT_FALSE(std::filesystem::exists(c));
    EXPECT_TRUE(EnsureDriveC());
    EXPECT_TRUE(std::filesystem::is_directory(c));

    // A mapping from the environment outranks the default folder, even now that the folder exists.
    ScopedEnv mappedC("PICTAVO_DRIVE_C", "/station/c");
    EXPECT_EQ(ResolveDrivePath("C:\\a.jpg"), std::filesystem::path("/station/c/a.jpg"));
}

// The drive holds names that differ only in case, so this test needs a temporary folder on a
// case-sensitive file system.
TEST(DrivePaths, EachPartIsFoundWithoutRegardToCaseAsOnWindows) {
    FakeFolder drive;
    ScopedEnv driveC("PICTAVO_DRIVE_C", drive.Path().string());
    const auto& c = drive.Path();
    // Only `BOTH` contains an `x`, yet `C:\both\x` must resolve to `both/x`: an exact folder name
    // is taken without looking at what the other spellings contain.
    for (const char* folder : {"Fotos/Ausweise", "\u00c4mter", "Twice", "TWICE", "Both", "BOTH/x", "both"}) {
        std::filesystem::create_directories(c / folder);
    }
    std::ofstream(c / "Fotos" / "face.jpg") << "old";
    // A part that matches several entries but none exactly gives no path, as `twice` does beside
    // `Twice` and `TWICE`. A part that matches nothing is kept as written below the folders
    // already found.
    const struct {
        const char* stored;
        std::optional<std::filesystem::path> local;
    } cases[] = {
        {"C:\\FOTOS\\face.jpg", c / "Fotos" / "face.jpg"},
        {"C:\\fotos\\ausweise\\", c / "Fotos" / "Ausweise"},
        {"C:\\Fotos\\FACE.JPG", c / "Fotos" / "face.jpg"},               // the file that is there
        {"C:\\FOTOS\\Neu\\new.jpg", c / "Fotos" / "Neu" / "new.jpg"},  // not there yet: as written
        {"C:\\\u00e4MTER\\x.jpg", c / "\u00c4mter" / "x.jpg"},
        {"C:\\TWICE\\x.jpg", c / "TWICE" / "x.jpg"},                     // the exact name wins
        {"C:\\Twice\\x.jpg", c / "Twice" / "x.jpg"},
        {"C:\\twice\\x.jpg", std::nullopt},                              // which one is meant?
        {"C:\\both\\x", c / "both" / "x"},
        {"C:\\bOTH\\x", std::nullopt},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(ResolveDrivePath(entry.stored), entry.local) << entry.stored;
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The result has to be returned, because it becomes the exit code by which a test runner sees
    // a failure.
    return RUN_ALL_TESTS();
}
