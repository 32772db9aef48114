// Finds the largest face in a grey picture and its two eye centres with OpenCV's cascade
// classifiers (face first, on a small copy; then the eyes inside the face, at a size where they
// are well resolved). One detector per thread: the classifiers keep working state.
#pragma once

#include "framing/FramingRules.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace cv {
class Mat;
}

namespace pictavo::framing {

// Eight-bit grey pixels, rows from the top.
struct GreyView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
};

// The photograph's frame inside the picture, in the picture's pixels.
struct FrameRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the cascade files are: $PICTAVO_CASCADE_DIR when set, else the first of Debian's folders
// that holds them; empty when none does.
std::string CascadeDirectory();

class FaceDetector {
public:
    ~FaceDetector();
    FaceDetector(const FaceDetector&) = delete;
    FaceDetector& operator=(const FaceDetector&) = delete;

    // Null, with the reason in *error, when the cascades cannot be found or read.
    static std::unique_ptr<FaceDetector> Load(std::string* error);

    // The face and eyes, in pixels of frame (the finding's frame size is frame's).
    FaceFinding Find(const GreyView& picture, const FrameRect& frame);

    // The same for successive live pictures, cheaper: a picture that has not changed since the
    // last search gets the same answer without a search; otherwise the face is searched for around
    // where the previous search found it, and the whole picture (on a smaller copy) only when it is
    // lost, on the first call and after every few tracked searches.
    FaceFinding FindLive(const GreyView& picture, const FrameRect& frame);
    // How many of the FindLive calls so far searched, and how many of those the whole picture.
    int LiveSearches() const;
    int LiveWholeSearches() const;

    struct Found;

private:
    struct Cascades;
    struct Search;
    struct Sizes;
    struct Track;
    explicit FaceDetector(std::unique_ptr<Cascades> cascades);
    Found SearchWhole(const cv::Mat& whole, const Sizes& sizes, std::span<const double> tilts);
    std::unique_ptr<Cascades> m_cascades;
    std::unique_ptr<Track> m_track;
};

}  // namespace pictavo::framing
