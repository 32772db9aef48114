// Confirming a camera state change: poll the kind's status query until it reports the expected
// value, at most 21 queries, 5 ms apart.
#include "camera/StationCamera.h"

#include "camera/CameraCommands.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"

#include <string>

namespace pictavo {

namespace {
constexpr int kStatusTries = 20;
constexpr uint32_t kStatusPollMs = 5;
// The aperture settles slowly: a late match is still reported, an early one is not.
constexpr int kLastSilentApertureTry = 10;
}  // namespace

bool StationCamera::WaitForStatus(int kind, int expected) {
    if (kind < STATUS_FOCUS || kind > STATUS_CHROMA) return true;  // no query exists for it
    const StatusQuery& query = kStatusQueries[kind];
    // A read that failed counts as the cleared answer 0, as it always has; the caller learns
    // from the result whether any read was answered at all.
    std::optional<int> status = TryQueryCamera(query.command, 0);
    bool answered = status.has_value();
    if (status.value_or(0) == expected) return answered;

    int lastTry = 0;
    bool matched = false;
    for (int attempt = 0; attempt < kStatusTries && !matched; ++attempt) {
        lastTry = attempt;
        status = TryQueryCamera(query.command, 0);
        answered = answered || status.has_value();
        matched = status.value_or(0) == expected;
        m_clock.Sleep(kStatusPollMs);
    }

    const bool report = kind == STATUS_APERTURE ? lastTry > kLastSilentApertureTry : !matched;
    if (report) m_prompter.MessageBox(std::to_string(lastTry), query.timeoutCaption);
    return answered;
}

}  // namespace pictavo
