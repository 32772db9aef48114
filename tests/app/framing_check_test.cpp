// pictavo-check run as a program: its report, its JSON and its exit codes on the astronaut
// fixture, pictures made from it, a file that is no picture, and missing cascades.
#include "support/FakeFolder.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

namespace pictavo {
namespace {

struct CheckRun {
    // Stays -1 when the program can't be started or is ended by a signal, so it never equals the
    // 0, 1 or 2 the tests expect.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the program through the shell: standard output comes back over the pipe, standard error
// goes to a file in a folder of this call's own. The arguments are not quoted, so the shell splits
// them at spaces; environment is put in front of the command as NAME=value and holds for that one
// run.
CheckRun Check(const std::string& arguments, const std::string& environment = "") {
    test::FakeFolder folder;
    const std::string errFile = (folder / "stderr").string();
    const std::string command =
        environment + " " PICTAVO_BINARY_DIR "/tools/pictavo-check " + arguments + " 2>" + errFile;
    CheckRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> chunk{};
    size_t read = 0;
    while ((read = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), read);
    // pclose waits for the program to end, so the error file is complete when it is read below.
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errFile);
    run.err.assign(std::istreambuf_iterator<char>(err), {});
    return run;
}

const std::string kFixture = PICTAVO_TEST_DATA_DIR "/astronaut_face.png";

class PictavoCheck : public ::testing::Test {
protected:
    // The suffix of name picks the file format. A failed save is reported, but the path is still
    // returned and the test goes on.
    std::string Save(const QImage& picture, const char* name) {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(picture.save(QString::fromStdString(path)));
        return path;
    }
    test::FakeFolder folder;
};

TEST_F(PictavoCheck, AWellFramedPortraitPassesInEveryFileType) {
    const QImage fixture(QString::fromStdString(kFixture));
    const std::string jpg = Save(fixture, "face.jpg"), bmp = Save(fixture, "face.bmp");
    const CheckRun run = Check(kFixture + " " + jpg + " " + bmp);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("1 face found, eyes at ("), std::string::npos) << run.out;
    // Only the whole per cent is compared; the decimals may vary.
    EXPECT_NE(run.out.find("eye distance 21."), std::string::npos) << run.out;
    size_t oks = 0;
    // Searching on from at + 1 steps past the hit just counted.
    for (size_t at = run.out.find("verdict: OK"); at != std::string::npos; at = run.out.find("verdict: OK", at + 1)) ++oks;
    EXPECT_EQ(oks, 3u) << run.out;
}

TEST_F(PictavoCheck, ASmallFaceFailsWithItsHintAndTheLimitsCanBeGiven) {
    // Three times the fixture's 210 x 280 each way, with the fixture in the middle: its eye
    // distance of about 21 % of the width becomes 7 %, under the default minimum of 20.
    QImage wide(630, 840, QImage::Format_RGB32);
    wide.fill(QColor(150, 160, 170));
    {
        // The painter's block ends before the picture is saved, so painting is finished by then.
        QPainter painter(&wide);
        painter.drawImage(210, 280, QImage(QString::fromStdString(kFixture)));
    }
    const std::string small = Save(wide, "small.png");
    const CheckRun run = Check("--json " + kFixture + " " + small);
    // One failing file is enough for 1, though the fixture in the same run passes.
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("\"file\":\"" + small + "\",\"width\":630,\"height\":840,\"faces\":1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"pass\":false,\"hint\":\"Zoom in\"}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"pass\":true,\"hint\":\"OK\"}"), std::string::npos) << run.out;
    // With limits that a face of 7 % eye distance meets, the same picture passes.
    const CheckRun lenient = Check("--eye-distance 5,30 --eye-line 40,70 --centre-tolerance 10 " + small);
    EXPECT_EQ(lenient.exitCode, 0) << lenient.out;
}

TEST_F(PictavoCheck, UnreadableFilesAndMissingCascadesExitWithTwo) {
    const std::string notPicture = (folder / "notes.jpg").string();
    std::ofstream(notPicture) << "not a picture";
    // The readable picture stands between the two unreadable ones, so the run must carry on after
    // a failure and still end with 2.
    const CheckRun run = Check(notPicture + " " + kFixture + " /nonexistent/face.png");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(notPicture + ": cannot read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("/nonexistent/face.png: cannot read"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("verdict: OK"), std::string::npos) << "the readable file is still checked";

    const CheckRun noCascades = Check(kFixture, "PICTAVO_CASCADE_DIR=/nonexistent");
    EXPECT_EQ(noCascades.exitCode, 2);
    EXPECT_NE(noCascades.err.find("face detection unavailable"), std::string::npos) << noCascades.err;

    // A minimum above the maximum is refused as a usage error, on standard error; help that was
    // asked for goes to standard output with 0.
    const CheckRun usage = Check("--eye-line 70,50 " + kFixture);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: pictavo-check"), std::string::npos);
    const CheckRun help = Check("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Exit codes: 0 every file passes"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
