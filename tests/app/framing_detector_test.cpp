// The face detector on a real face: the astronaut portrait (a crop with its eye centres marked by
// hand) placed into larger pictures moved, scaled, turned, mirrored, darkened, beside a second
// face, and left out.
#include "framing/FaceDetector.h"
#include "support/Station.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace pictavo::framing {
namespace {

// The eye centres in tests/app/data/astronaut_face.png (210 x 280), marked by hand.
const QPointF kMarkedLeftEye(83.5, 91.5);
const QPointF kMarkedRightEye(127.5, 93.5);

QImage Fixture() { return QImage(QStringLiteral(PICTAVO_TEST_DATA_DIR "/astronaut_face.png")).convertToFormat(QImage::Format_RGB32); }

// A plain backdrop of width x height with the fixture drawn through transform.
QImage Scene(int width, int height, const QTransform& transform, const QImage& face = Fixture()) {
    QImage scene(width, height, QImage::Format_RGB32);
    scene.fill(QColor(150, 160, 170));
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(0, 0, face);
    return scene;
}

class FaceDetectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        detector = FaceDetector::Load(&error);
        ASSERT_NE(detector, nullptr) << error;
    }
    FaceFinding Find(const QImage& picture) {
        grey = picture.convertToFormat(QImage::Format_Grayscale8);
        return detector->Find(GreyView{grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine()},
                              FrameRect{0, 0, grey.width(), grey.height()});
    }
    std::unique_ptr<FaceDetector> detector;
    QImage grey;
};

TEST_F(FaceDetectorTest, FindsTheMarkedEyesWhereverTheFaceIs) {
    struct Case {
        const char* what;
        QTransform transform;
        bool mirrored = false;
    };
    const Case cases[] = {
        {"as cut", QTransform()},
        {"moved", QTransform::fromTranslate(150, 230)},
        {"larger", QTransform::fromTranslate(40, 60).scale(1.7, 1.7)},
        {"smaller", QTransform::fromTranslate(200, 100).scale(0.75, 0.75)},
        {"turned 8 degrees", QTransform::fromTranslate(160, 120).rotate(8)},
        {"turned 20 degrees", QTransform::fromTranslate(180, 110).rotate(20)},
        {"turned -20 degrees", QTransform::fromTranslate(120, 180).rotate(-20)},
        {"mirrored", QTransform::fromTranslate(300, 80).scale(-1, 1), true},
    };
    for (const Case& c : cases) {
        const FaceFinding f = Find(Scene(480, 640, c.transform));
        ASSERT_EQ(f.faceCount, 1) << c.what;
        ASSERT_TRUE(f.eyesFound) << c.what;
        const QPointF left = c.transform.map(c.mirrored ? kMarkedRightEye : kMarkedLeftEye);
        const QPointF right = c.transform.map(c.mirrored ? kMarkedLeftEye : kMarkedRightEye);
        // Within an eighth of the eye distance of the marks.
        const double tolerance = std::hypot(right.x() - left.x(), right.y() - left.y()) / 8;
        EXPECT_NEAR(f.leftEyeX, left.x(), tolerance) << c.what;
        EXPECT_NEAR(f.leftEyeY, left.y(), tolerance) << c.what;
        EXPECT_NEAR(f.rightEyeX, right.x(), tolerance) << c.what;
        EXPECT_NEAR(f.rightEyeY, right.y(), tolerance) << c.what;
        // The face box holds both eyes.
        EXPECT_LT(f.faceLeft, std::min(left.x(), right.x())) << c.what;
        EXPECT_GT(f.faceLeft + f.faceWidth, std::max(left.x(), right.x())) << c.what;
    }
}

TEST_F(FaceDetectorTest, TurnedFaceFailsTheTiltRule) {
    const FaceFinding level = Find(Scene(480, 640, QTransform::fromTranslate(130, 170)));
    const FaceFinding turned = Find(Scene(480, 640, QTransform::fromTranslate(160, 150).rotate(15)));
    ASSERT_EQ(level.faceCount, 1);
    ASSERT_EQ(turned.faceCount, 1);
    const FramingLimits limits;
    EXPECT_TRUE(JudgeFraming(level, limits).rules[static_cast<int>(Rule::Roll)].pass);
    const FramingVerdict verdict = JudgeFraming(turned, limits);
    EXPECT_FALSE(verdict.rules[static_cast<int>(Rule::Roll)].pass) << RuleText(verdict.rules[4]);
}

TEST_F(FaceDetectorTest, DarkPictureStillShowsTheFace) {
    QImage dark = Scene(480, 640, QTransform::fromTranslate(130, 170));
    for (int y = 0; y < dark.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(dark.scanLine(y));
        for (int x = 0; x < dark.width(); ++x)
            row[x] = qRgb(qRed(row[x]) / 5, qGreen(row[x]) / 5, qBlue(row[x]) / 5);
    }
    const FaceFinding f = Find(dark);
    EXPECT_EQ(f.faceCount, 1);
    EXPECT_NEAR(f.leftEyeX, 130 + kMarkedLeftEye.x(), 6);
}

TEST_F(FaceDetectorTest, LargestOfTwoFacesCounts) {
    QImage scene = Scene(640, 640, QTransform::fromTranslate(300, 150).scale(1.2, 1.2));
    {
        QPainter painter(&scene);
        painter.drawImage(QRectF(20, 300, 157, 210), Fixture());  // a second, smaller face
    }
    const FaceFinding f = Find(scene);
    EXPECT_EQ(f.faceCount, 2);
    EXPECT_NEAR(f.leftEyeX, 300 + 1.2 * kMarkedLeftEye.x(), 6);
    EXPECT_NEAR(f.leftEyeY, 150 + 1.2 * kMarkedLeftEye.y(), 6);
    EXPECT_NE(HintText(JudgeFraming(f, FramingLimits{})).find("2 faces"), std::string::npos);
}

TEST_F(FaceDetectorTest, NoFaceInABackdropOrATinyPicture) {
    EXPECT_EQ(Find(Scene(480, 640, QTransform::fromTranslate(1000, 1000))).faceCount, 0);
    // The fixture's lower part: suit, no face.
    EXPECT_EQ(Find(Fixture().copy(0, 180, 210, 100)).faceCount, 0);
    EXPECT_EQ(Find(QImage(4, 4, QImage::Format_RGB32)).faceCount, 0);
}

TEST_F(FaceDetectorTest, FindingIsInThePhotographsFrame) {
    // The same picture searched with a frame that starts at (100, 50): positions move with it.
    const QImage scene = Scene(480, 640, QTransform::fromTranslate(130, 170));
    const FaceFinding whole = Find(scene);
    const FaceFinding framed = detector->Find(GreyView{grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine()},
                                              FrameRect{100, 50, 300, 400});
    EXPECT_EQ(framed.frameWidth, 300);
    EXPECT_EQ(framed.frameHeight, 400);
    // Within a few pixels: only the frame and a margin around it are searched, at another scale.
    EXPECT_NEAR(framed.leftEyeX, whole.leftEyeX - 100, 4);
    EXPECT_NEAR(framed.rightEyeY, whole.rightEyeY - 50, 4);
    EXPECT_NEAR(framed.faceLeft, whole.faceLeft - 100, 6);
    // A face far outside the frame and its margin is not searched for.
    const FaceFinding away = detector->Find(GreyView{grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine()},
                                            FrameRect{0, 0, 100, 100});
    EXPECT_EQ(away.faceCount, 0);
}

TEST_F(FaceDetectorTest, LiveSearchFollowsTheFaceAndLooksAgainForOthers) {
    auto findLive = [&](const QImage& picture) {
        grey = picture.convertToFormat(QImage::Format_Grayscale8);
        return detector->FindLive(GreyView{grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine()},
                                  FrameRect{0, 0, grey.width(), grey.height()});
    };
    // A half-size live picture: the face moves a little from frame to frame, goes, comes back elsewhere.
    struct Step {
        std::optional<QPointF> at;  // none: backdrop only
    };
    const Step steps[] = {{QPointF(30, 100)}, {QPointF(36, 104)}, {QPointF(44, 112)}, {QPointF(40, 124)},
                          {std::nullopt},     {QPointF(50, 240)}, {QPointF(46, 236)}};
    for (const Step& step : steps) {
        const QTransform place = QTransform::fromTranslate(step.at ? step.at->x() : 2000, step.at ? step.at->y() : 0).scale(0.8, 0.8);
        const FaceFinding f = findLive(Scene(270, 480, place));
        const std::string where = step.at ? std::to_string(step.at->x()) + "," + std::to_string(step.at->y()) : "none";
        if (!step.at) {
            EXPECT_EQ(f.faceCount, 0) << where;
            continue;
        }
        ASSERT_EQ(f.faceCount, 1) << where;
        ASSERT_TRUE(f.eyesFound) << where;
        const QPointF left = place.map(kMarkedLeftEye), right = place.map(kMarkedRightEye);
        const double tolerance = std::hypot(right.x() - left.x(), right.y() - left.y()) / 8;
        EXPECT_NEAR(f.leftEyeX, left.x(), tolerance) << where;
        EXPECT_NEAR(f.leftEyeY, left.y(), tolerance) << where;
        EXPECT_NEAR(f.rightEyeX, right.x(), tolerance) << where;
        EXPECT_NEAR(f.rightEyeY, right.y(), tolerance) << where;
    }

    // While one face is followed a larger one comes in elsewhere: a later whole-picture search
    // finds it, and it counts.
    const QImage one = Scene(360, 480, QTransform::fromTranslate(5, 250).scale(0.75, 0.75));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(findLive(one).faceCount, 1) << i;
    QImage two = one;
    {
        QPainter painter(&two);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(170, 20, 189, 252), Fixture());
    }
    std::optional<FaceFinding> both;
    for (int i = 0; i < 10 && !both; ++i)
        if (const FaceFinding f = findLive(two); f.faceCount == 2) both = f;
    ASSERT_TRUE(both.has_value());
    EXPECT_NEAR(both->leftEyeX, 170 + 0.9 * kMarkedLeftEye.x(), 5);
    EXPECT_NEAR(both->leftEyeY, 20 + 0.9 * kMarkedLeftEye.y(), 5);
}

TEST_F(FaceDetectorTest, AStillLivePictureIsNotSearchedAgain) {
    const FrameRect whole{0, 0, 270, 480};
    auto findLive = [&](const QImage& picture, const FrameRect& frame) {
        grey = picture.convertToFormat(QImage::Format_Grayscale8);
        return detector->FindLive(GreyView{grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine()}, frame);
    };
    // Every pixel moved by up to `amplitude` grey levels (a fixed pattern, as a sensor's noise).
    auto noisy = [](const QImage& picture, int amplitude, int seed) {
        QImage out = picture.convertToFormat(QImage::Format_Grayscale8);
        unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
        for (int y = 0; y < out.height(); ++y) {
            uint8_t* row = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x) {
                state = state * 1103515245u + 12345u;
                const int change = static_cast<int>((state >> 16) % (2 * amplitude + 1)) - amplitude;
                row[x] = static_cast<uint8_t>(std::clamp(row[x] + change, 0, 255));
            }
        }
        return out;
    };
    auto brighter = [](const QImage& picture, int levels) {
        QImage out = picture.convertToFormat(QImage::Format_Grayscale8);
        for (int y = 0; y < out.height(); ++y)
            for (uint8_t* p = out.scanLine(y); p < out.scanLine(y) + out.width(); ++p) *p = static_cast<uint8_t>(std::min(255, *p + levels));
        return out;
    };
    const QTransform place = QTransform::fromTranslate(30, 100).scale(0.8, 0.8);
    const QImage picture = Scene(270, 480, place);
    const FaceFinding first = findLive(picture, whole);
    ASSERT_EQ(first.faceCount, 1);
    ASSERT_TRUE(first.eyesFound);
    EXPECT_EQ(detector->LiveSearches(), 1);

    // The same picture, and the same with noise: the same answer, no search.
    for (const QImage& same : {picture, noisy(picture, 8, 1), noisy(picture, 8, 2)}) {
        const FaceFinding again = findLive(same, whole);
        EXPECT_EQ(again.faceCount, 1);
        EXPECT_EQ(again.leftEyeX, first.leftEyeX);
        EXPECT_EQ(again.rightEyeY, first.rightEyeY);
    }
    EXPECT_EQ(detector->LiveSearches(), 1) << "a still picture is answered without a search";

    // The face moved by two pixels: searched, and the eyes follow.
    const FaceFinding moved = findLive(Scene(270, 480, QTransform::fromTranslate(32, 100).scale(0.8, 0.8)), whole);
    EXPECT_EQ(detector->LiveSearches(), 2) << "a face moved by two pixels is searched for";
    ASSERT_TRUE(moved.eyesFound);
    EXPECT_NEAR(moved.leftEyeX, first.leftEyeX + 2, 3);

    // Another frame over the same picture: searched, the answer in the new frame's pixels.
    const FaceFinding framed = findLive(Scene(270, 480, QTransform::fromTranslate(32, 100).scale(0.8, 0.8)), {0, 40, 270, 360});
    EXPECT_EQ(detector->LiveSearches(), 3);
    EXPECT_NEAR(framed.leftEyeY, moved.leftEyeY - 40, 2);

    // Those two were searched around the face only: the still picture is searched whole once more
    // (another face may have come in), and then no more.
    const QImage base = Scene(270, 480, QTransform::fromTranslate(32, 100).scale(0.8, 0.8));
    findLive(base, {0, 40, 270, 360});
    EXPECT_EQ(detector->LiveSearches(), 4);
    findLive(base, {0, 40, 270, 360});
    EXPECT_EQ(detector->LiveSearches(), 4);

    // Light rising a level at a time: compared with the picture last searched, the change adds up
    // and is searched once it shows.
    int searchedAt = 0;
    for (int levels = 1; levels <= 6 && searchedAt == 0; ++levels) {
        findLive(brighter(base, levels), {0, 40, 270, 360});
        if (detector->LiveSearches() > 4) searchedAt = levels;
    }
    EXPECT_EQ(searchedAt, 4) << "searched again once the light has changed by more than three levels";
}

TEST_F(FaceDetectorTest, ATiltedHeadIsFoundInLivePicturesWhicheverWayItLeans) {
    // Each way, from a fresh detector and from one that has just searched an empty picture (so
    // that the first way it turns the next picture is the other one).
    const std::pair<double, bool> cases[] = {{20, false}, {-20, false}, {20, true}, {-20, true}};
    for (const auto& [angle, afterEmpty] : cases) {
        SCOPED_TRACE(std::to_string(angle) + (afterEmpty ? " after an empty picture" : ""));
        std::string error;
        detector = FaceDetector::Load(&error);
        const QPointF at = angle > 0 ? QPointF(90, 90) : QPointF(40, 130);
        auto place = [&](double dx) { return QTransform::fromTranslate(at.x() + dx, at.y()).rotate(angle).scale(0.8, 0.8); };
        auto findLive = [&](double dx, bool withFace = true) {
            grey = Scene(270, 480, withFace ? place(dx) : QTransform::fromTranslate(2000, 0)).convertToFormat(QImage::Format_Grayscale8);
            return detector->FindLive(GreyView{grey.constBits(), 270, 480, grey.bytesPerLine()}, FrameRect{0, 0, 270, 480});
        };
        if (afterEmpty) {
            EXPECT_EQ(findLive(0, false).faceCount, 0);
        }
        const int before = detector->LiveSearches();
        auto expectMarkedEyes = [&](const FaceFinding& f, double dx) {
            ASSERT_EQ(f.faceCount, 1);
            ASSERT_TRUE(f.eyesFound);
            // Within a sixth of the eye distance: in a small turned face the eye cascade's centres
            // are up to 5 px off the marks (the photograph check's search too).
            const QPointF left = place(dx).map(kMarkedLeftEye), right = place(dx).map(kMarkedRightEye);
            const double tolerance = std::hypot(right.x() - left.x(), right.y() - left.y()) / 6;
            EXPECT_NEAR(f.leftEyeX, left.x(), tolerance);
            EXPECT_NEAR(f.leftEyeY, left.y(), tolerance);
            EXPECT_NEAR(f.rightEyeX, right.x(), tolerance);
            EXPECT_NEAR(f.rightEyeY, right.y(), tolerance);
        };
        // A still picture: turned one way, then (still no face) the other way, then no more searches.
        FaceFinding f = findLive(0);
        if (f.faceCount == 0) f = findLive(0);
        expectMarkedEyes(f, 0);
        const int searches = detector->LiveSearches();
        EXPECT_LE(searches - before, 2);
        findLive(0);
        EXPECT_EQ(detector->LiveSearches(), searches);
        // The head moving: found in every picture (the search keeps turning the way that found it).
        for (const double dx : {2.0, 4.0, 2.0, 0.0}) {
            SCOPED_TRACE(dx);
            expectMarkedEyes(findLive(dx), dx);
        }
    }
}

TEST_F(FaceDetectorTest, AMovingFaceWhoseEyesCannotBeFoundIsStillFollowed) {
    // The fixture with its eyes blurred away (scaled down to a few pixels and back): the face
    // cascade still finds the face, the eye cascade finds no pair.
    QImage face = Fixture();
    {
        QPainter painter(&face);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const QPointF& eye : {kMarkedLeftEye, kMarkedRightEye}) {
            const QRect around(eye.toPoint() - QPoint(17, 11), QSize(34, 22));
            painter.drawImage(around, face.copy(around).scaled(3, 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        }
    }
    auto findLive = [&](int dx) {
        grey = Scene(270, 480, QTransform::fromTranslate(30 + dx, 100).scale(0.8, 0.8), face).convertToFormat(QImage::Format_Grayscale8);
        return detector->FindLive(GreyView{grey.constBits(), 270, 480, grey.bytesPerLine()}, FrameRect{0, 0, 270, 480});
    };
    // Moving two pixels a picture: each one searched, the face followed around its last place, the
    // whole picture only on the first and every sixth search after it.
    for (int step = 0; step < 8; ++step) {
        const FaceFinding f = findLive(2 * (step % 2));
        ASSERT_EQ(f.faceCount, 1) << step;
        EXPECT_FALSE(f.eyesFound) << step;
        EXPECT_NEAR(f.faceLeft + f.faceWidth / 2, 30 + 2 * (step % 2) + 0.8 * 105, 12) << step;
    }
    EXPECT_EQ(detector->LiveSearches(), 8);
    EXPECT_EQ(detector->LiveWholeSearches(), 2);
}

TEST(FaceDetectorLoad, MissingCascadesAreReported) {
    const char* saved = std::getenv("PICTAVO_CASCADE_DIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("PICTAVO_CASCADE_DIR", "/nonexistent/cascades", 1);
    std::string error;
    EXPECT_EQ(FaceDetector::Load(&error), nullptr);
    EXPECT_NE(error.find("/nonexistent/cascades"), std::string::npos) << error;
    if (previous)
        setenv("PICTAVO_CASCADE_DIR", previous->c_str(), 1);
    else
        unsetenv("PICTAVO_CASCADE_DIR");
}

}  // namespace
}  // namespace pictavo::framing

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
