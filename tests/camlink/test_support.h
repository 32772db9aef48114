// Helpers shared by the library tests: emulated camera configuration and the device trace.
#pragma once

#include <string>
#include <vector>

namespace camlink_test {

// Selects the emulated camera with the given knobs (CAMLINK_SIM) for the next CamOpen.
void UseSim(const std::string& knobs = "");

// A fresh trace file for this test (CAMLINK_TRACE); Lines() reads what was appended since.
class Trace {
public:
    Trace();
    ~Trace();
    std::vector<std::string> Lines() const;
    void Clear();
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace camlink_test
