// The station's camera procedures: the command mailbox, identification, the preview stream,
// start-up, status waits, zoom, subject distance, live colour, white balance and the flash state
// of a flash capture, on the five library calls, with the clock for the protocol's waits and the
// prompter and beeper for what the operator must be told. It reads and changes the settings it is
// given and keeps the camera's own run-time state. It knows no window: the windows show what they
// need of this state themselves.
#pragma once

#include "camlink.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace pictavo {

// The text of the "White Balance Timeout" box when the camera did not answer a calibration.
inline constexpr char kWhiteBalanceNoAnswer[] = "The camera did not answer: the white balance is unchanged.";

class Beeper;
class CameraApi;
class Clock;
class Prompter;
struct StationSettings;

class StationCamera {
public:
    StationCamera(CameraApi& camera, Clock& clock, Prompter& prompter, Beeper& beeper, StationSettings& settings);
    StationCamera(const StationCamera&) = delete;
    StationCamera& operator=(const StationCamera&) = delete;

    // --- Command mailbox: parameter, then code; the answer on the parameter control (or the
    // second answer control for the codes AnswerControlOf names).
    void SendCameraCommand(int code);
    void SendCameraCommandWithParam(int code, int parameter, uint32_t pauseMs = 0);
    int QueryCamera(int code, uint32_t pauseMs);
    // The same, with nothing when the command could not be sent or the answer not read.
    std::optional<int> TryQueryCamera(int code, uint32_t pauseMs);
    // The answer now on the parameter control, for a command sent with SendCameraCommandWithParam.
    int ReadAnswer();

    // --- Start-up and status.
    // Opens the camera session; false when the library could not.
    bool Open();
    void Close();
    // Enables the camera (a failure is shown and the start-up goes on), turns the picture by 180
    // degrees and sends the empty command the camera expects after opening.
    void SwitchOn();
    // Asks the camera for its model: class 3 for the two known models, else 0 and a message box.
    // Also sets the distance text for the flash choice.
    void IdentifyCamera();
    // Stops the stream and starts it again in this mode, the whole picture at this size, 24-bit
    // blue-green-red: the live picture's continuous stream, or a capture's frame on demand.
    void StartStream(int width, int height, CamStreamMode mode);
    void StartPreviewStream();
    void StopStream();
    // Ready handshake, focus, live colour, sharpness, flash base gains and the stored zoom.
    void InitCamera();
    // After a flash capture (or, forced, at start-up) the live colour goes to the camera again.
    void ResumeLiveCamera(bool forceLiveColour = false);
    // Polls the status query of a kind (StatusKind) until it reports expected (a failed read
    // counts as 0). False when not one of the status reads got an answer: the camera is gone.
    bool WaitForStatus(int kind, int expected);
    // The flash timing: Flash_Start, Flash_End and Frame_Delay through the mailbox.
    void SendFlashTiming();

    // --- Zoom and subject distance.
    // Into the settings' zoom position, with a pause after the reading.
    void ReadZoomPosition();
    // The same reading as a hidden station takes it: parameter 0 first, no pause after.
    void ReadZoomPositionWhenHiding();
    void RestoreZoomPosition();
    // The distance text and flash colour step of the settings' flash level (none outside 1 to 27).
    void UpdateSubjectDistance();

    // --- Live colour and white balance.
    void ApplyLiveColour();
    // False when a reading that counts got no answer; the read-back gains then stay as they were.
    bool ReadWhiteBalanceGains();
    void UpdateFlashColourStep();
    // The one-button white calibration: the lock gains become what the camera settled on. A camera
    // that does not answer fails it ("White Balance Timeout"), leaving the settings as they were.
    bool AutoWhiteAdjust();
    // Shows the box of a white calibration the camera did not answer; false.
    bool ReportWhiteBalanceFailure();

    // --- Flash captures: the camera's flash state, then the flash gains.
    void ApplyFlashPreset();
    void ApplyFlashColour();

    // --- The camera's run-time state.
    int CameraClass() const { return m_cameraClass; }  // 0 until identified, then 3
    const std::string& DistanceText() const { return m_distanceText; }
    void SetDistanceText(std::string text) { m_distanceText = std::move(text); }
    int FlashColourStep() const { return m_flashColourStep; }
    int RedFlashBaseGain() const { return m_redFlashBaseGain; }
    int BlueFlashBaseGain() const { return m_blueFlashBaseGain; }
    uint8_t RedGainReadBack() const { return m_redGainReadBack; }
    uint8_t BlueGainReadBack() const { return m_blueGainReadBack; }

private:
    CameraApi& m_camera;
    Clock& m_clock;
    Prompter& m_prompter;
    Beeper& m_beeper;
    StationSettings& m_settings;

    int m_cameraClass = 0;
    std::string m_distanceText;  // shown under "Subject Distance"
    int m_flashColourStep = 1;   // row of the flash colour table until the distance sets it
    int m_redFlashBaseGain = 0;
    int m_blueFlashBaseGain = 0;
    uint8_t m_redGainReadBack = 0;
    uint8_t m_blueGainReadBack = 0;
};

}  // namespace pictavo
