// The distance a flash strength level is meant for, as the operator reads it under "Subject
// Distance", and the flash colour table row that goes with it.
#pragma once

#include <optional>
#include <string_view>

namespace pictavo {

struct SubjectDistance {
    std::string_view text;  // exact, blanks included
    int flashColourStep;
};

// Levels 1 to 27; any other level has no distance.
std::optional<SubjectDistance> SubjectDistanceForLevel(int flashIrisLevel);

// The flash colour step the start-up derives from the level (a coarser mapping than the distance
// table's); none above 32, where the step stays as it was.
std::optional<int> StartupFlashColourStep(int flashIrisLevel);

}  // namespace pictavo
