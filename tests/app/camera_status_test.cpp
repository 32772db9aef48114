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
    station.camera.Script(CMD_READ_BLUE_GAIN, {65535});
    station.camera.Script(CMD_READY_QUERY, {175});
    station.camera.Script(CMD_READ_ZOOM, {65535});

    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_BLUE_GAIN, 0), 65535);
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READY_QUERY, 30), 175);
    EXPECT_EQ(station.stationCamera.QueryCamera(CMD_READ_ZOOM, 0), 65535);
    station.stationCamera.SendCameraCommandWithParam(CMD_SET_ZOOM, 1200, 100);
    station.stationCamera.SendCameraCommandWithParam(CMD_SET_CHROMA, 3);

    EXPECT_EQ(station.camera.Transcript(),
              Seq(Command(145), Read(6, 65535), Command(137), Wait(30), Read(6, 175), Command(155),
                  Read(29, 65535), Param(1200), Wait(100), Command(157), Param(3), Command(31)));
}

// One status poll: the query, its answer, the 5 ms pause.
std::vector<std::string> Poll(int query, int answer) { return Seq(Command(query), Read(29, answer), Wait(5)); }

TEST(WaitForStatus, AMatchAtOnceSendsOneQueryAndShowsNothing) {
    CameraRig station;
    station.camera.model().whiteBalanceStatus = 5;
    station.stationCamera.WaitForStatus(STATUS_WHITE_BALANCE, 5);
    EXPECT_EQ(station.camera.Transcript(), Seq(Command(169), Read(29, 5)));
}

TEST(WaitForStatus, EveryKindTimesOutWithTwentyOneQueriesAndTheBox19) {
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
        station.camera.AnswerAlways(k.query, 99);
        station.stationCamera.WaitForStatus(k.kind, 7);

        std::vector<std::string> expected = Seq(Command(k.query), Read(29, 99));
        for (int attempt = 0; attempt < 20; ++attempt) expected = Seq(expected, Poll(k.query, 99));
        expected = Seq(expected, Box("19", k.caption));
        EXPECT_EQ(station.camera.Transcript(), expected);
    }
}

TEST(WaitForStatus, ApertureReportsALateMatchOtherKindsDoNot) {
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
        station.camera.Script(query, {8});
        if (c.matchingTry < 0) station.camera.AnswerAlways(query, 1);

        station.stationCamera.WaitForStatus(c.kind, 8);

        EXPECT_EQ(station.prompter.boxes, c.boxes);
        const size_t queries = c.matchingTry < 0 ? 21 : static_cast<size_t>(c.matchingTry) + 2;
        EXPECT_EQ(station.camera.Commands(), std::vector<int>(queries, query));
        EXPECT_EQ(station.clock.sleeps, std::vector<uint32_t>(queries - 1, 5));
    }
}

TEST(WaitForStatus, AnUnknownKindSendsNothing) {
    CameraRig station;
    station.stationCamera.WaitForStatus(8, 0);
    station.stationCamera.WaitForStatus(-1, 0);
    EXPECT_TRUE(station.camera.Transcript().empty());
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
