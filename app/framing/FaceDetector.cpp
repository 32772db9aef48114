#include "framing/FaceDetector.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

namespace pictavo::framing {

namespace {

constexpr char kFaceCascade[] = "haarcascade_frontalface_alt2.xml";
constexpr char kEyeCascade[] = "haarcascade_eye.xml";

// The face is searched on a copy at most this wide: a badge portrait's face is a large part of
// the picture, and the search time grows with the pixel count.
constexpr int kFaceSearchWidth = 320;
// The eyes are searched in the face's upper part brought to this face width: the photograph check
// at a size where they are well resolved, the live search smaller (an eye is about a quarter of
// the face box wide, so at 120 it still fills 26 px or more of the eye cascade's 20 px window; the
// search time grows with the square of this width).
constexpr int kEyeSearchFaceWidth = 160;
constexpr int kLiveEyeSearchFaceWidth = 120;
// Face sizes searched for, each this factor larger than the last; the live picture's whole search
// takes coarser steps (a quarter fewer sizes; it found the test face at as many sizes, 1.25 at
// fewer): it only has to find the face, which the searches around it follow at the finer steps.
constexpr double kFaceStep = 1.15;
constexpr double kLiveWholeFaceStep = 1.2;
// The live picture's full search uses a smaller copy: the smallest face it finds stays about the
// same size in the live picture as the photograph check's (an eighth of the searched width).
constexpr int kLiveSearchWidth = 180;
// Tracking: the face is searched for again only in its last box with this margin (of the face's
// size) on each side, and between these sizes of the last face (a seated person moves and turns
// far less between two searches); a full search runs when the face is lost and after this many
// tracked searches.
constexpr double kTrackMargin = 0.3;
constexpr double kTrackSmallest = 0.7;
constexpr double kTrackLargest = 1.45;
constexpr int kFullSearchEvery = 6;
// A live picture whose searched part has not changed since the last search (its means over blocks
// of this many pixels each way all within this many grey levels) gets the last answer again: a
// still scene, an empty chair, costs no search. The block means leave out the sensor's noise, but
// a face moving by a pixel moves the means at its edges by more than that.
constexpr int kStillBlock = 8;
constexpr double kStillLevels = 3;
// A head tilted further than the face cascade allows (about 10 degrees) is searched for again
// turned back by this much, each way. The live search turns one way per search, the other way the
// next time (a tilted head shows within two searches, at two thirds of the cost of a search that
// finds nothing), and keeps the way that found a face.
constexpr double kTiltSearchAngles[] = {15, -15};

double Area(const cv::Rect& r) { return static_cast<double>(r.width) * r.height; }

}  // namespace

struct FaceDetector::Cascades {
    cv::CascadeClassifier face;
    cv::CascadeClassifier eye;
    cv::Mat small;     // the picture at search size
    cv::Mat faceTop;   // the face's upper part at eye-search size
    cv::Mat turned;    // the picture turned back for a tilted head
    std::vector<cv::Rect> faces;
    std::vector<cv::Rect> eyes;
};

// What the live search found last: the face in the searched picture's pixels, and the answer with
// the picture it was searched in (as block means).
struct FaceDetector::Track {
    bool valid = false;
    int pictureWidth = 0, pictureHeight = 0;
    cv::Rect2d face;
    int tracked = 0;  // tracked searches since the last full one
    bool eyesMissing = false;  // the last whole search found the face but not both eyes

    int nextTilt = 0;  // which of kTiltSearchAngles the next whole search turns by

    bool answered = false;
    bool complete = false;  // the answer comes from a search of the whole picture, turned both ways if need be
    int tiltsTried = 0;     // ways the picture was turned since it last changed
    cv::Rect searched;
    FrameRect frame;
    cv::Mat blocks, blocksNow;
    FaceFinding finding;
    int searches = 0, wholeSearches = 0;
};

std::string CascadeDirectory() {
    if (const char* dir = std::getenv("PICTAVO_CASCADE_DIR"); dir != nullptr && *dir != '\0') return dir;
    for (const char* dir : {"/usr/share/opencv4/haarcascades", "/usr/share/opencv/haarcascades"}) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::path(dir) / kFaceCascade, error)) return dir;
    }
    return {};
}

FaceDetector::FaceDetector(std::unique_ptr<Cascades> cascades)
    : m_cascades(std::move(cascades)), m_track(std::make_unique<Track>()) {}
FaceDetector::~FaceDetector() = default;

std::unique_ptr<FaceDetector> FaceDetector::Load(std::string* error) {
    const std::string dir = CascadeDirectory();
    if (dir.empty()) {
        if (error) *error = "no face cascades found (package opencv-data)";
        return nullptr;
    }
    // One search at a time on the calling thread: OpenCV's own worker threads would take the
    // other cores from the live picture and the rest of the station.
    cv::setNumThreads(1);
    auto cascades = std::make_unique<Cascades>();
    for (auto [classifier, name] : {std::pair{&cascades->face, kFaceCascade}, std::pair{&cascades->eye, kEyeCascade}}) {
        const std::string path = dir + "/" + name;
        bool loaded = false;
        try {
            loaded = classifier->load(path);
        } catch (const cv::Exception&) {
            loaded = false;
        }
        if (!loaded) {
            if (error) *error = "cannot read " + path;
            return nullptr;
        }
    }
    return std::unique_ptr<FaceDetector>(new FaceDetector(std::move(cascades)));
}

// One search on an upright picture: the largest face and its eyes, in the picture's pixels.
struct FaceDetector::Found {
    int faceCount = 0;
    cv::Rect2d face;
    cv::Point2d leftEye, rightEye;
    bool eyesFound = false;
    int turnedSearches = 0;  // searches of the picture turned for a tilted head
};

// How one search looks: the face on a copy at most faceWidth wide, in face sizes faceStep apart, the
// eyes in the face's upper part brought to eyeFaceWidth; smallestFace/largestFace (the searched
// picture's pixels, 0 = any) bound the face sizes looked for.
struct FaceDetector::Sizes {
    int faceWidth = kFaceSearchWidth;
    int eyeFaceWidth = kEyeSearchFaceWidth;
    double smallestFace = 0, largestFace = 0;
    double faceStep = kFaceStep;
};

struct FaceDetector::Search {
    // A live picture that changed: around the last face, or the whole of it.
    static FaceFinding Live(FaceDetector& detector, const cv::Mat& pixels, const cv::Rect& searched,
                            const FrameRect& frame);

    static Found Run(Cascades& c, const cv::Mat& whole, const Sizes& sizes) {
        Found found;
        // Faces on the small copy, its contrast stretched so that a dark picture is searched as well.
        const double scale = std::min(1.0, static_cast<double>(sizes.faceWidth) / whole.cols);
        const double smallestFace = sizes.smallestFace, largestFace = sizes.largestFace;
        cv::resize(whole, c.small, cv::Size(), scale, scale, cv::INTER_AREA);
        cv::equalizeHist(c.small, c.small);
        // A badge portrait's face is large: a face narrower than an eighth of the searched part
        // would be far too small anyway (and is reported as no face).
        const int smallest = smallestFace > 0 ? std::max(20, cvRound(smallestFace * scale)) : std::max(24, c.small.cols / 8);
        const int largest = largestFace > 0 ? cvRound(largestFace * scale) : 0;
        c.face.detectMultiScale(c.small, c.faces, sizes.faceStep, 4, 0, cv::Size(smallest, smallest), cv::Size(largest, largest));
        found.faceCount = static_cast<int>(c.faces.size());
        if (c.faces.empty()) return found;
        const cv::Rect biggest = *std::max_element(
            c.faces.begin(), c.faces.end(), [](const cv::Rect& a, const cv::Rect& b) { return Area(a) < Area(b); });
        const cv::Rect2d face(biggest.x / scale, biggest.y / scale, biggest.width / scale, biggest.height / scale);
        found.face = face;
        // Until both eyes are found they sit where a frontal face box has them.
        found.leftEye = {face.x + 0.31 * face.width, face.y + 0.38 * face.height};
        found.rightEye = {face.x + 0.69 * face.width, face.y + 0.38 * face.height};

        // The eyes in the upper part of the face, from the full-resolution picture.
        const cv::Rect top = cv::Rect(cvRound(face.x), cvRound(face.y + 0.15 * face.height), cvRound(face.width),
                                      cvRound(0.45 * face.height)) &
                             cv::Rect(0, 0, whole.cols, whole.rows);
        if (top.width <= 8 || top.height <= 8) return found;
        const double eyeScale = static_cast<double>(sizes.eyeFaceWidth) / top.width;
        cv::resize(whole(top), c.faceTop, cv::Size(), eyeScale, eyeScale, eyeScale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
        cv::equalizeHist(c.faceTop, c.faceTop);
        // (The eye cascade's window is 20 px: nothing smaller is searched for anyway.)
        const int eyeMin = std::max(20, sizes.eyeFaceWidth / 8), eyeMax = sizes.eyeFaceWidth / 3;
        c.eye.detectMultiScale(c.faceTop, c.eyes, 1.1, 3, 0, cv::Size(eyeMin, eyeMin), cv::Size(eyeMax, eyeMax));
        // The largest eye on each side of the face's middle.
        const cv::Rect* best[2] = {nullptr, nullptr};
        for (const cv::Rect& eye : c.eyes) {
            const int side = eye.x + eye.width / 2 < c.faceTop.cols / 2 ? 0 : 1;
            if (best[side] == nullptr || Area(eye) > Area(*best[side])) best[side] = &eye;
        }
        if (best[0] == nullptr || best[1] == nullptr) return found;
        auto centre = [&](const cv::Rect& eye) {
            return cv::Point2d(top.x + (eye.x + eye.width / 2.0) / eyeScale, top.y + (eye.y + eye.height / 2.0) / eyeScale);
        };
        found.eyesFound = true;
        found.leftEye = centre(*best[0]);
        found.rightEye = centre(*best[1]);
        return found;
    }
};

namespace {

cv::Mat PictureMat(const GreyView& picture) {
    return cv::Mat(picture.height, picture.width, CV_8UC1, const_cast<uint8_t*>(picture.pixels),
                   static_cast<size_t>(picture.stride));
}

// Only the frame and a margin of a quarter of its size around it are searched: a face further out
// is no part of the photograph.
cv::Rect SearchedPart(const GreyView& picture, const FrameRect& frame) {
    return cv::Rect(frame.x - frame.width / 4, frame.y - frame.height / 4, frame.width * 3 / 2, frame.height * 3 / 2) &
           cv::Rect(0, 0, picture.width, picture.height);
}

// found (in the pixels of a part of the picture at partOrigin) as a finding in frame's pixels.
FaceFinding ToFinding(const FaceDetector::Found& found, cv::Point partOrigin, const FrameRect& frame) {
    FaceFinding finding;
    finding.frameWidth = frame.width;
    finding.frameHeight = frame.height;
    finding.faceCount = found.faceCount;
    if (found.faceCount == 0) return finding;
    const double dx = partOrigin.x - frame.x, dy = partOrigin.y - frame.y;
    finding.faceLeft = found.face.x + dx;
    finding.faceTop = found.face.y + dy;
    finding.faceWidth = found.face.width;
    finding.faceHeight = found.face.height;
    finding.eyesFound = found.eyesFound;
    finding.leftEyeX = found.leftEye.x + dx;
    finding.leftEyeY = found.leftEye.y + dy;
    finding.rightEyeX = found.rightEye.x + dx;
    finding.rightEyeY = found.rightEye.y + dy;
    return finding;
}

}  // namespace

FaceDetector::Found FaceDetector::SearchWhole(const cv::Mat& whole, const Sizes& sizes, std::span<const double> tilts) {
    Cascades& c = *m_cascades;
    Found found = Search::Run(c, whole, sizes);
    // The face cascade finds upright faces only: a head tilted further than it allows is searched
    // for again in the picture turned back by a typical tilt, and what is found is turned forward.
    int turnedSearches = 0;
    for (const double angle : tilts) {
        if (found.faceCount > 0) break;
        const cv::Point2f middle(whole.cols / 2.0f, whole.rows / 2.0f);
        const cv::Mat turn = cv::getRotationMatrix2D(middle, angle, 1.0);
        cv::warpAffine(whole, c.turned, turn, whole.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        found = Search::Run(c, c.turned, sizes);
        found.turnedSearches = ++turnedSearches;
        if (found.faceCount == 0) continue;
        cv::Mat back;
        cv::invertAffineTransform(turn, back);
        auto map = [&](cv::Point2d p) {
            return cv::Point2d(back.at<double>(0, 0) * p.x + back.at<double>(0, 1) * p.y + back.at<double>(0, 2),
                               back.at<double>(1, 0) * p.x + back.at<double>(1, 1) * p.y + back.at<double>(1, 2));
        };
        found.leftEye = map(found.leftEye);
        found.rightEye = map(found.rightEye);
        // The face box: its centre turned forward, its size kept.
        const cv::Point2d centre = map({found.face.x + found.face.width / 2, found.face.y + found.face.height / 2});
        found.face.x = centre.x - found.face.width / 2;
        found.face.y = centre.y - found.face.height / 2;
    }
    return found;
}

FaceFinding FaceDetector::Find(const GreyView& picture, const FrameRect& frame) {
    if (picture.pixels == nullptr || picture.width < 8 || picture.height < 8) return ToFinding({}, {}, frame);
    const cv::Rect searched = SearchedPart(picture, frame);
    if (searched.width < 8 || searched.height < 8) return ToFinding({}, {}, frame);
    return ToFinding(SearchWhole(PictureMat(picture)(searched), Sizes{}, kTiltSearchAngles), searched.tl(), frame);
}

FaceFinding FaceDetector::FindLive(const GreyView& picture, const FrameRect& frame) {
    Track& track = *m_track;
    if (picture.pixels == nullptr || picture.width < 8 || picture.height < 8) {
        track.valid = track.answered = false;
        return ToFinding({}, {}, frame);
    }
    const cv::Rect searched = SearchedPart(picture, frame);
    if (searched.width < 8 || searched.height < 8) {
        track.valid = track.answered = false;
        return ToFinding({}, {}, frame);
    }
    const cv::Mat pixels = PictureMat(picture);
    const cv::Mat part = pixels(searched);
    cv::resize(part, track.blocksNow,
               cv::Size(std::max(1, part.cols / kStillBlock), std::max(1, part.rows / kStillBlock)), 0, 0,
               cv::INTER_AREA);
    const bool still = track.answered && track.searched == searched && track.frame.x == frame.x &&
                       track.frame.y == frame.y && track.frame.width == frame.width &&
                       track.frame.height == frame.height && track.blocks.size() == track.blocksNow.size() &&
                       cv::norm(track.blocks, track.blocksNow, cv::NORM_INF) <= kStillLevels;
    // A search around the last face says nothing of the rest of the picture (another face may have
    // come in): a still picture last searched that way is searched whole, once; and one where no
    // face was found is turned the other way too.
    if (still && track.complete) return track.finding;
    if (!still) track.tiltsTried = 0;
    // The picture is compared with the one last searched, not the last one offered, so that a slow
    // change (light, a face drifting) adds up and is searched once it shows.
    cv::swap(track.blocks, track.blocksNow);
    track.answered = true;
    track.searched = searched;
    track.frame = frame;
    ++track.searches;
    if (still) track.tracked = kFullSearchEvery;
    track.finding = Search::Live(*this, pixels, searched, frame);
    track.complete = track.tracked == 0 && (track.finding.faceCount > 0 || track.tiltsTried >= 2);
    return track.finding;
}

int FaceDetector::LiveSearches() const { return m_track->searches; }
int FaceDetector::LiveWholeSearches() const { return m_track->wholeSearches; }

FaceFinding FaceDetector::Search::Live(FaceDetector& detector, const cv::Mat& pixels, const cv::Rect& searched,
                                       const FrameRect& frame) {
    Track& track = *detector.m_track;
    if (track.valid && track.pictureWidth == pixels.cols && track.pictureHeight == pixels.rows &&
        track.tracked < kFullSearchEvery) {
        const cv::Rect2d& last = track.face;
        const cv::Rect around =
            cv::Rect(cvRound(last.x - kTrackMargin * last.width), cvRound(last.y - kTrackMargin * last.height),
                     cvRound(last.width * (1 + 2 * kTrackMargin)), cvRound(last.height * (1 + 2 * kTrackMargin))) &
            searched;
        if (around.width >= 24 && around.height >= 24) {
            // The same scales as the whole search, so that the face box (and the eyes' search in it)
            // comes out as the whole search would give it.
            const double wholeScale = std::min(1.0, static_cast<double>(kLiveSearchWidth) / searched.width);
            const double smallest = std::max(24, cvRound(searched.width * wholeScale) / 8) / wholeScale;
            const Sizes sizes{cvRound(around.width * wholeScale), kLiveEyeSearchFaceWidth,
                              std::max(smallest, kTrackSmallest * last.width), kTrackLargest * last.width};
            Found found = Run(*detector.m_cascades, pixels(around), sizes);
            // Without both eyes the tracked box alone would place them: the whole search decides,
            // unless it could not find them either (glasses, closed eyes, hair): it would only
            // place them from its box in the same way.
            if (found.faceCount > 0 && (found.eyesFound || track.eyesMissing)) {
                ++track.tracked;
                track.face = found.face + cv::Point2d(around.x, around.y);
                return ToFinding(found, around.tl(), frame);
            }
        }
    }
    // Lost, nothing to follow, or time to look at the whole picture again (another face may have
    // come in).
    ++track.wholeSearches;
    const double tilt = kTiltSearchAngles[track.nextTilt];
    const Found found = detector.SearchWhole(
        pixels(searched), Sizes{kLiveSearchWidth, kLiveEyeSearchFaceWidth, 0, 0, kLiveWholeFaceStep}, {&tilt, 1});
    if (found.turnedSearches > 0) {
        ++track.tiltsTried;
        if (found.faceCount == 0) track.nextTilt = 1 - track.nextTilt;
    }
    track.valid = found.faceCount > 0;
    track.eyesMissing = found.faceCount > 0 && !found.eyesFound;
    track.pictureWidth = pixels.cols;
    track.pictureHeight = pixels.rows;
    track.face = found.face + cv::Point2d(searched.x, searched.y);
    track.tracked = 0;
    return ToFinding(found, searched.tl(), frame);
}

}  // namespace pictavo::framing
