// The zoom position kept across runs, and the subject distance of the flash level.
#include "camera/CameraCommands.h"
#include "support/Station.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using namespace test::expect;
using test::CameraRig;
using test::Seq;

TEST(ZoomPosition, IsReadFromTheCameraAndDrivenBackAtTheNextStart) {
    CameraRig station;
    // A signed 16-bit value would hold this as -25536.
    station.camera.model().zoomPosition = 40000;  // above the signed 16-bit range
    station.stationCamera.ReadZoomPosition();
    EXPECT_EQ(station.settings.zoomPosition, 40000);
    EXPECT_EQ(station.camera.Transcript(), Seq(Command(CMD_READ_ZOOM), Wait(100), Read(CAM_CTL_PARAMETER, 40000),
                                               Wait(100)));

    // A second rig stands for the next program start: only the saved setting is carried over. The
    // position must reach the parameter register before CMD_SET_ZOOM, and the camera model then
    // holds it.
    CameraRig next;
    next.settings.zoomPosition = 40000;
    next.stationCamera.RestoreZoomPosition();
    EXPECT_EQ(next.camera.Transcript(), Seq(Param(40000), Wait(100), Command(CMD_SET_ZOOM), Wait(100)));
    EXPECT_EQ(next.camera.model().zoomPosition, 40000);
}

TEST(UpdateSubjectDistance, ShowsTheLevelsDistanceAndSetsItsColourStep) {
    // The texts are compared with their blanks, so level 7 gives "3 ft " and level 8 "3 ft".
    // Levels 0 and 28 lie just outside the range that has a distance.
    const struct {
        int level;
        const char* text;
        int step;
    } cases[] = {
        {1, "1.3 ft ", 1},  {2, "1.75 ft ", 1}, {6, " 2.8 ft ", 1}, {7, "3 ft ", 1},  {8, "3 ft", 2},
        {10, "4 ft", 2},    {11, "4.25 ft", 1}, {12, "4.5 ft", 3},  {15, "5.5 ft ", 3}, {16, "5.75 ft", 4},
        {19, "6.5 ft", 5},  {21, "7.25 ft ", 5}, {22, "7.5 ft ", 6}, {26, "9.25", 6},  {27, "11.5 ft", 6},
        // No distance for these: text and step stay as they were.
        {0, "before", 8},   {-3, "before", 8},  {28, "before", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        CameraRig station;
        station.stationCamera.SetDistanceText("before");
        // No level with a distance gives step 8, so a step still at 8 proves that
        // UpdateSubjectDistance left it alone.
        station.settings.flashIrisLevel = 30;
        station.stationCamera.UpdateFlashColourStep();  // step 8
        station.settings.flashIrisLevel = c.level;
        station.stationCamera.UpdateSubjectDistance();
        EXPECT_EQ(station.stationCamera.DistanceText(), c.text);
        EXPECT_EQ(station.stationCamera.FlashColourStep(), c.step);
        // Text and step are worked out from the setting alone, without a word to the camera.
        EXPECT_TRUE(station.camera.Transcript().empty());
    }
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
