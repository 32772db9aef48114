// The station's settings: one value per registry value of HKEY_CURRENT_USER\Software\Pictavo.
// The main dialog owns one; the camera class, the capture path and the Adjust pages get it by
// reference, read it and change it. Only LoadSettings (at start) and SaveSettings (at close, and
// when a host hides the station) touch the store; what a loaded value means for the window or the
// camera is the dialog's start-up's business, not the load's.
//
// The registry names, the defaults and the load limits are kept once, in the table of
// StationSettings.cpp; a default-constructed StationSettings holds the table's defaults.
#pragma once

#include <cstdint>
#include <string>

namespace pictavo {

class RegistryHive;

// The smallest crop (display pixels; the photograph is twice the size) at which the main window
// still lays out: the controls beside the live picture are stacked by fifths of its height and
// need 350 rows to clear each other, and the CAPTURE button under it needs 120 columns for its
// caption. A stored crop below it loads as it; the crop page refuses a smaller size.
inline constexpr int kSmallestCropWidth = 120;
inline constexpr int kSmallestCropHeight = 350;

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

struct StationSettings {
    StationSettings();  // the defaults of the table

    // Text values.
    std::string jpgFileName;  // "JPG File Name": the fixed output file
    std::string path;         // "Path": folder for typed file names
    std::string password;     // "PassWord": "None" or empty (none), plain, or the protected form

    // 32-bit values, in the order they are read.
    int zoomPosition{};              // "Zoom Position"
    int autoFocus{};                 // 1 automatic focus, 0 manual
    int defaultSharpness{};          // site defaults: the fallback of their live values
    int defaultFlashSharpness{};
    int defaultRedPreviewOffset{};
    int defaultBluePreviewOffset{};
    int defaultRedFlashOffset{};
    int defaultBlueFlashOffset{};
    int defaultChromaPreviewLevel{};
    int defaultChromaFlashLevel{};
    int flashSharpness{};
    int defaultFlashDelay{};
    int chromaLevel{};
    int flashChromaLevel{};
    int top{};                       // main window's top edge
    int left{};                      // main window's left edge
    int flashIrisLevel{};            // flash strength level
    int previewCapture{};            // 1: review before delivery ("Preview Capture" radio group)
    int flashCapture{};              // 1: flash photographs ("Use Flash" radio group)
    int sharpness{};
    int redPreviewOffset{};
    int redFlashOffset{};
    int bluePreviewOffset{};
    int blueFlashOffset{};
    int brightness{};
    int contrast{};
    int aperture{};                  // "Aperature"
    int ptzSpeed{};                  // "PTZSpeed": zoom speed 0 slow, 1 medium, 2 fast
    int compressionLevel{};
    int cropSelect{};
    int reductionSelect{};
    int liveCapture{};
    int zoomAutoPosition{};
    int autoPositionEnabled{};
    int calibrationError{};
    int panReverse{};                // "Pan Reverse"
    int tiltReverse{};               // "Tilt Reverse"
    int xCenterOffset{};
    int yCenterOffset{};
    int lockZoom{};                  // "Lock Zoom": 1 zoom locked
    uint8_t lockIris{};              // "Lock Iris": 1 iris locked (8-bit)
    int autoWhite{};                 // "Auto White": white-balance mode
    int redLockGain{};               // "Red Lock Gain"
    int blueLockGain{};              // "Blue Lock Gain"
    int flashColorCorrection{};      // "Flash Color Correction"
    int8_t redFlashCorrection{};     // post-capture corrections (signed 8-bit)
    int8_t blueFlashCorrection{};
    int8_t redLiveCorrection{};
    int8_t blueLiveCorrection{};
    int colorCorrectionLock{};
    int captureType{};               // "Capture Type": 0 clipboard, 1 JPG, 2 BMP
    int compressionFactor{};         // "Compression Factor": JPG quality factor
    int saveFileType{};              // "Save File Type": 0 fixed name, 1 typed name
    int horizontalDpi{};             // "Horizontal_DPI"
    int verticalDpi{};               // "Vertical_DPI"
    int rotationAngle{};             // "RotationAngle"
    int flashStart{};                // "Flash_Start"
    int flashEnd{};                  // "Flash_End"
    int frameDelay{};                // "Frame_Delay"
    int cropWidth{};                 // display width; the photograph is twice as wide
    int cropHeight{};                // display height; the photograph is twice as high
    // Written at close, never read: set by the colour page.
    int flashDelay{};                // "FlashDelay"
    // The framing guide: on/off, the capture's cut following the face, and the rules' limits
    // (whole % of the photograph, degrees for the tilt).
    int framingGuide{};              // "FramingGuide": 1 live guide and photograph check on
    int followFace{};                // "FollowFace": 1 the capture's cut follows the face
    int framingCentreTolerance{};    // "FramingCentreTolerance"
    int framingEyeLineMin{};         // "FramingEyeLineMin", "FramingEyeLineMax": from the bottom
    int framingEyeLineMax{};
    int framingEyeDistanceMin{};     // "FramingEyeDistanceMin", "FramingEyeDistanceMax"
    int framingEyeDistanceMax{};
    int framingMaxRoll{};            // "FramingMaxRoll"

    bool operator==(const StationSettings&) const = default;
};

// Reads every value in store order; a missing or unreadable value takes its default, which is
// written back at once; the value is then brought into its limits in memory only (Top and Left by
// the screen size, when it is known). A store that cannot be opened gives the defaults and has
// nothing written to it.
StationSettings LoadSettings(RegistryHive& hive, ScreenSize screen);

// Writes the saved values, Top and Left from the window's current top-left corner (which the
// settings then hold too). A password is written in its protected form, which the settings then
// hold as well.
void SaveSettings(RegistryHive& hive, StationSettings& settings, ScreenPoint windowTopLeft);

}  // namespace pictavo
