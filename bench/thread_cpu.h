// CPU time of the process's threads, by the names they give themselves (the library names its
// reader and converter, GStreamer its streaming threads after their element and pad), with how
// often each went to sleep and moved between processors.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace bench {

struct ThreadStats {
    double ns = 0;          // time on the processor
    double sleeps = 0;      // voluntary context switches: waits that blocked
    double preempted = 0;   // involuntary context switches
    double migrations = 0;  // moves to another processor
    int processor = -1;     // the processor it last ran on (of the last thread of that name)
};

// The figures of every thread alive now, summed by thread name. The switch and migration counts
// come from the scheduler's debug file; where the kernel has none they stay 0.
inline std::map<std::string, ThreadStats> ThreadStatsByName() {
    std::map<std::string, ThreadStats> byName;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return byName;
    while (const dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::string name;
        std::ifstream(dir + "/comm") >> name;
        ThreadStats& stats = byName[name];
        double ns = 0;
        std::ifstream(dir + "/schedstat") >> ns;  // first field: time on the processor
        stats.ns += ns;
        // The processor is the 39th field of stat, counted after the name in parentheses (field 2).
        std::string stat;
        std::getline(std::ifstream(dir + "/stat"), stat);
        if (const auto close = stat.rfind(')'); close != std::string::npos) {
            std::istringstream rest(stat.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 39 && rest >> field; ++i)
                if (i == 39) stats.processor = std::atoi(field.c_str());
        }
        std::ifstream sched(dir + "/sched");
        for (std::string line; std::getline(sched, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const double value = std::atof(line.c_str() + colon + 1);
            if (line.rfind("se.nr_migrations", 0) == 0)
                stats.migrations += value;
            else if (line.rfind("nr_voluntary_switches", 0) == 0)
                stats.sleeps += value;
            else if (line.rfind("nr_involuntary_switches", 0) == 0)
                stats.preempted += value;
        }
    }
    closedir(tasks);
    return byName;
}

// Nanoseconds each thread alive now has run, summed by thread name.
inline std::map<std::string, double> ThreadCpuByName() {
    std::map<std::string, double> byName;
    for (const auto& [name, stats] : ThreadStatsByName()) byName[name] = stats.ns;
    return byName;
}

}  // namespace bench
