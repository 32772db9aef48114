// Writing the photograph's bitmap to a file (the save operation): JPG through libjpeg-turbo or a
// 24-bit BMP, always replacing the file atomically (platform/AtomicFile.h: temporary
// ".pictavo-XXXXXX.tmp" beside it, fsync, rename, fsync of the folder): a reader sees the old file
// or the new one, never part of one, and a failed write leaves the old file as it was. The new
// file gets 0666 less the umask. Temporaries left in the folder by a save that was killed are
// removed by the next save there. A missing folder is a failure (nothing is created on the way),
// and so is a read-only file.
#pragma once

#include "platform/PhotoBitmap.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace pictavo {

// Format codes of the save operation.
inline constexpr int kFormatBmp = 6;
inline constexpr int kFormatJpegTypedName = 10;  // 4:4:4 chroma
inline constexpr int kFormatJpegFixedName = 23;  // 4:2:2 chroma

// JPEG quality for a compression factor (4 to 255 in the settings, lower is better):
// round(100 - (f - 2) * 99 / 253), limited to 1..100. 10 gives 97, 255 gives 1.
int JpegQualityForFactor(int factor);

// Dots per inch for a resolution in pixels per metre, to the nearest (3782 gives 96).
int DpiForPelsPerMeter(int32_t pelsPerMeter);

// Writes the JPEG stream to an open file; false on any error. chroma444 keeps full colour
// resolution, otherwise colour is halved horizontally (4:2:2). The JFIF density holds dpiX x dpiY
// dots per inch.
bool WriteJpeg(std::FILE* file, const PhotoBitmap& bitmap, int quality, bool chroma444, int dpiX, int dpiY,
               std::string* error = nullptr);

// Writes a 24-bit bottom-up BMP (file header, 40-byte info header with the bitmap's resolution,
// rows padded to 4 bytes) in gathered writes straight to the file's descriptor, past the stream's
// buffer (which must hold nothing unwritten); false on any error.
bool WriteBmp(std::FILE* file, const PhotoBitmap& bitmap);

// Creates or replaces `target` with what write() puts into the file it is given; false (with
// *error) when the folder is missing, the target is read-only or not a plain file, or anything fails.
bool ReplaceFileAtomically(const std::filesystem::path& target, const std::function<bool(std::FILE*)>& write,
                           std::string* error = nullptr);

// Removes the temporaries that saves into `folder` left behind when they were killed: only the
// station's own (by their name, owned by this user) and only those no running save holds.
void RemoveStaleSaveTemporaries(const std::filesystem::path& folder);

// The save operation: format code, bits per pixel (24 only) and quality factor (the compression
// factor for JPG, unused for BMP). Returns 1 when written, 0 (or less) on failure.
int SaveBitmapFile(const std::filesystem::path& target, const PhotoBitmap& bitmap, int format, int bitsPerPixel,
                   int qualityFactor, std::string* error = nullptr);

}  // namespace pictavo
