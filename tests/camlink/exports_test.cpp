// The library exports exactly its eight functions; without the emulated camera built in, asking for
// it opens nothing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "camlink.h"

namespace {

// Runs nm on the built library and compares the defined dynamic symbols, as a set, with the
// expected names, so both a missing and an extra export fail. If nm cannot run, the set stays
// empty and the comparison fails. The second test is compiled only when the emulated camera is
// left out.
TEST(ExportsTest, DynamicSymbolTableHoldsTheEightFunctions) {
    const std::string command = std::string("nm -D --defined-only ") + CAMLINK_LIBRARY_PATH;
    struct PipeCloser {
        void operator()(FILE* pipe) const { pclose(pipe); }
    };
    std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    ASSERT_TRUE(pipe);
    std::set<std::string> names;
    std::array<char, 512> line;
    while (fgets(line.data(), line.size(), pipe.get())) {
        std::istringstream fields(line.data());
        std::string address, type, name;
        // The three fields of an nm line are split at white space; a line with fewer leaves name
        // empty and is skipped.
        fields >> address >> type >> name;
        if (!name.empty()) names.insert(name);
    }
    const std::set<std::string> expected = {"CamClose",           "CamGetControlValue", "CamGetImage",
                                            "CamOpen",            "CamSaveBmpA",        "CamSaveBmpW",
                                            "CamSetControlPValue", "CamSetControlValue"};
    EXPECT_EQ(names, expected);
}

#if !CAMLINK_EMULATED_CAMERA_BUILT
TEST(ExportsTest, WithoutTheEmulatedCameraSimOpensNothing) {
    setenv("CAMLINK_DEVICE", "sim", 1);
    EXPECT_EQ(CamOpen(), CAM_ERR_FAILED);
    EXPECT_EQ(CamClose(), CAM_OK);
}
#endif

}  // namespace
