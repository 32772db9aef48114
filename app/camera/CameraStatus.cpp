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

void StationCamera::WaitForStatus(int kind, int expected) {
    if (kind < STATUS_FOCUS || kind > STATUS_CHROMA) return;  // no query exists for it
    const StatusQuery& query = kStatusQueries[kind];
    if (QueryCamera(query.command, 0) == expected) return;

    int lastTry = 0;
    bool matched = false;
    for (int attempt = 0; attempt < kStatusTries && !matched; ++attempt) {
        lastTry = attempt;
        matched = QueryCamera(query.command, 0) == expected;
        m_clock.Sleep(kStatusPollMs);
    }

    const bool report = kind == STATUS_APERTURE ? lastTry > kLastSilentApertureTry : !matched;
    if (report) m_prompter.MessageBox(std::to_string(lastTry), query.timeoutCaption);
}

}  // namespace pictavo
