// pictavo-host against a stand-in station window made by the test.
#include "platform/WindowMessages.h"
#include "support/FakeFolder.h"
#include "support/FakeProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;
using test::ServeUntilExit;
using test::SpawnProcess;

const std::string kHost = PICTAVO_BINARY_DIR "/tools/pictavo-host";

// A missing file reads as an empty string, the same as a command that printed nothing, so a
// comparison with "" does not prove that the file was created.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PictavoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
        // A fatal failure in SetUp skips the test body, so a host that was not built shows up as
        // its missing path rather than as a puzzling exit code.
        ASSERT_TRUE(std::filesystem::exists(kHost)) << kHost;
    }

    // The station window, recording what it receives.
    void OpenStation() {
        // Messages are answered with 0 and kept in arrival order, so a test can check how many
        // came as well as which.
        station = WindowEndpoint::Create(kStationWindowTitle, [this](const WindowMessage& m) {
            received.push_back(m);
            return int64_t{0};
        });
        ASSERT_TRUE(station);
    }

    // Runs within a test share out.txt and err.txt, so read them before starting the next command.
    test::ChildProcess Run(const std::string& command) {
        return SpawnProcess(kHost, {command}, folder / "out.txt", folder / "err.txt");
    }

    FakeFolder folder;
    FakeFolder windows;
    // Members are built in declaration order: `windows` has to stay above this line because its
    // path is read here.
    ScopedEnv windowsDir{"PICTAVO_WINDOWS_DIR", windows.Path().string()};
    std::unique_ptr<WindowEndpoint> station;
    std::vector<WindowMessage> received;
};

TEST_F(PictavoHostTest, HideShowAndCloseSendTheirMessagesToTheStation) {
    OpenStation();
    const struct {
        const char* command;
        uint32_t message;
    } cases[] = {{"hide", 1234}, {"show", 1274}, {"close", 16}};
    for (const auto& c : cases) {
        // Emptied for each command, so that a size of 1 proves this run sent exactly one message
        // and received[0] belongs to it.
        received.clear();
        EXPECT_EQ(ServeUntilExit(Run(c.command)), 0) << c.command << ": " << ReadText(folder / "err.txt");
        ASSERT_EQ(received.size(), 1u) << c.command;
        EXPECT_EQ(received[0].message, c.message) << c.command;
    }
}

TEST_F(PictavoHostTest, WithoutAStationEveryCommandSaysSoAndFails) {
    for (const char* command : {"hide", "show", "close", "listen"}) {
        EXPECT_EQ(ServeUntilExit(Run(command)), 1) << command;
        EXPECT_NE(ReadText(folder / "err.txt").find("no station is running"), std::string::npos)
            << command;
    }
    // A usage mistake gives 2 although no station is running here either, so the exit code
    // separates a wrong command line from a missing station, which gives 1.
    EXPECT_EQ(ServeUntilExit(Run("dance")), 2);
    EXPECT_NE(ReadText(folder / "err.txt").find("usage:"), std::string::npos);
}

// One convention for the command line: help and version on standard output with exit 0, usage
// errors on standard error with exit 2, options before or after the command.
TEST_F(PictavoHostTest, CommandLineConvention) {
    const std::string saveDir = folder.Path().string();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;  // empty: nothing on standard output
        std::string err;  // empty: nothing on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Exit codes: 0 done", ""},
        {{"close", "--help"}, 0, "usage: pictavo-host", ""},
        {{"--version"}, 0, "pictavo-host 1.", ""},
        {{}, 2, "", "usage: pictavo-host"},
        {{"dance"}, 2, "", "unknown command dance"},
        {{"--frob", "hide"}, 2, "", "unknown option --frob"},
        {{"hide", "show"}, 2, "", "one command at a time"},
        {{"hide", "--save", saveDir}, 2, "", "--save goes with listen only"},
        {{"listen", "--save"}, 2, "", "--save needs a folder"},
        // Options after or before the command: parsed alike, then no station to find.
        {{"--save", saveDir, "listen"}, 1, "", "no station is running"},
        {{"listen", "--save", saveDir}, 1, "", "no station is running"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& word : c.arguments) line += word + " ";
        SCOPED_TRACE(line);
        EXPECT_EQ(ServeUntilExit(SpawnProcess(kHost, c.arguments, folder / "out.txt", folder / "err.txt")),
                  c.exitCode);
        const std::string out = ReadText(folder / "out.txt"), err = ReadText(folder / "err.txt");
        // The stream expected to be silent is compared exactly, so a usage error that also leaks
        // to standard output fails; the other stream needs just the fragment.
        if (c.out.empty()) EXPECT_EQ(out, "");
        else EXPECT_NE(out.find(c.out), std::string::npos) << out;
        if (c.err.empty()) EXPECT_EQ(err, "");
        else EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
}

class ListeningHost : public PictavoHostTest {
protected:
    // Starts `listen` and serves the station until the host has registered.
    void StartListening() {
        // The station window comes first: `listen` started without one exits with 1, as
        // WithoutAStationEveryCommandSaysSoAndFails checks.
        OpenStation();
        host = Run("listen");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The host's message is received while this thread pumps, so a plain sleep would not do.
        // The 10 s deadline turns a host that does not register into a failure that shows its
        // error output.
        while (received.empty() && std::chrono::steady_clock::now() < deadline) {
            PumpWindowMessages(20);
        }
        ASSERT_EQ(received.size(), 1u) << ReadText(folder / "err.txt");
        ASSERT_EQ(received[0].message, 1224u);
        // The registration, message 1224, carries the host's own window handle in wParam; the
        // tests send their notifications back through it. Zero is the value the field has before
        // registration.
        hostWindow = static_cast<WindowHandle>(received[0].wParam);
        ASSERT_NE(hostWindow, 0u);
    }

    test::ChildProcess host;
    WindowHandle hostWindow = 0;
};

TEST_F(ListeningHost, RegistersAndPrintsEachNotificationUntilTheStationCloses) {
    StartListening();
    EXPECT_EQ(FindWindow("pictavo-host"), hostWindow);
    EXPECT_EQ(SendMessage(hostWindow, 1324), 0);
    EXPECT_EQ(SendMessage(hostWindow, 1324), 0);
    // Unlike 1324, this message makes the host finish, with exit code 0, so its output is complete
    // by the time the file is read below.
    EXPECT_EQ(SendMessage(hostWindow, 1325), 0);
    EXPECT_EQ(ServeUntilExit(host), 0);
    EXPECT_EQ(ReadText(folder / "out.txt"),
              "1324 picture delivered\n1324 picture delivered\n1325 station closing\n");
}

TEST_F(ListeningHost, ReportsAStationThatEndsWithoutClosing) {
    StartListening();
    // The window goes without a 1325 being sent, so the host has to notice the loss itself. Exit
    // code 3 tells this apart from 1 (no station at the start) and 0 (the station announced its
    // closing).
    station.reset();
    EXPECT_EQ(ServeUntilExit(host), 3);
    EXPECT_NE(ReadText(folder / "err.txt").find("went away"), std::string::npos);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
