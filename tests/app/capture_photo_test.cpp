// The photograph from the capture frame: its geometry for the crop sizes, the cut from the frame
// and the copy the correction starts from, the correction's clamping and that it never
// accumulates; delivery by capture type with the naming rules, the file-name prompt, and the
// error boxes.
#include "capture/CDialogEnterFileName.h"
#include "capture/CaptureDelivery.h"
#include "capture/FileNaming.h"
#include "capture/PhotoCapture.h"
#include "capture/PhotoGeometry.h"
#include "resources/Resources.h"
#include "support/Station.h"
#include "support/FakeFolder.h"
#include "support/ImageFiles.h"
#include "support/RecordingImaging.h"
#include "support/ScriptedPrompter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <fstream>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;
using test::ShownBox;

TEST(PhotoGeometry, CentredRectangleForEveryCropSize) {
    struct Case {
        int width, height;
        PhotoGeometry expected;
    };
    const Case cases[] = {
        {1080, 1440, {1080, 1440, 0, 240, {0, 0, 1080, 1440}, {0, 0, 540, 720}}},
        {1080, 1620, {1080, 1620, 0, 150, {0, 0, 1080, 1620}, {0, 0, 540, 810}}},
        {780, 1040, {780, 1040, 150, 440, {0, 0, 780, 1040}, {0, 0, 390, 520}}},
        {832, 1040, {832, 1040, 124, 440, {0, 0, 832, 1040}, {0, 0, 416, 520}}},
        {800, 1200, {800, 1200, 140, 360, {0, 0, 800, 1200}, {0, 0, 400, 600}}},
        // Odd margins: the one before the rectangle is the narrower.
        {1001, 1501, {1001, 1501, 39, 209, {0, 0, 1001, 1501}, {0, 0, 500, 750}}},
        {2000, 2500, {1080, 1920, 0, 0, {0, 0, 1080, 1920}, {0, 0, 540, 960}}},
        {0, -4, {1, 1, 539, 959, {0, 0, 1, 1}, {0, 0, 0, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(PhotoGeometryFor(c.width, c.height), c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(PhotoSizeForCrop(540, 720), (PhotoSize{1080, 1440}));
}

// The capture frame painted with its own coordinates: blue = x, green = y, red = (x + y) / 8,
// for picture column x and row y counted from the top.
uint32_t FrameColour(int x, int y) {
    return ColourOf(static_cast<uint8_t>((x + y) / 8), static_cast<uint8_t>(y), static_cast<uint8_t>(x));
}
void PaintFrame(PhotoCapture& capture) {
    uint8_t* pixels = capture.CapturePixels();
    for (int row = 0; row < kCaptureFrameHeight; ++row) {
        const int y = kCaptureFrameHeight - 1 - row;  // bottom row first in memory
        for (int x = 0; x < kCaptureFrameWidth; ++x, pixels += 3) {
            const uint32_t colour = FrameColour(x, y);
            pixels[0] = static_cast<uint8_t>(colour >> 16), pixels[1] = static_cast<uint8_t>(colour >> 8),
            pixels[2] = static_cast<uint8_t>(colour);
        }
    }
}

TEST(PhotoCapture, PreparePhotoCutsTheCentreAndCopiesItRowAfterRow) {
    PhotoCapture capture;
    ASSERT_TRUE(capture.MakeCaptureBitmap(300, 96));
    EXPECT_EQ(capture.CaptureHeader().biXPelsPerMeter, 11820);
    EXPECT_EQ(capture.CaptureHeader().biYPelsPerMeter, 3782);
    PaintFrame(capture);
    for (auto [width, height] : {std::pair{1001, 1501}, std::pair{1080, 1440}}) {
        SCOPED_TRACE(width);
        capture.SetPhotoSize(width, height);
        capture.PreparePhoto(true);
        const auto geometry = PhotoGeometryFor(width, height);
        ASSERT_EQ(std::pair(capture.m_photoBitmap.Width(), capture.m_photoBitmap.Height()), std::pair(width, height));
        EXPECT_EQ(capture.m_photoRect, geometry.photoRect);
        EXPECT_EQ(capture.m_reviewRect, geometry.reviewRect);
        const uint8_t* source = capture.CorrectionSource();
        for (int row = 0; row < height; row += 7)
            for (int column = 0; column < width; column += 5) {
                const uint32_t expected = FrameColour(geometry.trimX + column, geometry.trimY + row);
                ASSERT_EQ(capture.m_photoBitmap.ReadPixel(row, column), expected) << row << "," << column;
                const uint8_t* bgr = source + (static_cast<size_t>(row) * width + column) * 3;
                ASSERT_EQ(ColourOf(bgr[2], bgr[1], bgr[0]), expected);
            }
        // The last row and column, where an odd margin would show an off-by-one.
        EXPECT_EQ(capture.m_photoBitmap.ReadPixel(height - 1, width - 1),
                  FrameColour(geometry.trimX + width - 1, geometry.trimY + height - 1));
        EXPECT_EQ(capture.m_photoBitmap.XPelsPerMeter(), 11820);
    }
    // The frame itself is never written.
    EXPECT_EQ(capture.CapturePixels()[0], static_cast<uint8_t>(0));
    EXPECT_EQ(capture.CapturePixels()[1], static_cast<uint8_t>(1919 & 0xFF));
}

TEST(PhotoCapture, CorrectionClampsKeepsGreenAndNeverAccumulates) {
    PhotoCapture capture;
    ASSERT_TRUE(capture.MakeCaptureBitmap(96, 96));
    // Four pixels in the photograph's top row: red 230, red 20, blue 250, blue 3.
    capture.SetPhotoSize(4, 2);
    const int frameRow = kCaptureFrameHeight - 1 - PhotoGeometryFor(4, 2).trimY;
    uint8_t* top = capture.CapturePixels() + static_cast<size_t>(frameRow) * kCaptureFrameWidth * 3 + 538 * 3;
    const uint8_t bgr[4][3] = {{100, 40, 230}, {100, 41, 20}, {250, 42, 100}, {3, 43, 100}};
    for (int i = 0; i < 4; ++i) std::copy(bgr[i], bgr[i] + 3, top + i * 3);
    capture.PreparePhoto(true);

    struct Case {
        int8_t red, blue;
        uint32_t expected[4];
    };
    const Case cases[] = {
        {50, 0, {ColourOf(255, 40, 100), ColourOf(70, 41, 100), ColourOf(150, 42, 250), ColourOf(150, 43, 3)}},
        {-50, -50, {ColourOf(180, 40, 50), ColourOf(0, 41, 50), ColourOf(50, 42, 200), ColourOf(50, 43, 0)}},
        {10, 50, {ColourOf(240, 40, 150), ColourOf(30, 41, 150), ColourOf(110, 42, 255), ColourOf(110, 43, 53)}},
        {0, 0, {ColourOf(230, 40, 100), ColourOf(20, 41, 100), ColourOf(100, 42, 250), ColourOf(100, 43, 3)}},
        {-128, 127, {ColourOf(102, 40, 227), ColourOf(0, 41, 227), ColourOf(0, 42, 255), ColourOf(0, 43, 130)}},
    };
    // Applied one after the other: each result is the captured pixels plus that correction only.
    for (const auto& c : cases) {
        capture.ApplyCorrection(c.red, c.blue);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(capture.m_photoBitmap.ReadPixel(0, i), c.expected[i]) << int(c.red) << "/" << int(c.blue) << " #" << i;
    }
    capture.ReleaseCorrectionSource();
    capture.ApplyCorrection(50, 50);  // nothing to start from: the photograph stays
    EXPECT_EQ(capture.m_photoBitmap.ReadPixel(0, 0), cases[4].expected[0]);

    // Delivered without a review: no copy is kept, the correction (after "nothing to add") goes
    // onto the photograph once, and the same correction again does not pile onto it.
    for (const auto& c : cases) {
        capture.PreparePhoto(false);
        EXPECT_FALSE(capture.HasCorrectionSource());
        capture.ApplyCorrection(0, 0);
        capture.ApplyCorrection(c.red, c.blue);
        capture.ApplyCorrection(c.red, c.blue);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(capture.m_photoBitmap.ReadPixel(0, i), c.expected[i]) << int(c.red) << "/" << int(c.blue) << " #" << i;
    }
}

// Every byte of a wide photograph (the vector loop and the bytes after it) gets the same result in
// the review, from the source, as in a delivery, in place: the captured bytes plus the correction.
TEST(PhotoCapture, ReviewAndDeliveryCorrectEveryByteAlike) {
    PhotoCapture capture;
    ASSERT_TRUE(capture.MakeCaptureBitmap(96, 96));
    PaintFrame(capture);
    capture.SetPhotoSize(1001, 31);
    const auto geometry = PhotoGeometryFor(1001, 31);
    for (bool review : {true, false}) {
        SCOPED_TRACE(review ? "review" : "delivery");
        capture.PreparePhoto(review);
        capture.ApplyCorrection(-40, 77);
        for (int row = 0; row < 31; ++row)
            for (int column = 0; column < 1001; ++column) {
                const uint32_t captured = FrameColour(geometry.trimX + column, geometry.trimY + row);
                const int red = std::clamp(static_cast<int>(captured & 0xFF) - 40, 0, 255);
                const int blue = std::clamp(static_cast<int>(captured >> 16) + 77, 0, 255);
                ASSERT_EQ(capture.m_photoBitmap.ReadPixel(row, column),
                          ColourOf(static_cast<uint8_t>(red), static_cast<uint8_t>(captured >> 8), static_cast<uint8_t>(blue)))
                    << row << "," << column;
            }
        capture.ReleaseCorrectionSource();
    }
}

TEST(PhotoCapture, AfterACaptureOnlyTheCaptureBitmapIsHeld) {
    PhotoCapture capture;
    ASSERT_TRUE(capture.MakeCaptureBitmap(96, 96));
    for (const auto& [width, height] : {std::pair(1080, 1440), std::pair(400, 300), std::pair(1080, 1920)}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        capture.SetPhotoSize(width, height);
        const size_t pixels = static_cast<size_t>(width) * height;
        // Delivered at once: the photograph's pixels only.
        capture.PreparePhoto(false);
        capture.ApplyCorrection(3, -3);
        EXPECT_EQ(capture.WorkBytes(), pixels * 3);
        // In a review: the photograph's pixels and their copy as captured, not the largest
        // photograph's.
        capture.PreparePhoto(true);
        capture.ApplyCorrection(3, -3);
        EXPECT_EQ(capture.WorkBytes(), pixels * 6);
        capture.ReleaseCorrectionSource();
        capture.m_photoBitmap.Free();
        EXPECT_EQ(capture.WorkBytes(), 0u);
    }
    EXPECT_TRUE(capture.HasCaptureBitmap());
}

TEST(FileNaming, LastDotRulesAndTheFolderPartRefusal) {
    EXPECT_EQ(FixedBmpFileName("C:\\Tresno USB.JPG"), "C:\\Tresno USB.BMP");
    EXPECT_EQ(FixedBmpFileName("D:\\Out\\Face.jpg"), "D:\\Out\\Face.BMP");
    EXPECT_EQ(FixedBmpFileName("C:\\Photos.old\\Face"), "C:\\Photos.BMP");
    EXPECT_EQ(FixedBmpFileName("Face"), "Face.BMP");
    EXPECT_EQ(CutAtLastDot("John.Smith"), "John");
    EXPECT_EQ(CutAtLastDot("Smith.jpeg"), "Smith");
    EXPECT_EQ(CutAtLastDot(".jpg"), "");
    EXPECT_EQ(CutAtLastDot("John"), "John");
    EXPECT_EQ(TypedFileName("C:\\", "Smith", ".JPG"), "C:\\Smith.JPG");
    for (const char* refused : {"a\\b", "a/b", "..\\up", "C:x", ".", "..", "tab\there", "bell\a"})
        EXPECT_TRUE(TypedNameHoldsFolder(refused)) << refused;
    for (const char* accepted : {"Smith", "John.Smith", ".jpg", "...", "Ärger é", "a b"})
        EXPECT_FALSE(TypedNameHoldsFolder(accepted)) << accepted;
}

// Delivery with drive C (and D) on test folders, the recording imaging and scripted names.
class Delivery : public ::testing::Test {
protected:
    Delivery() {
        std::filesystem::create_directories(driveC.Path() / "photos");
        capture.MakeCaptureBitmap(96, 96);
        PaintFrame(capture);
    }
    PhotoBitmap& Photo() {
        capture.SetPhotoSize(64, 48);
        capture.PreparePhoto(false);
        capture.ApplyCorrection(0, 0);
        return capture.m_photoBitmap;
    }
    int Deliver(const DeliverySettings& settings) {
        askedFor.clear();
        DeliveryServices services{imaging, prompter, [this](int type, const std::string& folder) {
                                      askedFor.push_back(std::to_string(type) + " " + folder);
                                      return typedName;
                                  }};
        const int result = DeliverCapture(settings, Photo(), services);
        EXPECT_FALSE(capture.m_photoBitmap.HasPicture()) << "the bitmap is freed after every delivery";
        return result;
    }

    FakeFolder driveC, driveD;
    ScopedEnv c{"PICTAVO_DRIVE_C", driveC.Path().string()};
    ScopedEnv d{"PICTAVO_DRIVE_D", driveD.Path().string()};
    PhotoCapture capture;
    test::RecordingImaging imaging;
    test::ScriptedPrompter prompter;
    std::optional<std::string> typedName;
    std::vector<std::string> askedFor;
};

TEST_F(Delivery, EachCaptureTypeAndNameChoiceWritesItsFile) {
    std::filesystem::create_directories(driveD.Path() / "Out");
    struct Case {
        int captureType, saveFileType;
        std::string jpgFileName, path;
        std::optional<std::string> typed;
        std::string call;       // the imaging call
        std::string asked;      // the prompt's type and folder, if shown
    };
    const std::string C = driveC.Path().string(), D = driveD.Path().string();
    const Case cases[] = {
        {1, 0, "C:\\Tresno USB.JPG", "C:\\", {}, "save " + C + "/Tresno USB.JPG 23 24 10", ""},
        {2, 0, "C:\\Tresno USB.JPG", "C:\\", {}, "save " + C + "/Tresno USB.BMP 6 24 0", ""},
        {2, 0, "D:\\Out\\Face.jpg", "C:\\", {}, "save " + D + "/Out/Face.BMP 6 24 0", ""},
        {2, 0, "C:\\Photos.old\\Face", "C:\\", {}, "save " + C + "/Photos.BMP 6 24 0", ""},
        {1, 1, "C:\\Tresno USB.JPG", "C:\\", "Smith", "save " + C + "/Smith.JPG 10 24 10", "1 C:\\"},
        {2, 1, "C:\\Tresno USB.JPG", "C:\\photos\\", "John", "save " + C + "/photos/John.BMP 6 24 0", "2 C:\\photos\\"},
        {1, 1, "C:\\Tresno USB.JPG", "C:\\", "", "save " + C + "/.JPG 10 24 10", "1 C:\\"},
        {0, 1, "C:\\Tresno USB.JPG", "C:\\", {}, "clipboard 64x48", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        imaging.calls.clear();
        typedName = c.typed;
        EXPECT_EQ(Deliver({c.captureType, c.saveFileType, c.jpgFileName, c.path, 10}), 1);
        EXPECT_EQ(imaging.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(askedFor, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
    }
    EXPECT_TRUE(prompter.boxes.empty());
    EXPECT_EQ(imaging.clipboard.size(), QSize(64, 48));
    EXPECT_TRUE(std::filesystem::exists(driveC.Path() / "Smith.JPG"));
    EXPECT_TRUE(std::filesystem::exists(driveD.Path() / "Out" / "Face.BMP"));
}

TEST_F(Delivery, TwoFixedCapturesLeaveOneFileHoldingTheSecond) {
    const DeliverySettings fixedJpg{1, 0, "C:\\Tresno USB.JPG", "C:\\", 4};
    ASSERT_EQ(Deliver(fixedJpg), 1);
    // The second photograph is darker in green everywhere.
    for (size_t i = 1; i < static_cast<size_t>(kCaptureFrameBytes); i += 3) capture.CapturePixels()[i] = 0;
    ASSERT_EQ(Deliver(fixedJpg), 1);
    const auto decoded = test::DecodeJpeg(driveC.Path() / "Tresno USB.JPG");
    ASSERT_TRUE(decoded.ok);
    EXPECT_LE(decoded.rgb[1], 3);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(driveC.Path()), {}), 2);  // photos/ and the JPG
}

TEST_F(Delivery, FailuresShowTheirBoxAndCancelShowsNothing) {
    struct Case {
        int captureType, saveFileType;
        std::string jpgFileName;
        std::optional<int> clipboardResult;
        std::optional<std::string> typed;
        std::vector<ShownBox> boxes;
    };
    { std::ofstream(driveC.Path() / "locked.BMP") << "old"; }
    ::chmod((driveC.Path() / "locked.BMP").c_str(), 0444);
    const Case cases[] = {
        {1, 0, "C:\\missing\\Face.JPG", {}, {}, {{"Error in JPG file save", "", false}}},
        {2, 0, "C:\\locked.JPG", {}, {}, {{"Error in BMP file save", "", false}}},
        {1, 0, "Q:\\Face.JPG", {}, {}, {{"Error in JPG file save", "", false}}},  // a drive with no folder
        {0, 0, "", 0, {}, {{"Could not save to clipboard", "Error", false}}},
        {1, 1, "", {}, std::nullopt, {}},  // prompt cancelled
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jpgFileName);
        prompter.boxes.clear();
        imaging.clipboardResult = c.clipboardResult;
        typedName = c.typed;
        EXPECT_LT(Deliver({c.captureType, c.saveFileType, c.jpgFileName, "C:\\", 10}), 1);
        EXPECT_EQ(prompter.boxes, c.boxes);
    }
    EXPECT_EQ(test::ReadBytes(driveC.Path() / "locked.BMP"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_FALSE(std::filesystem::exists(driveC.Path() / "missing"));
}

// The prompt, with its controls filled in as an operator would and OK or Cancel pressed.
class FileNamePrompt : public ::testing::Test {
protected:
    void Type(CDialogEnterFileName& prompt, const QString& text) { prompt.Item<QLineEdit>(IDC_FILE_NAME)->setText(text); }
    test::ScriptedPrompter prompter;
};

TEST_F(FileNamePrompt, ShowsTypeAndFolderAndReturnsTheNameWithoutItsExtension) {
    CDialogEnterFileName prompt(prompter, 2, "C:\\photos\\");
    prompt.Create();
    EXPECT_EQ(prompt.windowTitle(), "Enter file Name");
    EXPECT_EQ(prompt.GetDlgItemText(IDC_FILE_TYPE), "BMP");
    EXPECT_EQ(prompt.GetDlgItemText(IDC_FILE_PATH), "C:\\photos\\");
    EXPECT_EQ(prompt.GetDlgItemText(IDC_FILE_NAME), "");
    EXPECT_EQ(prompt.GetDlgItemText(IDC_FILE_TYPE_LABEL), "File Type");
    EXPECT_TRUE(prompt.Item<QLineEdit>(IDC_FILE_PATH)->isReadOnly());

    // OK with nothing typed: stays open, no message.
    prompt.OnCommand(Notify::Clicked, IDOK);
    EXPECT_FALSE(prompt.Ended());
    // Names with a folder part: stays open with the message.
    for (const char* name : {"..\\up", "a/b", "C:x", "..", "."}) {
        Type(prompt, name);
        prompt.OnCommand(Notify::Clicked, IDOK);
        EXPECT_FALSE(prompt.Ended()) << name;
    }
    EXPECT_EQ(prompter.boxes.size(), 5u);
    EXPECT_EQ(prompter.boxes.front(), (ShownBox{kNameHoldsFolderMessage, "", false}));
    Type(prompt, "John.Smith");
    prompt.OnCommand(Notify::Clicked, IDOK);
    EXPECT_TRUE(prompt.Ended());
    EXPECT_EQ(prompt.result(), IDOK);
    EXPECT_EQ(prompt.m_fileName, "John");
}

TEST_F(FileNamePrompt, AskFileNameRunsThePromptModally) {
    const auto answer = [this](const QString& name, int button) {
        QTimer::singleShot(50, [=, this] {
            auto* prompt = qobject_cast<CDialogEnterFileName*>(QApplication::activeModalWidget());
            ASSERT_NE(prompt, nullptr);
            EXPECT_EQ(prompt->GetDlgItemText(IDC_FILE_TYPE), "JPG");
            EXPECT_EQ(prompt->focusWidget(), prompt->GetDlgItem(IDC_FILE_NAME)) << "typing goes into the name";
            Type(*prompt, name);
            prompt->OnCommand(Notify::Clicked, button);
            if (!prompt->Ended()) prompt->OnCommand(Notify::Clicked, IDCANCEL);  // a refused name ends here
        });
    };
    answer("Smith.jpeg", IDOK);
    EXPECT_EQ(AskFileName(prompter, 1, "C:\\", nullptr), std::optional<std::string>("Smith"));
    // Blanks around the name, or before its extension, are not part of it.
    for (const char* typed : {"  Smith\t ", " Smith .jpg"}) {
        answer(typed, IDOK);
        EXPECT_EQ(AskFileName(prompter, 1, "C:\\", nullptr), std::optional<std::string>("Smith")) << typed;
    }
    // Nothing but blanks: the prompt stays open, as for an empty name.
    QTimer::singleShot(50, [this] {
        auto* prompt = qobject_cast<CDialogEnterFileName*>(QApplication::activeModalWidget());
        ASSERT_NE(prompt, nullptr);
        Type(*prompt, "   ");
        prompt->OnCommand(Notify::Clicked, IDOK);
        EXPECT_FALSE(prompt->Ended());
        if (!prompt->Ended()) prompt->OnCommand(Notify::Clicked, IDCANCEL);
    });
    EXPECT_EQ(AskFileName(prompter, 1, "C:\\", nullptr), std::nullopt);
    answer("Smith", IDCANCEL);
    EXPECT_EQ(AskFileName(prompter, 1, "C:\\", nullptr), std::nullopt);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
