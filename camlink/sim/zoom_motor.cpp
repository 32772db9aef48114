/*
 * Works out the zoom position on demand from the last settled position, the speed and the time
 * since then; each command settles first, so that the old motion counts up to now before speed or
 * target change.
 */
#include "sim/zoom_motor.h"

#include <algorithm>
#include <cmath>

namespace camlink::sim {

double ZoomMotor::Position(Clock::time_point now) const {
    if (speed_ == 0 || now <= since_) return position_;
    double travelled = speed_ * std::chrono::duration<double>(now - since_).count();
    double distance = target_ - position_;
    // From 1000 to 4000 at 250 per second, 2 seconds give 1500. From 12 seconds on the target
    // itself is returned, so Moving can compare exactly.
    if (travelled >= std::abs(distance)) return target_;
    return position_ + std::copysign(travelled, distance);
}

bool ZoomMotor::Moving(Clock::time_point now) const { return speed_ != 0 && Position(now) != target_; }

void ZoomMotor::Settle(Clock::time_point now) {
    position_ = Position(now);
    since_ = now;
}

void ZoomMotor::Run(double signedSpeed, Clock::time_point now) {
    Settle(now);
    speed_ = std::abs(signedSpeed);
    target_ = signedSpeed > 0 ? kMaxPosition : 0;
}

void ZoomMotor::Stop(Clock::time_point now) {
    Settle(now);
    speed_ = 0;
    target_ = position_;
}

void ZoomMotor::DriveTo(uint16_t target, Clock::time_point now) {
    Settle(now);
    speed_ = kFastSpeed;
    target_ = std::min<double>(target, kMaxPosition);
}

}  // namespace camlink::sim
