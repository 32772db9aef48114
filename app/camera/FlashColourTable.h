// The flash colour correction table (a row per flash step, Default and Fluorescent columns) and
// the iris position a flash strength level uses.
#pragma once

#include <algorithm>

namespace pictavo {

struct FlashColourDelta {
    int red;
    int blue;
};

// Step 1 to 8 (anything else is taken as the nearest of them, so the table is never left).
constexpr FlashColourDelta FlashColourCorrection(int step, bool fluorescent) {
    constexpr FlashColourDelta kFluorescent[8] = {{-1, 1},  {-1, 3},  {-1, 5},  {-2, 7},
                                                  {-2, 9},  {-3, 13}, {-3, 15}, {-4, 17}};
    constexpr FlashColourDelta kDefault[8] = {{-2, 6},  {-2, 8},  {-2, 10}, {-3, 12},
                                              {-3, 14}, {-4, 18}, {-4, 20}, {-5, 22}};
    const int row = std::clamp(step, 1, 8) - 1;
    return fluorescent ? kFluorescent[row] : kDefault[row];
}

// Half the level, an odd level counted up (17 gives 9).
constexpr int FlashIrisPosition(int flashIrisLevel) { return (flashIrisLevel + 1) / 2; }

}  // namespace pictavo
