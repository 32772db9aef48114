// Resource identifiers of the program: dialogs, bitmaps, the icon, strings, controls and commands.
#pragma once

namespace pictavo {

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_PIXSTA01_DIALOG = 102;
// BuildEnterFileNameTemplate fills this prompt; its controls are 1214 to 1217 below.
inline constexpr int IDD_ENTER_FILE_NAME = 203;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;

// Icon and bitmaps.
inline constexpr int IDR_MAINFRAME = 128;
// The bitmap IDs are the cases of LoadBitmapResource: a new one needs a case there, or it yields a
// null image.
inline constexpr int IDB_IRIS = 142;
inline constexpr int IDB_DARKER = 172;
inline constexpr int IDB_ZOOMIN = 181;
inline constexpr int IDB_ZOOMOUT = 183;

// System menu command of the About item.
inline constexpr unsigned IDM_ABOUTBOX = 16;

// Controls of the main dialog.
inline constexpr int IDC_DISPLAY = 77;
inline constexpr int IDC_ZOOMIN = 1004;
inline constexpr int IDC_ZOOMOUT = 1006;
// The template gives this button and IDC_IRIS 17 x 15 dialog units, which round down to 25 x 24
// pixels.
inline constexpr int IDC_DARKER = 1007;
inline constexpr int IDC_IRIS = 1008;
inline constexpr int IDC_CAPTURE = 1023;
inline constexpr int IDC_FLASH_OFF = 1026;
inline constexpr int IDC_FLASH_ON = 1027;
// This button and IDC_SAVE start hidden in the main template.
inline constexpr int IDC_DONT_SAVE = 1028;
inline constexpr int IDC_SAVE = 1029;
inline constexpr int IDC_PREVIEW_NO = 1030;
inline constexpr int IDC_PREVIEW_YES = 1031;
inline constexpr int IDC_DISTANCE = 1033;
inline constexpr int IDC_ADJUST = 1044;
// Stacking does not follow the numbers: the template creates the group boxes before the controls
// they frame.
inline constexpr int IDC_ZOOM_GROUP = 1093;
inline constexpr int IDC_BRIGHTNESS_GROUP = 1095;
inline constexpr int IDC_DISTANCE_LABEL = 1096;
inline constexpr int IDC_FLASH_GROUP = 1097;
inline constexpr int IDC_PREVIEW_GROUP = 1098;
inline constexpr int IDC_DEFAULT_CORRECTION = 1171;
// 1198 to 1204 belong to the colour adjustment and start hidden, frame included; showing them
// means showing each one.
inline constexpr int IDC_RED_SLIDER = 1198;
inline constexpr int IDC_BLUE_SLIDER = 1199;
inline constexpr int IDC_COLOR_ADJUST_GROUP = 1200;
inline constexpr int IDC_RED_EDIT = 1201;
inline constexpr int IDC_BLUE_EDIT = 1202;
inline constexpr int IDC_RED_LABEL = 1203;
inline constexpr int IDC_BLUE_LABEL = 1204;
inline constexpr int IDC_AUTO_WHITE = 1206;
inline constexpr int IDC_VIEW_FULL_IMAGE = 1232;

// Controls of the file-name prompt (dialog 203).
inline constexpr int IDC_FILE_NAME = 1214;
inline constexpr int IDC_FILE_PATH = 1215;
// The only caption of the prompt with an ID; "Path" and "File Name" are plain labels without one.
inline constexpr int IDC_FILE_TYPE_LABEL = 1216;
inline constexpr int IDC_FILE_TYPE = 1217;

}  // namespace pictavo
