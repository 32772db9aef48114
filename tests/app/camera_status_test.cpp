// The camera mailbox operations and the status wait built on them.
#include "camera/CameraCommands.h"
#include "support/Station.h"

#include <gtest/gtest.h>

namespace pictavo {
namespace {

using namespace test::expect;
using test::CameraRig;
using test::Seq;
using test::ShownBox;

TEST(CameraMailbox, AnswersComeFromTheirRegisterAndStayUnsigned) {
    CameraRig station;
    // 65535 would turn into -1 if an answer passed through a signed 16-bit type on its way to the
    // caller.
    station.camera.Script(CMD_READ_BLUE_GAIN, {65535});
    station.camera.Script(CMD_READY_QUERY, {175});
    station.camera.Script(CMD_READ_ZOOM, {65535});

    // The command decides the register: the blue gain and ready answers come from
    // CAM_CTL_SECOND_ANSWER, the zoom from CAM_CTL_PARAMETER. The second argument is the wait
    // between command and read, and 0 leaves no wait line at all.
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_BLUE_GAIN, 0), 65535);
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READY_QUERY, 30), 175);
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_ZOOM, 0), 65535);
    // The parameter is stored before the command that uses it. The optional last argument puts a
    // wait between the two, and without it the command follows directly.
    station.stationCamera.SendCameraCommandWithParam(CMD_SET_ZOOM, 1200, 100);
    station.stationCamera.SendCameraCommandWithParam(CMD_SET_CHROMA, 3);

    EXPECT_EQ(station.camera.Transcript(),
              Seq(Command(CMD_READ_BLUE_GAIN), Read(CAM_CTL_SECOND_ANSWER, 65535), Command(CMD_READY_QUERY), Wait(30),
              Read(CAM_CTL_SECOND_ANSWER, 175), Command(CMD_READ_ZOOM),
                  Read(CAM_CTL_PARAMETER, 65535), Param(1200), Wait(100), Command(CMD_SET_ZOOM), Param(3),
                  Command(CMD_SET_CHROMA)));
}

// One status poll: the query, its answer, the 5 ms pause.
std::vector<std::string> Poll(int query, int answer) { return Seq(Command(query), Read(CAM_CTL_PARAMETER, answer),
                                                                  Wait(5)); }

TEST(WaitForStatus, AMatchAtOnceSendsOneQueryAndShowsNothing) {
    CameraRig station;
    // The status matches on the first query, so the wait ends before any 5 ms pause.
    station.camera.model().whiteBalanceStatus = 5;
    station.stationCamera.WaitForStatus(STATUS_WHITE_BALANCE, 5);
    EXPECT_EQ(station.camera.Transcript(), Seq(Command(CMD_READ_WB), Read(CAM_CTL_PARAMETER, 5)));
}

TEST(WaitForStatus, EveryKindTimesOutWithTwentyOneQueriesAndTheBox19) {
    // The query codes are written as numbers here, so a wrong entry for a kind shows up even if
    // the named constants agree with each other.
    const struct {
        int kind;
        int query;
        const char* caption;
    } kinds[] = {
        {STATUS_FOCUS, 170, "Focus Timeout"},         {STATUS_WHITE_BALANCE, 169, "White Balance Timeout"},
        {STATUS_AUTO_EXPOSURE, 168, "Auto Exposure Timeout"}, {STATUS_IRIS, 173, "Iris Timeout"},
        {STATUS_GAIN, 171, "Gain Timeout"},           {STATUS_SHUTTER, 172, "Shutter Timeout"},
        {STATUS_APERTURE, 174, "Aperture Timeout"},   {STATUS_CHROMA, 32, "Chroma Gain Timeout"},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.caption);
        CameraRig station;
        // 99 never equals the awaited 7, so each kind runs through all its tries.
        station.camera.AnswerAlways(k.query, 99);
        station.stationCamera.WaitForStatus(k.kind, 7);

        // The first query has no pause after it. The twenty tries that follow each query, read and
        // pause, giving 21 queries and 20 pauses. The box text "19" is the number of the last try,
        // counted from 0.
        std::vector<std::string> expected = Seq(Command(k.query), Read(CAM_CTL_PARAMETER, 99));
        for (int attempt = 0; attempt < 20; ++attempt) expected = Seq(expected, Poll(k.query, 99));
        expected = Seq(expected, Box("19", k.caption));
        EXPECT_EQ(station.camera.Transcript(), expected);
    }
}

TEST(WaitForStatus, ApertureReportsALateMatchOtherKindsDoNot) {
    // Tries are counted from 0 after the first query. Aperture stays silent up to try 10 and from
    // try 11 shows the number of the try that matched, so a match on try 19 and no match at all
    // give the same box. Gain shows nothing even for a match on try 19.
    const struct {
        int kind;
        int matchingTry;  // -1: never
        std::vector<ShownBox> boxes;
    } cases[] = {
        {STATUS_APERTURE, 0, {}},
        {STATUS_APERTURE, 10, {}},
        {STATUS_APERTURE, 11, {{"11", "Aperture Timeout"}}},
        {STATUS_APERTURE, 12, {{"12", "Aperture Timeout"}}},
        {STATUS_APERTURE, 19, {{"19", "Aperture Timeout"}}},
        {STATUS_APERTURE, -1, {{"19", "Aperture Timeout"}}},
        {STATUS_GAIN, 12, {}},
        {STATUS_GAIN, 19, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " match on try " << c.matchingTry);
        CameraRig station;
        const int query = kStatusQueries[c.kind].command;
        // The first query, then tries 0 .. matchingTry - 1 miss.
        station.camera.Script(query, std::vector<int>(static_cast<size_t>(c.matchingTry + 1), 1));
        // Queued behind the misses. For matchingTry 10 there are eleven misses, for the first
        // query and tries 0 to 9, and this 8 answers try 10.
        station.camera.Script(query, {8});
        // For -1 the list of misses is empty and the 8 above would match at once. The fixed answer
        // has to win over the script, which the expected 21 queries confirm.
        if (c.matchingTry < 0) station.camera.AnswerAlways(query, 1);

        station.stationCamera.WaitForStatus(c.kind, 8);

        EXPECT_EQ(station.prompter.boxes, c.boxes);
        // The first query plus tries 0 to matchingTry: a match on try 12 takes 14 queries.
        const size_t queries = c.matchingTry < 0 ? 21 : static_cast<size_t>(c.matchingTry) + 2;
        EXPECT_EQ(station.camera.Commands(), std::vector<int>(queries, query));
        // The matching try pauses too, so only the first query goes without its 5 ms.
        EXPECT_EQ(station.clock.sleeps, std::vector<uint32_t>(queries - 1, 5));
    }
}

TEST(WaitForStatus, AnUnknownKindSendsNothing) {
    CameraRig station;
    // An empty transcript means no query, no wait and no timeout box for a kind outside the known
    // ones.
    station.stationCamera.WaitForStatus(8, 0);
    station.stationCamera.WaitForStatus(-1, 0);
    EXPECT_TRUE(station.camera.Transcript().empty());
}

}  // namespace
}  // namespace pictavo

// The test below still runs, because googletest registers each TEST during static initialisation,
// before main starts.
int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }

// The transcripts above name the controls and the camera's codes; these are the numbers they stand
// for on the wire, as the camera and the library define them. A renumbered name fails here.
TEST(ProtocolNames, StandForTheCamerasNumbers) {
    // The name is kept only for the failure message. Both numbers are long, so controls, formats
    // and commands fit one table whatever their own types are.
    struct Pinned {
        const char* name;
        long value;
        long number;
    };
// #name turns the constant's name into text and the cast turns its value into a number, so the two
// cannot drift apart.
#define PIN(name, number) Pinned{#name, static_cast<long>(name), number}
    // A number may occur in both groups, such as 29 for CAM_CTL_PARAMETER and CMD_29, since
    // controls and commands are separate numberings.
    const Pinned pinned[] = {
        PIN(CAM_CTL_CAMERA_ENABLE, 25), PIN(CAM_CTL_COMMAND, 11), PIN(CAM_CTL_FLASH_MODE, 133),
        PIN(CAM_CTL_OFFSET_X, 2), PIN(CAM_CTL_OFFSET_Y, 3), PIN(CAM_CTL_OUTPUT_HEIGHT, 32),
        PIN(CAM_CTL_OUTPUT_WIDTH, 31), PIN(CAM_CTL_PARAMETER, 29), PIN(CAM_CTL_PIXEL_FORMAT, 13),
        PIN(CAM_CTL_ROTATION, 52), PIN(CAM_CTL_SECOND_ANSWER, 6), PIN(CAM_CTL_STREAM_MODE, 8),
        PIN(CAM_CTL_WINDOW_HEIGHT, 34), PIN(CAM_CTL_WINDOW_WIDTH, 33), PIN(CAM_FORMAT_BGR24, 2),
        PIN(CAM_STREAM_CONTINUOUS, 1), PIN(CAM_STREAM_ON_DEMAND, 2), PIN(CAM_STREAM_STOPPED, 0), PIN(CMD_161, 161),
        PIN(CMD_29, 29), PIN(CMD_AE_MANUAL, 18), PIN(CMD_FLASH_END, 128), PIN(CMD_FLASH_START, 127),
        PIN(CMD_FOCUS_AUTO, 9), PIN(CMD_FOCUS_MANUAL, 10), PIN(CMD_FRAME_DELAY, 129), PIN(CMD_GAIN_PRESET1, 58),
        PIN(CMD_GAIN_PRESET2, 59), PIN(CMD_IDENTIFY, 176), PIN(CMD_IRIS_BRIGHTER, 6), PIN(CMD_IRIS_DARKER, 5),
        PIN(CMD_IRIS_POS_BASE, 40), PIN(CMD_NONE, 0), PIN(CMD_READY_QUERY, 137), PIN(CMD_READ_AE, 168),
        PIN(CMD_READ_APERTURE, 174), PIN(CMD_READ_BLUE_GAIN, 145), PIN(CMD_READ_CHROMA, 32),
        PIN(CMD_READ_FOCUS, 170), PIN(CMD_READ_GAIN, 171), PIN(CMD_READ_IRIS, 173), PIN(CMD_READ_RED_GAIN, 144),
        PIN(CMD_READ_SHUTTER, 172), PIN(CMD_READ_WB, 169), PIN(CMD_READ_ZOOM, 155), PIN(CMD_SET_BLUE_GAIN, 143),
        PIN(CMD_SET_CHROMA, 31), PIN(CMD_SET_COLOUR2, 146), PIN(CMD_SET_RED_GAIN, 142), PIN(CMD_SET_SHARPNESS, 178),
        PIN(CMD_SET_ZOOM, 157), PIN(CMD_SHUTTER_FLASH, 57), PIN(CMD_WB_AUTO, 7), PIN(CMD_WB_HOLD, 12),
        PIN(CMD_WB_MODE2, 8), PIN(CMD_ZOOM_IN_FAST, 23), PIN(CMD_ZOOM_IN_MED, 1), PIN(CMD_ZOOM_IN_SLOW, 21),
        PIN(CMD_ZOOM_OUT_FAST, 24), PIN(CMD_ZOOM_OUT_MED, 2), PIN(CMD_ZOOM_OUT_SLOW, 22), PIN(CMD_ZOOM_STOP, 3)
    };
#undef PIN
    // EXPECT rather than ASSERT, so one run lists every renumbered constant.
    for (const auto& pin : pinned) EXPECT_EQ(pin.value, pin.number) << pin.name;
}
