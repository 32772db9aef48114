// camctl run as a program against the emulated camera: output, exit codes and device traffic.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "camlink.h"
#include "internal_convert_reference.h"
#include "support/ImageFiles.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// An exitCode of -1 means popen failed or the shell did not end normally; it matches none of
// camctl's own codes, 0 to 5, so such a run cannot pass for an expected failure.
struct ProgramRun {
    int exitCode;
    std::string output;  // standard output and standard error
};

// Runs camctl with the given arguments (already shell-safe) and the current environment; the
// output is both streams, or only standard output when `streams` says "2>/dev/null".
ProgramRun Camctl(const std::string& arguments, const std::string& streams = "2>&1") {
    // The shell that popen starts interprets this line, so the redirection works, but spaces or
    // quotes inside an argument would split or change it.
    const std::string command = std::string(CAMCTL_PATH) + " " + arguments + " " + streams;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, "popen failed"};
    std::string output;
    // The output is read to end of file before pclose, since closing the pipe early could stop a
    // program that is still printing.
    std::array<char, 4096> chunk{};
    size_t read = 0;
    while ((read = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), read);
    // pclose returns a wait status, not the exit code: on Linux an exit with 3 arrives as 768, and
    // WEXITSTATUS turns it back into 3.
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The trace holds the wanted lines in this order; a wanted line without a value matches any value.
bool Contains(const std::vector<std::string>& lines, const std::vector<std::string>& sequence) {
    // The search position only moves forward, which is what enforces the order; other trace lines
    // may lie between two matches.
    auto at = lines.begin();
    for (const std::string& wanted : sequence) {
        // The added space keeps numbers whole: "read 26" matches "read 26 300" but not "read 260
        // 1".
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return line == wanted || line.rfind(wanted + " ", 0) == 0;
        });
        if (at == lines.end()) return false;
        // Stepping past the match means that two equal wanted lines need two separate trace lines.
        ++at;
    }
    return true;
}

// Gives each test its own temporary folder, so picture files from one test cannot satisfy the
// checks of another.
class CamctlTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the name has to be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/camctl-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// A file that cannot be opened gives an empty vector, which the caller's size check then catches.
std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Reads four bytes, low byte first: 80 07 00 00 in hexadecimal gives 128 + 7 * 256 = 1920. The
// caller makes sure that at + 3 is inside the vector. The top byte is widened to unsigned before
// the shift because a value of 128 or more would not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

TEST_F(CamctlTest, InfoShowsIdentityAndSensorMaximum) {
    camlink_test::UseSim("vid=0x1234,pid=0x00ab,manufacturer=Acme,product=Badge Cam,serial=SN42,max-width=1280,"
                         "max-height=1600");
    const ProgramRun run = Camctl("info");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The spaces are part of the check: camctl pads label and colon to 22 characters and adds one
    // space, so values start in the same column.
    for (const char* line : {"vendor id:             0x1234", "product id:            0x00ab",
                             "manufacturer:          Acme", "product:               Badge Cam",
                             "serial:                SN42", "sensor maximum width:  1280",
                             "sensor maximum height: 1600"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

TEST_F(CamctlTest, InfoShowsTheWebcamsNameAndSizes) {
    if (!CAMLINK_WEBCAM_BUILT) GTEST_SKIP() << "built without the webcam source";
    // This text is both the source to open and the product name expected in the output, so the two
    // checks below depend on its exact wording and its 640x480 size.
    const std::string source =
        "videotestsrc is-live=true ! video/x-raw,width=640,height=480,framerate=30/1";
    setenv("CAMLINK_DEVICE", "webcam", 1);
    setenv("CAMLINK_WEBCAM", source.c_str(), 1);
    const ProgramRun run = Camctl("info");
    unsetenv("CAMLINK_WEBCAM");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : {"product:               " + source, std::string("webcam sizes:          640x480")})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

TEST_F(CamctlTest, InfoNamesThePixelKernelThatCamlinkKernelChose) {
    camlink_test::UseSim();
    ::setenv("CAMLINK_KERNEL", "portable", 1);
    ProgramRun run = Camctl("info");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("pixel kernel:          portable\n"), std::string::npos) << run.output;
    // A name the library does not know: said on stderr, and the fastest kernel is used.
    ::setenv("CAMLINK_KERNEL", "fastest", 1);
    run = Camctl("info");
    ::unsetenv("CAMLINK_KERNEL");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("CAMLINK_KERNEL=fastest: no such kernel"), std::string::npos) << run.output;
    // The unknown name must not end up selecting the portable kernel; the next check makes sure
    // that a kernel line is printed at all, so this one cannot pass on missing output.
    EXPECT_EQ(run.output.find("pixel kernel:          portable"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("pixel kernel:          "), std::string::npos) << run.output;
}

TEST_F(CamctlTest, MissingCameraUnknownIdAndRefusedRequestsExitNonZero) {
    struct Case {
        std::string knobs, arguments;
        int exitCode;
        std::string message;
    };
    // The rows separate the exit codes: 3 and 5 for a camera that cannot be opened, 4 for a
    // control the library refuses to know, and 1 for a known control whose value or request fails.
    const Case cases[] = {
        {"absent", "info", 3, "no camera found"},
        {"busy", "get 1", 5, "the camera is in use by another program"},
        {"", "get 200", 4, "unknown control"},
        {"", "set 20 5", 4, "unknown control"},  // read-only
        {"", "set 52 45", 1, "out of range"},
        {"stall=all", "set 1 1", 1, "request failed"},
    };
    for (const Case& c : cases) {
        camlink_test::UseSim(c.knobs);
        const ProgramRun run = Camctl(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.arguments << "\n" << run.output;
    }
    // Without CAMLINK_DEVICE the emulated camera is not selected, so this run expects exit 3 and
    // would fail on a machine where a usable camera is found.
    unsetenv("CAMLINK_DEVICE");
    EXPECT_EQ(Camctl("info").exitCode, 3);
}

// The station holds the camera: camctl says so instead of "no camera found".
TEST_F(CamctlTest, ACameraHeldByAnotherProgramIsReportedInUse) {
    camlink_test::UseSim();
    // The test process itself holds the camera while camctl runs as a second process, so the hold
    // has to be visible across processes.
    ASSERT_EQ(CamOpen(), CAM_OK);
    const ProgramRun run = Camctl("info");
    // The camera is released before the last run below, which expects to open it.
    CamClose();
    EXPECT_EQ(run.exitCode, 5) << run.output;
    EXPECT_NE(run.output.find("camctl: the camera is in use by another program"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("no camera found"), std::string::npos) << run.output;
    EXPECT_EQ(Camctl("info").exitCode, 0) << "free again once released";
}

// One convention for the command line: help and version on standard output with exit 0, usage
// errors on standard error with exit 2, options before or after the command's words.
TEST_F(CamctlTest, CommandLineConvention) {
    camlink_test::UseSim();
    struct Case {
        std::string arguments;
        int exitCode;
        std::string stdoutHas;  // empty: nothing on standard output
        std::string bothHave;
    };
    const Case cases[] = {
        {"--help", 0, "Exit codes: 0 done", "usage: camctl"},
        {"-h", 0, "usage: camctl", "usage: camctl"},
        {"info --help", 0, "usage: camctl", "usage: camctl"},
        {"--version", 0, "camctl 1.", "camctl 1."},
        {"", 2, "", "camctl: no command"},
        {"frobnicate", 2, "", "usage: camctl"},
        {"get twelve", 2, "", "ID must be a number"},
        {"set 52", 2, "", "usage: camctl"},
        {"--bogus info", 2, "", "unknown option --bogus"},
        {"get 1 --preview", 2, "", "--preview goes with grab only"},
        {"grab " + (dir_ / "frame.png").string(), 2, "", "must end in .bmp, .jpg or .jpeg"},
        {"get 35", 0, "255", "255"},
        {"set 52 -90", 1, "", "out of range"},  // a negative number is a value, not an option
        {"--preview grab " + (dir_ / "p.bmp").string(), 0, "540 x 960", "540 x 960"},
    };
    // Each row runs twice, so its command must be repeatable; the grab simply writes the same file
    // again. The first run checks the merged streams, the second standard output alone. For a
    // usage error the second must be exactly empty, which shows that the message went to standard
    // error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun both = Camctl(c.arguments);
        EXPECT_EQ(both.exitCode, c.exitCode) << both.output;
        EXPECT_NE(both.output.find(c.bothHave), std::string::npos) << both.output;
        const ProgramRun out = Camctl(c.arguments, "2>/dev/null");
        if (c.stdoutHas.empty()) EXPECT_EQ(out.output, "");
        else EXPECT_NE(out.output.find(c.stdoutHas), std::string::npos) << out.output;
    }
}

// A .jpg name gets a JPG (either case of the extension), not BMP bytes under that name.
TEST_F(CamctlTest, GrabWritesAJpgForAJpgName) {
    camlink_test::UseSim("pattern=solid:140:100:170");
    const auto expected = convert_test::FormulaBgr(140, 100, 170);  // blue, green, red
    for (const char* name : {"frame.jpg", "FRAME.JPEG"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        const ProgramRun run = Camctl("grab --preview " + file.string());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("JPG"), std::string::npos) << run.output;
        const auto decoded = pictavo::test::DecodeJpeg(file);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(decoded.width, 540);
        EXPECT_EQ(decoded.height, 960);
        int worst = 0;
        // The decoder delivers red, green, blue while expected holds blue, green, red, hence the
        // index 2 - c: red at c = 0 is compared with expected[2].
        for (size_t at = 0; at < decoded.rgb.size(); at += 3)
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(decoded.rgb[at + c] - expected[2 - c]));
        // JPG is lossy, so each channel may differ a little from the formula's colour; the BMP
        // test demands exact bytes.
        EXPECT_LE(worst, 3);
    }
}

TEST_F(CamctlTest, GetAndSetRoundTrip) {
    camlink_test::UseSim();
    EXPECT_EQ(Camctl("set 52 90").exitCode, 0);  // accepted (each run is a fresh session)
    const ProgramRun product = Camctl("get 28");       // UTF-16 string control, printed as UTF-8
    EXPECT_EQ(product.output, "Pictavo Emulated Camera\n");
    EXPECT_EQ(Camctl("get 35").output, "255\n");
    // 0x24 is 36: the control number may be given in hexadecimal as well as in decimal.
    EXPECT_EQ(Camctl("get 0x24").output, "1920\n");
}

TEST_F(CamctlTest, CommandUsesTheMailbox) {
    camlink_test::UseSim("model=1600");
    camlink_test::Trace trace;
    const ProgramRun identify = Camctl("command 176");
    EXPECT_EQ(identify.exitCode, 0) << identify.output;
    EXPECT_EQ(identify.output, "1600\n");
    EXPECT_TRUE(Contains(trace.Lines(), {"write 7 176", "read 26 1600"}));

    // The old lines are dropped so that only traffic of the next run can satisfy the next check.
    trace.Clear();
    const ProgramRun ready = Camctl("command 137");  // answers through control 6 (register 4)
    EXPECT_EQ(ready.output, "175\n");
    EXPECT_TRUE(Contains(trace.Lines(), {"write 7 137", "read 4 175"}));

    trace.Clear();
    EXPECT_EQ(Camctl("command 157 300").exitCode, 0);  // parameter first, then the code
    // The last wanted line has no value, so whatever answer the camera gives after the command is
    // accepted.
    EXPECT_TRUE(Contains(trace.Lines(), {"write 26 300", "write 7 157", "read 26"}));
}

// A solid scene converts to one known colour everywhere; the frame is read on demand at the
// readout that holds the portrait size.
TEST_F(CamctlTest, GrabWritesPortraitBmp) {
    struct Case {
        const char* option;
        uint32_t width, height;
        const char* bulkRead;
    };
    // The bulk sizes are two bytes per pixel: 1080 * 1920 * 2 = 4147200 and 540 * 960 * 2 =
    // 1036800. A grab that read the larger readout for a preview would fail here.
    const Case cases[] = {{"", 1080, 1920, "bulk-read 4147200 4147200"},
                          {" --preview", 540, 960, "bulk-read 1036800 1036800"}};
    const auto expected = convert_test::FormulaBgr(140, 100, 170);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        camlink_test::UseSim("pattern=solid:140:100:170");
        camlink_test::Trace trace;
        const fs::path file = dir_ / "frame.bmp";
        const ProgramRun run = Camctl("grab " + file.string() + c.option);
        ASSERT_EQ(run.exitCode, 0) << run.output;

        const std::vector<uint8_t> bmp = ReadFile(file);
        const size_t pixelBytes = size_t{c.width} * c.height * 3;
        // 54 is the 14-byte file header plus the 40-byte information header. Rows need no padding,
        // as 1080 * 3 = 3240 and 540 * 3 = 1620 are multiples of 4, so the full picture is 6220800
        // + 54 bytes. The assertion also protects the fixed offsets read below.
        ASSERT_EQ(bmp.size(), 54 + pixelBytes);
        EXPECT_EQ(Le32(bmp, 10), 54u);
        EXPECT_EQ(Le32(bmp, 14), 40u);
        EXPECT_EQ(Le32(bmp, 18), c.width);
        EXPECT_EQ(Le32(bmp, 22), c.height);  // positive: bottom-up
        EXPECT_EQ(bmp[28], 24);
        // Wrong pixels are counted and checked once, since an expectation per pixel could print up
        // to two million failures.
        size_t wrong = 0;
        for (size_t at = 54; at < bmp.size(); at += 3)
            wrong += !std::equal(expected.begin(), expected.end(), bmp.begin() + static_cast<ptrdiff_t>(at));
        EXPECT_EQ(wrong, 0u);
        // The order matters: the bulk read has to fall between the two writes to register 6, so a
        // grab that never writes the closing 0 fails.
        EXPECT_TRUE(Contains(trace.Lines(), {"write 6 2", c.bulkRead, "write 6 0"}));
    }
}

// Both formats are tried because they take different paths: the BMP is written by the library's
// CamSaveBmpA, the JPG by camctl's own WriteJpegFile. Each has to bring the system's error text
// through to the user.
TEST_F(CamctlTest, GrabIntoMissingFolderFails) {
    camlink_test::UseSim();
    const ProgramRun run = Camctl("grab " + (dir_ / "missing" / "x.bmp").string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("No such file or directory"), std::string::npos) << run.output;
    const ProgramRun jpg = Camctl("grab " + (dir_ / "missing" / "x.jpg").string());
    EXPECT_EQ(jpg.exitCode, 1);
    EXPECT_NE(jpg.output.find("No such file or directory"), std::string::npos) << jpg.output;
}
