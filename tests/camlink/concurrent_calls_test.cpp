// Calls of the exports from two threads at once, every pair of exports (each with itself too),
// against the emulated camera: nothing hangs, every call returns one of its codes within its
// limit, and the session still streams afterwards. The sanitizer builds see any memory error or
// data race the pair causes.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "camlink.h"
#include "test_support.h"

using camlink_test::UseSim;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Small pictures (a quarter of the preview's readout), so that conversions are quick in the
// sanitizer builds; the buffer holds a whole raw frame of the largest readout as well.
constexpr int kWidth = 270, kHeight = 480;
constexpr int kImageBytes = 1920 * 1080 * 3;

// How long each thread of a pair keeps calling.
constexpr auto kRaceTime = 250ms;
// No call waits this long: a call waits for the one running within its own limit (seconds).
constexpr auto kHung = 20s;

struct Export {
    const char* name;
    std::set<int> results;  // what it may return while another thread calls too
    // One call; `n` counts the calls of this thread, `folder` is the thread's own folder.
    std::function<int(int n, const std::string& folder, std::vector<uint8_t>& buffer)> call;
};

int SetStreamStep(int n, int (*set)(unsigned, int)) {
    // Stream off, the geometry, then each mode in turn: the geometry calls are refused while a
    // stream runs, and a stream start fails after another thread's CamOpen cleared the sizes.
    const std::pair<unsigned, int> steps[] = {{CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED},
                                              {CAM_CTL_OUTPUT_WIDTH, kWidth},
                                              {CAM_CTL_OUTPUT_HEIGHT, kHeight},
                                              {CAM_CTL_WINDOW_WIDTH, kWidth},
                                              {CAM_CTL_WINDOW_HEIGHT, kHeight},
                                              {CAM_CTL_STREAM_MODE, CAM_STREAM_ON_DEMAND},
                                              {CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS},
                                              {CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_RAW},
                                              {CAM_CTL_STREAM_MODE, CAM_STREAM_STOPPED},
                                              {CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24},
                                              {CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS}};
    const auto& [id, value] = steps[static_cast<size_t>(n) % std::size(steps)];
    return set(id, value);
}

std::vector<uint8_t> BmpInfo() {
    std::vector<uint8_t> info(40, 0);
    info[0] = 40;
    return info;
}

const std::vector<Export>& Exports() {
    static const std::vector<Export> exports = {
        {"CamOpen", {CAM_OK, CAM_ERR_FAILED}, [](int, const std::string&, std::vector<uint8_t>&) { return CamOpen(); }},
        {"CamClose", {CAM_OK}, [](int, const std::string&, std::vector<uint8_t>&) { return CamClose(); }},
        {"CamGetImage",
         {CAM_OK, CAM_ERR_FAILED, CAM_ERR_STATE},
         [](int, const std::string&, std::vector<uint8_t>& buffer) {
             int bytes = -1;
             const int result = CamGetImage(buffer.data(), static_cast<int>(buffer.size()), &bytes);
             if (result == CAM_OK && (bytes < 0 || bytes > static_cast<int>(buffer.size()))) return -1;
             return result;
         }},
        {"CamGetControlValue",
         {CAM_OK, CAM_ERR_FAILED},
         [](int n, const std::string&, std::vector<uint8_t>& buffer) {
             const unsigned ids[] = {CAM_CTL_STREAM_MODE, CAM_CTL_PRODUCT_W, CAM_CTL_RAW_FRAME_BYTES,
                                     CAM_CTL_OUTPUT_WIDTH, CAM_CTL_FRAME_LENGTH};
             int bytes = 0;
             return CamGetControlValue(ids[n % 5], buffer.data(), 512, &bytes);
         }},
        {"CamSetControlValue",
         {CAM_OK, CAM_ERR_FAILED, CAM_ERR_STATE},
         [](int n, const std::string&, std::vector<uint8_t>&) {
             return SetStreamStep(n, [](unsigned id, int value) { return CamSetControlValue(id, value, 0); });
         }},
        {"CamSetControlPValue",
         {CAM_OK, CAM_ERR_FAILED, CAM_ERR_STATE},
         [](int n, const std::string&, std::vector<uint8_t>&) {
             // Another phase of the same steps than CamSetControlValue takes.
             return SetStreamStep(n + 5, [](unsigned id, int value) {
                 const uint16_t value16 = static_cast<uint16_t>(value);
                 return CamSetControlPValue(id, &value16, sizeof value16);
             });
         }},
        {"CamSaveBmpA",
         {0},
         [](int, const std::string& folder, std::vector<uint8_t>& buffer) {
             const std::vector<uint8_t> info = BmpInfo();
             const std::string path = folder + "/a.bmp";
             return CamSaveBmpA(path.c_str(), buffer.data(), 3000, info.data(), 40);
         }},
        {"CamSaveBmpW",
         {0},
         [](int, const std::string& folder, std::vector<uint8_t>& buffer) {
             const std::vector<uint8_t> info = BmpInfo();
             const std::filesystem::path path = std::filesystem::path(folder) / "w.bmp";
             const std::u16string wide = path.u16string();
             const std::basic_string<CamPathChar16> converted(wide.begin(), wide.end());
             return CamSaveBmpW(converted.c_str(), buffer.data(), 3000, info.data(), 40);
         }},
    };
    return exports;
}

struct Pair {
    size_t first, second;
};

std::vector<Pair> AllPairs() {
    std::vector<Pair> pairs;
    for (size_t a = 0; a < Exports().size(); ++a)
        for (size_t b = a; b < Exports().size(); ++b) pairs.push_back({a, b});
    return pairs;
}

// Calls one export until the race time is over; the first fault it saw, or "".
std::string CallRepeatedly(const Export& e, const std::string& folder) {
    std::vector<uint8_t> buffer(kImageBytes);
    const auto end = Clock::now() + kRaceTime;
    for (int n = 0; Clock::now() < end; ++n) {
        const auto start = Clock::now();
        const int result = e.call(n, folder, buffer);
        if (Clock::now() - start > kHung) return std::string(e.name) + " took longer than any limit";
        if (!e.results.count(result)) return std::string(e.name) + " returned " + std::to_string(result);
    }
    return "";
}

class ConcurrentCalls : public ::testing::TestWithParam<Pair> {
protected:
    void SetUp() override {
        UseSim("fps=0");
        for (auto& folder : folders_) {
            folder = camlink_test::MakeTempFolder("camlink-race-");
            ASSERT_FALSE(folder.empty());
        }
    }
    void TearDown() override {
        CamClose();
        for (const auto& folder : folders_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    // A continuous stream of small pictures, as the program's preview runs.
    static void StartStream() {
        ASSERT_EQ(CamOpen(), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_ROTATION, 180, 0), CAM_OK);
        ASSERT_EQ(camlink_test::SetSizes(kWidth, kHeight, kWidth, kHeight), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_PIXEL_FORMAT, CAM_FORMAT_BGR24, 0), CAM_OK);
        ASSERT_EQ(CamSetControlValue(CAM_CTL_STREAM_MODE, CAM_STREAM_CONTINUOUS, 0), CAM_OK);
    }

    std::array<std::string, 2> folders_;
};

TEST_P(ConcurrentCalls, NeitherHangsNorFailsOutsideItsCodes) {
    const Export& first = Exports()[GetParam().first];
    const Export& second = Exports()[GetParam().second];
    StartStream();
    auto one = std::async(std::launch::async, CallRepeatedly, std::cref(first), folders_[0]);
    auto other = std::async(std::launch::async, CallRepeatedly, std::cref(second), folders_[1]);
    for (auto* done : {&one, &other}) {
        if (done->wait_for(kHung + kRaceTime + 10s) != std::future_status::ready) {
            ADD_FAILURE() << first.name << " and " << second.name << ": a call never returned";
            std::fflush(stdout);
            std::_Exit(1);  // the hung thread cannot be joined
        }
    }
    EXPECT_EQ(one.get(), "");
    EXPECT_EQ(other.get(), "");

    // The session still works: a new stream delivers pictures. (A loaded machine running the
    // sanitizer builds may need more than one call's 1000 ms for the first picture.)
    StartStream();
    std::vector<uint8_t> picture(kWidth * kHeight * 3);
    int bytes = 0, result = CAM_ERR_FAILED;
    for (int call = 0; call < 5 && result == CAM_ERR_FAILED; ++call) {
        result = CamGetImage(picture.data(), static_cast<int>(picture.size()), &bytes);
    }
    EXPECT_EQ(result, CAM_OK);
    EXPECT_EQ(bytes, kWidth * kHeight * 3);
}

INSTANTIATE_TEST_SUITE_P(EveryPair, ConcurrentCalls, ::testing::ValuesIn(AllPairs()),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                             return std::string(Exports()[info.param.first].name) + "_" +
                                    Exports()[info.param.second].name;
                         });

}  // namespace
