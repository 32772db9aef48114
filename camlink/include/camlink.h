/* camlink: access to the station's USB camera.
 *
 * One session per process. Controls below 128 are device and stream controls, 128 to 255 are kept
 * by the library, 256 and up are refused. Frames come out in the format selected through
 * CAM_CTL_PIXEL_FORMAT, bottom row first. The camera's command codes are in camlink_protocol.h.
 * UTF-16 text is char16_t (a path for CamSaveBmpW is wchar_t on Windows); 8-bit text is UTF-8 on
 * Linux and the ANSI code page on Windows. */
#ifndef CAMLINK_H
#define CAMLINK_H

#ifdef __cplusplus
extern "C" {
#else
#include <stddef.h>
#include <uchar.h>
#endif

#if defined(_WIN32)
#define CAMLINK_API __declspec(dllexport)
typedef wchar_t CamPathChar16;
#else
#define CAMLINK_API __attribute__((visibility("default")))
typedef char16_t CamPathChar16;
#endif

enum {
    CAM_OK = 0,
    CAM_ERR_FAILED = 1,
    CAM_ERR_UNSUPPORTED = 3,
    CAM_ERR_PARAM = 4,
    CAM_ERR_RANGE = 5,
    CAM_ERR_STATE = 7,
    CAM_ERR_BUFFER = 8
};

/* Control ids. Below 128 the control reaches the device, 128 to 255 are kept by the library. The
 * camera gives most device registers their meaning; a control the library only stores and forwards
 * is named after the register it writes. */
enum CamControlId {
    CAM_CTL_AUTO_EXPOSURE = 1,     /* register 1; while not 0, CAM_CTL_EXPOSURE is refused */
    CAM_CTL_OFFSET_X = 2,
    CAM_CTL_OFFSET_Y = 3,
    CAM_CTL_TONE_STRENGTH = 4,     /* 0 to 255; with the tone level it makes the tone curve */
    CAM_CTL_REGISTER_48 = 5,
    CAM_CTL_SECOND_ANSWER = 6,     /* the mailbox's second answer (register 4) */
    CAM_CTL_REGISTER_5 = 7,
    CAM_CTL_STREAM_MODE = 8,       /* 0 stopped, 1 continuous, 2 on demand */
    CAM_CTL_COMMAND = 11,          /* mailbox command code (register 7) */
    CAM_CTL_FRAME_TIMING = 12,     /* register 9; the frame length (register 14) follows it */
    CAM_CTL_PIXEL_FORMAT = 13,     /* CAM_FORMAT_ */
    CAM_CTL_TONE_LEVEL = 14,       /* 0 to 255 */
    CAM_CTL_REGISTER_42 = 15,
    CAM_CTL_FRAME_LENGTH = 16,     /* register 14 as last read; read only */
    CAM_CTL_REGISTER_15 = 17,
    CAM_CTL_FLIP_ROWS = 18,
    CAM_CTL_VENDOR_ID = 20,
    CAM_CTL_MANUFACTURER = 21,     /* 8-bit text */
    CAM_CTL_MANUFACTURER_W = 22,   /* UTF-16 text */
    CAM_CTL_MIRROR_ROWS = 23,
    CAM_CTL_REGISTER_20 = 24,
    CAM_CTL_CAMERA_ENABLE = 25,    /* register 23; 0 also stops the stream */
    CAM_CTL_PRODUCT_ID = 26,
    CAM_CTL_PRODUCT = 27,
    CAM_CTL_PRODUCT_W = 28,
    CAM_CTL_PARAMETER = 29,        /* mailbox parameter, and the answer when read (register 26) */
    CAM_CTL_RESOLUTION = 30,       /* write: a resolution id; read: 1, or 255 once a size was set */
    CAM_CTL_OUTPUT_WIDTH = 31,
    CAM_CTL_OUTPUT_HEIGHT = 32,
    CAM_CTL_WINDOW_WIDTH = 33,
    CAM_CTL_WINDOW_HEIGHT = 34,
    CAM_CTL_CONSTANT_255 = 35,     /* always reads 255 */
    CAM_CTL_MAX_WIDTH = 36,
    CAM_CTL_MAX_HEIGHT = 37,
    CAM_CTL_REGISTER_35 = 38,
    CAM_CTL_SERIAL = 39,
    CAM_CTL_SERIAL_W = 40,
    CAM_CTL_REGISTER_36 = 41,
    CAM_CTL_EXPOSURE = 42,         /* register 37, kept in proportion to the frame length */
    CAM_CTL_TRANSPORT_INFO = 43,
    CAM_CTL_STATUS_FLAGS = 44,     /* register 8; read only */
    CAM_CTL_VERSION = 45,          /* register 16; read only */
    CAM_CTL_REGISTER_2 = 46,
    CAM_CTL_BINNING = 47,
    CAM_CTL_RAW_FRAME_BYTES = 48,  /* 32-bit: the length of the last raw frame */
    CAM_CTL_SETTINGS_BLOCK = 49,   /* writing 0 sends every kept setting again */
    CAM_CTL_LENS_READY = 50,       /* register 67: 1 when either of its two low bits is set */
    CAM_CTL_CONSTANT_1 = 51,       /* always reads 1 */
    CAM_CTL_ROTATION = 52,         /* 0, 90, 180 or 270 */
    CAM_CTL_INFO = 125,            /* register 66; read only */
    CAM_CTL_REGISTER_64 = 126,     /* write only */
    CAM_CTL_BLOCK = 127,           /* register 65, or a block of any length */
    CAM_CTL_FLASH_SETTING = 132,   /* register 54 */
    CAM_CTL_FLASH_MODE = 133,      /* register 53: 2 flash on the next capture, 0 none */
    CAM_CTL_FLASH_READY = 144,     /* bit 0 of register 68; read only */
    CAM_CTL_PIXEL_KERNEL = 160     /* 8-bit text: the conversion kernel in use ("avx512", "avx2",
                                      "sse" or "portable", see CAMLINK_KERNEL); read only */
};

/* Pixel formats of CAM_CTL_PIXEL_FORMAT. */
enum CamPixelFormat {
    CAM_FORMAT_BGR24 = 2,         /* 3 bytes a pixel: blue, green, red */
    CAM_FORMAT_RGB565 = 4,        /* little-endian 16-bit words */
    CAM_FORMAT_LUMA = 6,          /* 1 byte a pixel */
    CAM_FORMAT_RAW = 7,           /* the raw YUV 4:2:2 bytes as read; output size width x height x 2 */
    CAM_FORMAT_RAW_UNSIZED = 21,  /* the raw bytes as read; the output size stays what it was */
    CAM_FORMAT_PASS_THROUGH = 255 /* the raw bytes as read, with the camera's own processing */
};

/* Modes of CAM_CTL_STREAM_MODE. */
enum CamStreamMode {
    CAM_STREAM_STOPPED = 0,
    CAM_STREAM_CONTINUOUS = 1,
    CAM_STREAM_ON_DEMAND = 2
};

CAMLINK_API int CamOpen(void);
CAMLINK_API int CamClose(void);
CAMLINK_API int CamGetImage(void *dest, int bytes, int *bytesOut);
CAMLINK_API int CamGetControlValue(unsigned id, void *out, int outBytes, int *bytesOut);
CAMLINK_API int CamSetControlValue(unsigned id, int value, int bytes);
CAMLINK_API int CamSetControlPValue(unsigned id, const void *value, int bytes);
CAMLINK_API int CamSaveBmpA(const char *path, const void *pixels, int pixelBytes, const void *infoHeader,
                            int infoHeaderBytes);
CAMLINK_API int CamSaveBmpW(const CamPathChar16 *path, const void *pixels, int pixelBytes, const void *infoHeader,
                            int infoHeaderBytes);

#ifdef __cplusplus
}
#endif

#endif
