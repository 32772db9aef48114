// Resource identifiers of the Adjust sheet: the password prompt, the four page dialogs and their
// controls. Control IDs are per dialog, so each dialog's are kept in their own namespace.
#pragma once

namespace pictavo {

// These numbers identify the Adjust dialogs and their controls: a template builder passes them in
// as it adds each control, and GetDlgItem later finds the control by the same number. A control
// number is unique within its dialog but not across dialogs: 1205 is the Accurate button in colour
// and the Lock Color check box in advanced, while 1084 is Page Defaults in both. Each page builder
// therefore opens just its own namespace; with two open in one scope, a bare IDC_PAGE_DEFAULTS
// would be ambiguous.
inline constexpr int IDD_PROPPAGE_ADJUST = 106;
inline constexpr int IDD_PROPPAGE_ADVANCED = 187;
inline constexpr int IDD_PROPPAGE_CROP = 189;
inline constexpr int IDD_PASSWORD = 198;
inline constexpr int IDD_PROPPAGE_CAPTURE_TYPE = 202;

// The password prompt, dialog 198.
namespace pass {
inline constexpr int IDC_PASSWORD = 1128;
}  // namespace pass

// "Flesh Tones", dialog 106.
namespace colour {
// Name both ids of a pair rather than adding one to the spin's: that works for 1113 and 1114 and
// the pairs after them, but Live Red joins spin 1111 to box 1123.
inline constexpr int IDC_LIVE_RED_SPIN = 1111;
inline constexpr int IDC_LIVE_BLUE_SPIN = 1113;
inline constexpr int IDC_LIVE_COLOR_SPIN = 1115;
inline constexpr int IDC_FLASH_RED_SPIN = 1117;
inline constexpr int IDC_FLASH_BLUE_SPIN = 1119;
inline constexpr int IDC_FLASH_COLOR_SPIN = 1121;
inline constexpr int IDC_LIVE_RED = 1123;
inline constexpr int IDC_LIVE_BLUE = 1114;
inline constexpr int IDC_LIVE_COLOR = 1116;
inline constexpr int IDC_FLASH_RED = 1118;
inline constexpr int IDC_FLASH_BLUE = 1120;
inline constexpr int IDC_FLASH_COLOR = 1122;
inline constexpr int IDC_AUTO_WHITE = 1208;
inline constexpr int IDC_ACCURATE = 1205;
inline constexpr int IDC_MANUAL_WHITE = 1209;
inline constexpr int IDC_CORRECTION_DEFAULT = 1196;
inline constexpr int IDC_CORRECTION_FLUORESCENT = 1197;
inline constexpr int IDC_PTZ_SLOW = 1093;
inline constexpr int IDC_PTZ_MED = 1094;
inline constexpr int IDC_PTZ_FAST = 1095;
inline constexpr int IDC_PAGE_DEFAULTS = 1084;
}  // namespace colour

// "Advanced", dialog 187.
namespace advanced {
// The gap between box and spin differs here too: two for live (1202, 1204) and three for flash
// (1200, 1203).
inline constexpr int IDC_LIVE_SHARPNESS = 1202;
inline constexpr int IDC_LIVE_SHARPNESS_SPIN = 1204;
inline constexpr int IDC_FLASH_SHARPNESS = 1200;
inline constexpr int IDC_FLASH_SHARPNESS_SPIN = 1203;
inline constexpr int IDC_LOCK_ZOOM = 1193;
inline constexpr int IDC_LOCK_IRIS = 1129;
inline constexpr int IDC_LOCK_COLOR = 1205;
inline constexpr int IDC_FINE_ZOOM_IN = 1004;
inline constexpr int IDC_FINE_ZOOM_OUT = 1006;
inline constexpr int IDC_AUTO_FOCUS = 1091;
inline constexpr int IDC_MANUAL_FOCUS = 1092;
inline constexpr int IDC_FLASH_START = 1229;
inline constexpr int IDC_FLASH_END = 1230;
inline constexpr int IDC_FRAME_DELAY = 1227;
inline constexpr int IDC_SET_FLASH_TIMING = 1231;
inline constexpr int IDC_PAGE_DEFAULTS = 1084;
}  // namespace advanced

// "Capture Type", dialog 202.
namespace capturetype {
inline constexpr int IDC_CLIPBOARD = 1210;
inline constexpr int IDC_JPG = 1211;
inline constexpr int IDC_BMP = 1212;
inline constexpr int IDC_COMPRESSION = 1011;
inline constexpr int IDC_FIXED_NAME = 1218;
inline constexpr int IDC_USER_NAME = 1219;
// The read-only path box; the radio button that chooses a fixed name is IDC_FIXED_NAME, 1218.
inline constexpr int IDC_FIXED_FILE = 1220;
inline constexpr int IDC_SELECT_PATH = 1213;
}  // namespace capturetype

// "Crop", dialog 189.
namespace crop {
inline constexpr int IDC_NO_CROPPING = 1103;
inline constexpr int IDC_CROP_4_5 = 1104;
inline constexpr int IDC_CROP_3_4 = 1105;
inline constexpr int IDC_CROP_2_3 = 1106;
inline constexpr int IDC_CUSTOM = 1107;
// Horizontal has the higher number of the two, although its box stands above Vertical on the page.
inline constexpr int IDC_HORIZONTAL = 1109;
inline constexpr int IDC_VERTICAL = 1108;
inline constexpr int IDC_RESIZE = 1110;
inline constexpr int IDC_REDUCTION_0 = 1233;
inline constexpr int IDC_REDUCTION_20 = 1234;
inline constexpr int IDC_CAMERA_TYPE = 1131;
}  // namespace crop

// "Framing": the framing guide's page.
namespace framingpage {
inline constexpr int IDC_FRAMING_GUIDE = 1301;
inline constexpr int IDC_FOLLOW_FACE = 1302;
inline constexpr int IDC_CENTRE_TOLERANCE = 1303;
// A rule with two limits takes two ids, minimum first, for the left and right boxes of one row.
inline constexpr int IDC_EYE_LINE_MIN = 1304;
inline constexpr int IDC_EYE_LINE_MAX = 1305;
inline constexpr int IDC_EYE_DISTANCE_MIN = 1306;
inline constexpr int IDC_EYE_DISTANCE_MAX = 1307;
inline constexpr int IDC_MAX_ROLL = 1308;
inline constexpr int IDC_FRAMING_SET = 1309;
}  // namespace framingpage

}  // namespace pictavo
