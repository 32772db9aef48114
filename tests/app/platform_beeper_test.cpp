// The tone of the real beeper, played into a file through ALSA's file plugin (the test's own
// ~/.asoundrc makes it the default device), so the samples can be examined.
#include "platform/ToneBeeper.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace pictavo {
namespace {

using test::FakeFolder;

std::vector<int16_t> Samples(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    return samples;
}

int SignChanges(const std::vector<int16_t>& samples) {
    int changes = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if ((samples[i - 1] < 0) != (samples[i] < 0)) ++changes;
    }
    return changes;
}

class ToneBeeperTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // ALSA reads ~/.asoundrc once, when it is first used in the process.
        static FakeFolder home;
        std::ofstream(home / ".asoundrc") << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n"
                                          << "  file \"" << (home / "tone.raw").string() << "\"\n"
                                          << "  format \"raw\"\n}\n";
        setenv("HOME", home.Path().c_str(), 1);
        tone = home / "tone.raw";
    }
    static inline std::filesystem::path tone;
};

TEST_F(ToneBeeperTest, PlaysASineOfTheGivenFrequencyAndLength) {
    ASSERT_TRUE(PlaySineTone(1000, 200));
    const auto samples = Samples(tone);
    EXPECT_EQ(samples.size(), 48000u * 200 / 1000);  // mono, 48 kHz
    EXPECT_NEAR(SignChanges(samples), 2 * 1000 * 200 / 1000, 4);
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_GT(*high, 8000);
    EXPECT_LT(*low, -8000);
    EXPECT_LT(std::abs(samples.front()) + std::abs(samples.back()), 200) << "edges should fade";
}

TEST_F(ToneBeeperTest, BeepPlaysTheToneOnTheWorker) {
    std::filesystem::remove(tone);
    ToneBeeper beeper;
    beeper.Beep(200, 100);
    // The worker finishes the tone on its own; wait for the whole of it to be written.
    const uintmax_t wholeTone = 48000u * 2 * 100 / 1000;
    std::error_code missing;  // file_size gives uintmax_t(-1) until the file exists; +1 wraps it to 0
    for (int i = 0; i < 500 && std::filesystem::file_size(tone, missing) + 1 < wholeTone + 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto samples = Samples(tone);
    EXPECT_EQ(samples.size(), 48000u * 100 / 1000);
    EXPECT_NEAR(SignChanges(samples), 2 * 200 * 100 / 1000, 4);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
