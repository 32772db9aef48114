#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace camlink_test {

void UseSim(const std::string& knobs) {
    setenv("CAMLINK_DEVICE", "sim", 1);
    setenv("CAMLINK_SIM", knobs.c_str(), 1);
}

Trace::Trace() {
    char name[] = "/tmp/camlink-trace-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    setenv("CAMLINK_TRACE", path_.c_str(), 1);
}

Trace::~Trace() {
    unsetenv("CAMLINK_TRACE");
    std::remove(path_.c_str());
}

std::vector<std::string> Trace::Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void Trace::Clear() { std::ofstream(path_, std::ios::trunc); }

}  // namespace camlink_test
