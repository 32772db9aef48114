// The camera's command mailbox as the library exposes it: a parameter written to control 29, then
// a command code written to control 11; answers come back on control 29, or on control 6 for the
// ready query and the blue gain read. Codes and status values are the camera firmware's.
#pragma once

namespace pictavo {

// Library controls that carry the mailbox and the stream set-up.
enum CameraControl : unsigned {
    CTRL_OFFSET_X = 2,
    CTRL_OFFSET_Y = 3,
    CTRL_SECOND_ANSWER = 6,
    CTRL_STREAM_MODE = 8,
    CTRL_COMMAND = 11,
    CTRL_PIXEL_FORMAT = 13,
    CTRL_CAMERA_ENABLE = 25,
    CTRL_PARAMETER = 29,
    CTRL_OUTPUT_WIDTH = 31,
    CTRL_OUTPUT_HEIGHT = 32,
    CTRL_WINDOW_WIDTH = 33,
    CTRL_WINDOW_HEIGHT = 34,
    CTRL_ROTATION = 52,
};

enum CameraCommand : int {
    CMD_NONE = 0,
    CMD_ZOOM_IN_MED = 1,
    CMD_ZOOM_OUT_MED = 2,
    CMD_ZOOM_STOP = 3,
    CMD_IRIS_DARKER = 5,
    CMD_IRIS_BRIGHTER = 6,
    CMD_WB_AUTO = 7,
    CMD_WB_MODE2 = 8,
    CMD_FOCUS_AUTO = 9,
    CMD_FOCUS_MANUAL = 10,
    CMD_WB_HOLD = 12,
    CMD_AE_MANUAL = 18,
    CMD_ZOOM_IN_SLOW = 21,
    CMD_ZOOM_OUT_SLOW = 22,
    CMD_ZOOM_IN_FAST = 23,
    CMD_ZOOM_OUT_FAST = 24,
    CMD_29 = 29,
    CMD_SET_CHROMA = 31,
    CMD_READ_CHROMA = 32,
    CMD_IRIS_POS_BASE = 40,  // + iris position 1 to 13
    CMD_SHUTTER_FLASH = 57,
    CMD_GAIN_PRESET1 = 58,
    CMD_GAIN_PRESET2 = 59,
    CMD_FLASH_START = 127,
    CMD_FLASH_END = 128,
    CMD_FRAME_DELAY = 129,
    CMD_READY_QUERY = 137,
    CMD_SET_RED_GAIN = 142,
    CMD_SET_BLUE_GAIN = 143,
    CMD_READ_RED_GAIN = 144,
    CMD_READ_BLUE_GAIN = 145,
    CMD_SET_COLOUR2 = 146,
    CMD_READ_ZOOM = 155,
    CMD_SET_ZOOM = 157,
    CMD_161 = 161,
    CMD_READ_AE = 168,
    CMD_READ_WB = 169,
    CMD_READ_FOCUS = 170,
    CMD_READ_GAIN = 171,
    CMD_READ_SHUTTER = 172,
    CMD_READ_IRIS = 173,
    CMD_READ_APERTURE = 174,
    CMD_IDENTIFY = 176,
    CMD_SET_SHARPNESS = 178,
};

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

// Answers the camera gives.
inline constexpr int kCameraReady = 175;
inline constexpr int kModel1135 = 1135;
inline constexpr int kModel1600 = 1600;
inline constexpr int kFocusAutomatic = 2;
inline constexpr int kFocusManual = 3;
inline constexpr int kWhiteBalanceAuto = 0;
inline constexpr int kWhiteBalanceFlash = 2;
inline constexpr int kWhiteBalanceHeld = 5;
inline constexpr int kExposureManual = 3;
inline constexpr int kShutterFlash = 5;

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

// Codes whose answer comes back on control 6 instead of control 29.
constexpr unsigned AnswerControlOf(int command) {
    return (command == CMD_READY_QUERY || command == CMD_READ_BLUE_GAIN) ? CTRL_SECOND_ANSWER
                                                                        : CTRL_PARAMETER;
}

}  // namespace pictavo
