// CPU time of the process's threads, by the names they give themselves (the library names its
// reader and converter, GStreamer its streaming threads after their element and pad).
#pragma once

#include <dirent.h>

#include <fstream>
#include <map>
#include <string>

namespace bench {

// Nanoseconds each thread alive now has run, summed by thread name.
inline std::map<std::string, double> ThreadCpuByName() {
    std::map<std::string, double> byName;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return byName;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        double ns = 0;
        std::ifstream(dir + "/comm") >> name;
        std::ifstream(dir + "/schedstat") >> ns;  // first field: time on the processor
        byName[name] += ns;
    }
    closedir(tasks);
    return byName;
}

}  // namespace bench
