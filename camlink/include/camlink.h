/* camlink: access to the station's USB camera.
 *
 * One session per process. Controls below 128 are device and stream controls, 128 to 255 are kept
 * by the library, 256 and up are refused. Frames come out as 24-bit BGR (or the format selected
 * through control 13), bottom row first. UTF-16 text is char16_t; 8-bit text is UTF-8. */
#ifndef CAMLINK_H
#define CAMLINK_H

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

#if defined(_WIN32)
#define CAMLINK_API __declspec(dllexport)
#else
#define CAMLINK_API __attribute__((visibility("default")))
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

CAMLINK_API int CamOpen(void);
CAMLINK_API int CamClose(void);
CAMLINK_API int CamGetImage(void *dest, int bytes, int *bytesOut);
CAMLINK_API int CamGetControlValue(unsigned id, void *out, int outBytes, int *bytesOut);
CAMLINK_API int CamSetControlValue(unsigned id, int value, int bytes);
CAMLINK_API int CamSetControlPValue(unsigned id, const void *value, int bytes);
CAMLINK_API int CamSaveBmpA(const char *path, const void *pixels, int pixelBytes, const void *infoHeader,
                            int infoHeaderBytes);
CAMLINK_API int CamSaveBmpW(const char16_t *path, const void *pixels, int pixelBytes, const void *infoHeader,
                            int infoHeaderBytes);

#ifdef __cplusplus
}
#endif

#endif
