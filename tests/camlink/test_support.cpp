/*
 * Steers the library through environment variables and reads back what it did. A static object
 * sets the lock folder before main; UseSim and Trace set theirs at run time, so they have to come
 * before the CamOpen they are meant for. The lock and trace folders are removed when the object
 * that set them up is destroyed. ReadControl and SetSizes wrap the exported control calls.
 */
#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <utility>

#include "camlink.h"

namespace camlink_test {
namespace {

std::string MakeLockFolder() { return MakeTempFolder("camlink-lock-"); }

// Set up before any test runs, removed when the process ends.
struct LockFolderForThisProcess {
    LockFolderForThisProcess() { setenv("CAMLINK_SIM_LOCK_DIR", LockFolder().c_str(), 1); }
    ~LockFolderForThisProcess() {
        std::error_code ignored;
        // The string in LockFolder is still alive here: it was built during this object's
        // constructor, so it is destroyed after this object.
        std::filesystem::remove_all(LockFolder(), ignored);
    }
} lockFolderForThisProcess;

}  // namespace

std::string MakeTempFolder(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return "";
    // The standard lets random_device repeat its sequence; mixing in the clock makes it less
    // likely that two processes try the same names.
    std::mt19937_64 random(std::random_device{}() ^
                           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = temp / (prefix + std::to_string(random()));
        // create_directory is false when the folder was there already: then try another name.
        if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    return "";
}

const std::string& LockFolder() {
    static const std::string folder = MakeLockFolder();
    return folder;
}

void UseSim(const std::string& knobs) {
    setenv("CAMLINK_DEVICE", "sim", 1);
    setenv("CAMLINK_SIM", knobs.c_str(), 1);
}

Trace::Trace() : folder_(MakeTempFolder("camlink-trace-")) {
    path_ = (std::filesystem::path(folder_) / "trace.txt").string();
    // Creates the empty file. With parentheses this would declare a local variable named path_ and
    // open nothing.
    std::ofstream{path_};
    setenv("CAMLINK_TRACE", path_.c_str(), 1);
}

Trace::~Trace() {
    unsetenv("CAMLINK_TRACE");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::vector<std::string> Trace::Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Trace::Clear() { std::ofstream(path_, std::ios::trunc); }

int ReadControl(unsigned id) {
    uint16_t value = 0;
    int bytes = 0;
    // -1 cannot be mistaken for a value, since 16 bits give 0 to 65535.
    if (CamGetControlValue(id, &value, sizeof value, &bytes) != CAM_OK) return -1;
    return value;
}

int SetSizes(int width, int height, int windowWidth, int windowHeight) {
    const std::pair<CamControlId, int> sizes[] = {{CAM_CTL_OUTPUT_WIDTH, width},
                                                  {CAM_CTL_OUTPUT_HEIGHT, height},
                                                  {CAM_CTL_WINDOW_WIDTH, windowWidth},
                                                  {CAM_CTL_WINDOW_HEIGHT, windowHeight}};
    for (const auto& [id, value] : sizes) {
        // Stops at the first refusal; sizes accepted before it stay set.
        if (const int result = CamSetControlValue(id, value, 0); result != CAM_OK) return result;
    }
    return CAM_OK;
}

}  // namespace camlink_test
