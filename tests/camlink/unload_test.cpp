// The library unloaded (dlclose, FreeLibrary) while a session streams: the session is closed first
// (the camera gets its stream and enable off), no thread of the library runs on in code that is
// gone, and the library loads and opens the camera again. The program loads the library itself
// and sets the library's variables as a Windows program does (SetEnvironmentVariableW), after the
// library's C runtime started.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>

#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace {

class Library {
public:
    Library() {
#ifdef _WIN32
        handle_ = LoadLibraryA(CAMLINK_LIBRARY_PATH);
#else
        handle_ = dlopen(CAMLINK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
    }
    bool Loaded() const { return handle_ != nullptr; }
    template <typename Function>
    Function* Get(const char* name) const {
#ifdef _WIN32
        return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(GetProcAddress(handle_, name)));
#else
        return reinterpret_cast<Function*>(dlsym(handle_, name));
#endif
    }
    void Unload() {
#ifdef _WIN32
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
        handle_ = nullptr;
    }

private:
#ifdef _WIN32
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

void SetVariable(const std::string& name, const std::string& value) {
#ifdef _WIN32
    SetEnvironmentVariableW(fs::path(name).wstring().c_str(), fs::path(value).wstring().c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

class UnloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("camlink-unload-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        ASSERT_TRUE(fs::create_directories(folder_));
        SetVariable("CAMLINK_DEVICE", "sim");
        SetVariable("CAMLINK_SIM", "fps=0");
        SetVariable("CAMLINK_SIM_LOCK_DIR", folder_.string());
        SetVariable("CAMLINK_TRACE", (folder_ / "trace.txt").string());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
};

TEST_F(UnloadTest, UnloadingClosesTheStreamingSessionFirst) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Library library;
        ASSERT_TRUE(library.Loaded());
        auto* open = library.Get<int()>("CamOpen");
        auto* set = library.Get<int(unsigned, int, int)>("CamSetControlValue");
        auto* getImage = library.Get<int(void*, int, int*)>("CamGetImage");
        ASSERT_TRUE(open && set && getImage);
        // Heard although set after the library loaded: no camera is attached otherwise.
        ASSERT_EQ(open(), 0);
        const std::pair<unsigned, int> preview[] = {{52, 180}, {31, 540}, {32, 960}, {33, 540},
                                                    {34, 960}, {13, 2},   {8, 1}};
        for (const auto& [id, value] : preview) ASSERT_EQ(set(id, value, 0), 0) << id;
        std::vector<unsigned char> frame(540 * 960 * 3);
        int bytes = 0;
        ASSERT_EQ(getImage(frame.data(), static_cast<int>(frame.size()), &bytes), 0);
        // The reader is left waiting for the camera's next frame to be taken, the converter for
        // the next call.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        fs::resize_file(folder_ / "trace.txt", 0);

        library.Unload();
        // A thread of the library left running would now run into unmapped code.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::vector<std::string> lines = Lines(folder_ / "trace.txt");
        std::erase_if(lines, [](const std::string& line) { return line.rfind("bulk-read", 0) == 0; });
        EXPECT_EQ(lines, (std::vector<std::string>{"write 6 0", "write 6 0", "write 23 0"}));
    }
}

}  // namespace
