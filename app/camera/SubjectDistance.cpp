/*
 * Looks up what a flash strength level means in two separate tables: one gives the distance text
 * with its colour step, the other the step alone. The two can disagree: level 20 gives step 5 in
 * the first and step 4 in the second.
 */
#include "camera/SubjectDistance.h"

#include <array>

namespace pictavo {

namespace {
// Index 0 is level 1.
constexpr std::array<SubjectDistance, 27> kDistanceByLevel{{
    {"1.3 ft ", 1},  {"1.75 ft ", 1}, {"2 ft ", 1},    {"2.25 ft ", 1}, {"2.5 ft ", 1},
    {" 2.8 ft ", 1}, {"3 ft ", 1},    {"3 ft", 2},     {"3.75 ft", 2},  {"4 ft", 2},
    {"4.25 ft", 1},  {"4.5 ft", 3},   {"5 ft", 3},     {"5.25 ft", 3},  {"5.5 ft ", 3},
    {"5.75 ft", 4},  {"6 ft", 4},     {"6.25 ft", 4},  {"6.5 ft", 5},   {"6.75 ft", 5},
    {"7.25 ft ", 5}, {"7.5 ft ", 6},  {"8.25 ft", 6},  {"8.5 ft", 6},   {"9 ft", 6},
    {"9.25", 6},     {"11.5 ft", 6},
}};

struct StepBand {
    unsigned highestLevel;
    int step;
};
// Must stay in ascending order, because the search takes the first band whose highest level is not
// below the given one.
constexpr std::array<StepBand, 8> kStartupSteps{{
    {11, 1}, {15, 2}, {18, 3}, {21, 4}, {24, 5}, {27, 6}, {29, 7}, {32, 8},
}};
}  // namespace

std::optional<SubjectDistance> SubjectDistanceForLevel(int flashIrisLevel) {
    if (flashIrisLevel < 1 || flashIrisLevel > static_cast<int>(kDistanceByLevel.size())) return std::nullopt;
    return kDistanceByLevel[static_cast<size_t>(flashIrisLevel - 1)];
}

// Level 0 falls in the first band and gives step 1, while -1 becomes 4294967295 and gives none.
std::optional<int> StartupFlashColourStep(int flashIrisLevel) {
    // Compared as unsigned, so a negative stored level counts as very large.
    const auto level = static_cast<unsigned>(flashIrisLevel);
    for (const StepBand& band : kStartupSteps)
        if (level <= band.highestLevel) return band.step;
    return std::nullopt;
}

}  // namespace pictavo
