// The lens zoom motor: runs at one of three speeds while a zoom command holds, stops on command,
// or drives to a requested position. Its position follows the time it is given (a monotonic
// clock), never the number of calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace camlink::sim {

class ZoomMotor {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kMaxPosition = 4000;  // 0 wide angle, kMaxPosition full zoom in
    // Units per second.
    static constexpr double kSlowSpeed = 250;
    static constexpr double kMediumSpeed = 1000;
    static constexpr double kFastSpeed = 2500;

    // Starts moving towards the end stop in that direction (positive: zoom in).
    void Run(double signedSpeed, Clock::time_point now);
    void Stop(Clock::time_point now);
    void DriveTo(uint16_t target, Clock::time_point now);
    double Position(Clock::time_point now) const;
    bool Moving(Clock::time_point now) const;

private:
    void Settle(Clock::time_point now);

    double position_ = 0;
    double target_ = 0;
    double speed_ = 0;  // unsigned; direction from target_
    Clock::time_point since_{};
};

}  // namespace camlink::sim
