// The station's settings: one member per value of HKEY_CURRENT_USER\Software\Pictavo, named by the
// value name (blanks dropped: "Lock Zoom" is LockZoom). The main dialog derives from this class,
// so these are the dialog's members: the Adjust pages and the camera procedures change and read
// them directly, and only LoadSettings (at start) and SaveSettings (at close, and when a host hides
// the station) touch the store.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo {

class CameraApi;
class Clock;
class RegistryHive;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

class CSettingsModel {
public:
    explicit CSettingsModel(RegistryHive& hive);
    virtual ~CSettingsModel() = default;
    CSettingsModel(const CSettingsModel&) = delete;
    CSettingsModel& operator=(const CSettingsModel&) = delete;

    // Reads every value in store order; a missing or unreadable value takes its default, which is
    // written back at once; the value is then brought into its limits in memory only (Top and
    // Left by the screen size, when it is known). Runs the three hooks below at their points in the order. A store that cannot
    // be opened leaves every member at its default and writes nothing.
    void LoadSettings(ScreenSize screen);

    // Writes the saved values, Top and Left from the window's current top-left corner. A password
    // is written in its protected form (the member then holds that form too).
    void SaveSettings(ScreenPoint windowTopLeft);

    // Text values.
    std::string JPGFileName = "C:\\Tresno USB.JPG";
    std::string Path = "C:\\";
    std::string PassWord = "None";

    // 32-bit values, in store order.
    int ZoomPosition = 0;
    int AutoFocus = 1;
    int DefaultSharpness = 10;
    int DefaultFlashSharpness = 7;
    int DefaultRedPreviewOffset = 0;
    int DefaultBluePreviewOffset = 0;
    int DefaultRedFlashOffset = 0;
    int DefaultBlueFlashOffset = 0;
    int DefaultChromaPreviewLevel = 4;
    int DefaultChromaFlashLevel = 2;
    int FlashSharpness = 7;
    int DefaultFlashDelay = 500;
    int ChromaLevel = 4;
    int FlashChromaLevel = 2;
    int Top = 0;
    int Left = 0;
    int FlashIrisLevel = 17;
    int PreviewCapture = -1;  // radio value until loaded
    int FlashCapture = -1;    // radio value until loaded
    int Sharpness = 10;
    int RedPreviewOffset = 0;
    int RedFlashOffset = 0;
    int BluePreviewOffset = 0;
    int BlueFlashOffset = 0;
    int Brightness = 124;
    int Contrast = 64;
    int Aperature = 3;
    int PTZSpeed = 1;
    int CompressionLevel = 75;
    int CropSelect = 0;
    int ReductionSelect = 0;
    int LiveCapture = 1;
    int ZoomAutoPosition = 0;
    int AutoPositionEnabled = 0;
    int CalibrationError = 60;
    int PanReverse = 0;   // "Pan Reverse", read and written under this one name
    int TiltReverse = 0;  // "Tilt Reverse"
    int XCenterOffset = 0;
    int YCenterOffset = 0;
    int LockZoom = 0;
    uint8_t LockIris = 0;
    int AutoWhite = 0;
    int RedLockGain = 0;
    int BlueLockGain = 0;
    int FlashColorCorrection = 1;
    int8_t RedFlashCorrection = 0;
    int8_t BlueFlashCorrection = 0;
    int8_t RedLiveCorrection = 0;
    int8_t BlueLiveCorrection = 0;
    int ColorCorrectionLock = 0;
    int CaptureType = 0;
    int CompressionFactor = 10;
    int SaveFileType = 1;
    int Horizontal_DPI = 96;
    int Vertical_DPI = 96;
    int RotationAngle = 0;
    int Flash_Start = 600;
    int Flash_End = 700;
    int Frame_Delay = 4;
    int CropWidth = 540;
    int CropHeight = 720;
    // Written at close, never read: set by the colour page.
    int FlashDelay = 500;

protected:
    // Right after FlashCapture is loaded (and limited): the dialog shows the subject distance or
    // "N.A." and captions the "Brightness" group box.
    virtual void OnFlashCaptureLoaded() {}
    // Right after Frame_Delay is loaded: the dialog sends the flash timing (SendFlashTiming) and
    // fills its controls from the members.
    virtual void OnFlashTimingLoaded() {}
    // After CropWidth and CropHeight, the last values: the dialog sizes the photograph and the
    // display's blit.
    virtual void OnCropSizeLoaded() {}

    // The flash timing through the command mailbox (parameter control 29, command control 11):
    // Flash_Start, 10 ms, command 127; Flash_End, 10 ms, command 128; Frame_Delay, 100 ms,
    // command 129. Results are ignored.
    void SendFlashTiming(CameraApi& camera, Clock& clock) const;

private:
    RegistryHive& hive_;
};

}  // namespace pictavo
