// The camera's command mailbox as the program uses it. The command codes, answers and status
// values are the camera's own (camlink_protocol.h) and the controls are the library's
// (CAM_CTL_* in camlink.h); what the program adds is how a state change is confirmed: the status
// query of each kind and the caption shown when it times out.
#pragma once

#include "camlink.h"
#include "camlink_protocol.h"

namespace pictavo {

// What a state change is confirmed against (the kind argument of WaitForStatus).
enum StatusKind : int {
    STATUS_FOCUS = 0,
    STATUS_WHITE_BALANCE = 1,
    STATUS_AUTO_EXPOSURE = 2,
    STATUS_IRIS = 3,
    STATUS_GAIN = 4,
    STATUS_SHUTTER = 5,
    STATUS_APERTURE = 6,
    STATUS_CHROMA = 7,
};

// The one camera class the program drives once identification accepts the camera.
inline constexpr int kIdentifiedCameraClass = 3;

// The status query command of a kind and the caption shown when its wait times out.
struct StatusQuery {
    int command;
    const char* timeoutCaption;
};

inline constexpr StatusQuery kStatusQueries[] = {
    {CMD_READ_FOCUS, "Focus Timeout"},         {CMD_READ_WB, "White Balance Timeout"},
    {CMD_READ_AE, "Auto Exposure Timeout"},    {CMD_READ_IRIS, "Iris Timeout"},
    {CMD_READ_GAIN, "Gain Timeout"},           {CMD_READ_SHUTTER, "Shutter Timeout"},
    {CMD_READ_APERTURE, "Aperture Timeout"},   {CMD_READ_CHROMA, "Chroma Gain Timeout"},
};

// Codes whose answer comes back on the second answer control instead of the parameter control.
constexpr unsigned AnswerControlOf(int command) {
    return (command == CMD_READY_QUERY || command == CMD_READ_BLUE_GAIN) ? CAM_CTL_SECOND_ANSWER
                                                                        : CAM_CTL_PARAMETER;
}

}  // namespace pictavo
