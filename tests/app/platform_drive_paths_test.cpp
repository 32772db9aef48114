// Drive-letter paths from the settings mapped onto this machine.
#include "platform/DrivePaths.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;

TEST(DrivePaths, DriveLettersMapThroughTheEnvironmentAndDriveCDefaultsUnderDataHome) {
    FakeFolder data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.Path().string());
    ScopedEnv driveC("PICTAVO_DRIVE_C", "");
    ScopedEnv driveD("PICTAVO_DRIVE_D", "/media/usb");
    ScopedEnv driveE("PICTAVO_DRIVE_E", "");
    const auto c = data.Path() / "pictavo" / "drive_c";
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
    EXPECT_FALSE(std::filesystem::exists(c));
    EXPECT_TRUE(EnsureDriveC());
    EXPECT_TRUE(std::filesystem::is_directory(c));

    ScopedEnv mappedC("PICTAVO_DRIVE_C", "/station/c");
    EXPECT_EQ(ResolveDrivePath("C:\\a.jpg"), std::filesystem::path("/station/c/a.jpg"));
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
