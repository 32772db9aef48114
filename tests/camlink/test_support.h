// Helpers shared by the library tests: emulated camera configuration and the device trace.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
// The POSIX environment calls the tests use, over the Windows C runtime's (an empty value removes
// the variable there).
inline int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

namespace camlink_test {

// A new empty folder in the system's temporary folder, named prefix plus a unique part; empty
// when none can be made.
std::string MakeTempFolder(const std::string& prefix);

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
    std::string folder_;
    std::string path_;
};

// Reads a 16-bit control through CamGetControlValue; -1 when the call does not return 0.
int ReadControl(unsigned id);

// Writes controls 31 to 34 (output and window size); the first result that is not 0, else 0.
int SetSizes(int width, int height, int windowWidth, int windowHeight);

// Each test process gets its own lock folder for the emulated camera (set before main runs), so
// that tests of several processes in parallel do not refuse each other. Tests of the lock itself
// set CAMLINK_SIM_LOCK_DIR themselves.
const std::string& LockFolder();

}  // namespace camlink_test
