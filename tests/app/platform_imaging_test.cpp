// The photograph's bitmap and its imaging operations: made over a bottom-up frame without a copy,
// trimmed, read and written by pixel and by row, painted 1:1, at half size and scaled, copied to
// the clipboard, and written as JPG and BMP files that replace the old file atomically.
#include "platform/Imaging.h"
#include "platform/PhotoBitmap.h"
#include "platform/PhotoFiles.h"
#include "platform/PhotoPainting.h"
#include "support/Station.h"
#include "support/FakeFolder.h"
#include "support/ImageFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

namespace pictavo {
namespace {

using test::FakeFolder;

// A bottom-up 24-bit frame whose pixel at picture column x, row y (from the top) is
// blue = x, green = y, red = x + y (each modulo 256).
struct Frame {
    Frame(int w, int h, int dpi = 96) : width(w), height(h), stride((w * 3 + 3) & ~3), pixels(static_cast<size_t>(stride) * h) {
        header.biWidth = w;
        header.biHeight = h;
        header.biXPelsPerMeter = PelsPerMeterForDpi(dpi);
        header.biYPelsPerMeter = PelsPerMeterForDpi(dpi);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = &pixels[static_cast<size_t>(h - 1 - y) * stride + x * 3];
                p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = static_cast<uint8_t>(x + y);
            }
    }
    static uint32_t Colour(int x, int y) {
        return ColourOf(static_cast<uint8_t>(x + y), static_cast<uint8_t>(y), static_cast<uint8_t>(x));
    }
    int width, height, stride;
    std::vector<uint8_t> pixels;
    BitmapInfoHeader header;
};

TEST(PhotoBitmap, MadeOverABottomUpFrameAndTrimmedWithoutTouchingTheFrame) {
    Frame frame(30, 20);
    const std::vector<uint8_t> before = frame.pixels;
    PhotoBitmap bitmap;
    ASSERT_TRUE(bitmap.MakeFromDib(frame.header, frame.pixels.data()));
    EXPECT_TRUE(bitmap.ViewsForeignMemory());
    EXPECT_EQ(bitmap.ReadPixel(0, 0), Frame::Colour(0, 0));  // row 0 is the top of the picture
    EXPECT_EQ(bitmap.ReadPixel(19, 29), Frame::Colour(29, 19));
    EXPECT_EQ(bitmap.XPelsPerMeter(), 3782);

    bitmap.Trim(5, 3, 11, 7);
    EXPECT_FALSE(bitmap.ViewsForeignMemory());
    ASSERT_EQ(std::pair(bitmap.Width(), bitmap.Height()), std::pair(11, 7));
    std::vector<uint32_t> row(11);
    for (int y = 0; y < 7; ++y) {
        bitmap.ReadRow(y, row.data());
        for (int x = 0; x < 11; ++x) ASSERT_EQ(row[x], Frame::Colour(5 + x, 3 + y)) << x << "," << y;
    }
    // A second trim works in the bitmap's own buffer.
    bitmap.Trim(2, 1, 4, 5);
    EXPECT_EQ(bitmap.ReadPixel(0, 0), Frame::Colour(7, 4));
    EXPECT_EQ(bitmap.ReadPixel(4, 3), Frame::Colour(10, 8));

    // Writes change the bitmap only, never the frame it was made from.
    bitmap.WritePixel(1, 1, ColourOf(1, 2, 3));
    EXPECT_EQ(bitmap.ReadPixel(1, 1), ColourOf(1, 2, 3));
    std::vector<uint32_t> written = {ColourOf(9, 8, 7), ColourOf(6, 5, 4), ColourOf(3, 2, 1), ColourOf(255, 0, 128)};
    bitmap.WriteRow(2, written.data());
    bitmap.ReadRow(2, row.data());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), row.begin()));
    PhotoBitmap untrimmed;
    untrimmed.MakeFromDib(frame.header, frame.pixels.data());
    untrimmed.WritePixel(0, 0, 0);
    EXPECT_EQ(frame.pixels, before);
}

// Whole rows go through the bitmap several pixels at a time: every width reads and writes exactly
// its own row, the last pixels included, and leaves the rows beside it alone.
TEST(PhotoBitmap, RowsOfEveryWidthReadAndWriteExactlyTheirPixels) {
    for (const int width : {1, 3, 5, 6, 7, 9, 10, 13, 33}) {
        SCOPED_TRACE(width);
        Frame frame(40, 6);
        PhotoBitmap bitmap;
        bitmap.MakeFromDib(frame.header, frame.pixels.data());
        std::vector<uint32_t> row(40);
        bitmap.ReadRow(5, row.data());  // the frame's first row in memory
        for (int x = 0; x < 40; ++x) ASSERT_EQ(row[x], Frame::Colour(x, 5)) << x;

        bitmap.Trim(1, 0, width, 6);
        row.assign(width, 0);
        std::vector<uint32_t> written(width);
        for (int x = 0; x < width; ++x) written[x] = ColourOf(static_cast<uint8_t>(200 - x), 7, static_cast<uint8_t>(x * 5));
        bitmap.WriteRow(2, written.data());
        bitmap.WriteRow(5, written.data());  // the last row of the buffer
        for (int y = 0; y < 6; ++y) {
            bitmap.ReadRow(y, row.data());
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(row[x], y == 2 || y == 5 ? written[x] : Frame::Colour(1 + x, y)) << x << "," << y;
        }
    }
}

TEST(PhotoBitmap, TrimIsLimitedToThePictureAndFreeGivesTheBufferBack) {
    Frame frame(10, 10);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    bitmap.Trim(6, 8, 100, 100);
    EXPECT_EQ(std::pair(bitmap.Width(), bitmap.Height()), std::pair(4, 2));
    EXPECT_EQ(bitmap.ReadPixel(1, 3), Frame::Colour(9, 9));
    EXPECT_EQ(bitmap.ReadPixel(2, 0), 0u) << "outside the picture";

    // A new picture made over a frame keeps the buffer for its trim; freeing gives it back.
    bitmap.Reserve(1000);
    const size_t capacity = bitmap.Capacity();
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    bitmap.Trim(0, 0, 10, 10);
    EXPECT_EQ(bitmap.Capacity(), capacity);
    EXPECT_EQ(bitmap.ReadPixel(9, 9), Frame::Colour(9, 9));
    bitmap.Free();
    EXPECT_FALSE(bitmap.HasPicture());
    EXPECT_EQ(bitmap.Capacity(), 0u);

    BitmapInfoHeader wrong = frame.header;
    wrong.biBitCount = 32;
    EXPECT_FALSE(bitmap.MakeFromDib(wrong, frame.pixels.data()));
    EXPECT_FALSE(bitmap.HasPicture());
}

TEST(PhotoPainting, PlainCopyHalfSizeAndScaledWithTheTargetClipping) {
    Frame frame(8, 6);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    const auto rgb = [](uint32_t c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };

    // 1:1 into a smaller target: the right and bottom are cut off.
    QImage target(5, 4, QImage::Format_RGB32);
    target.fill(Qt::black);
    PaintBitmap(target, bitmap, nullptr, {0, 0, 8, 6});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(target.pixel(x, y), rgb(Frame::Colour(x, y))) << x << "," << y;

    // Half size: each 2 x 2 block averaged, rounded.
    QImage half(4, 3, QImage::Format_RGB32);
    PaintBitmap(half, bitmap, nullptr, {0, 0, 4, 3});
    // Source block x 2..3, y 2..3: red (4 + 5 + 5 + 6) / 4, green (2 + 2 + 3 + 3) / 4 rounded.
    EXPECT_EQ(half.pixel(1, 1), qRgb(5, 3, 3));
    EXPECT_EQ(half.pixel(3, 2), qRgb((10 + 11 + 11 + 12 + 2) / 4, (4 + 4 + 5 + 5 + 2) / 4, (6 + 7 + 6 + 7 + 2) / 4));

    // Any other size samples the nearest pixel; a source rectangle picks the part.
    QImage scaled(8, 8, QImage::Format_RGB32);
    scaled.fill(Qt::white);
    const PixelRect part{2, 1, 6, 5};
    PaintBitmap(scaled, bitmap, &part, {0, 0, 8, 8});
    EXPECT_EQ(scaled.pixel(0, 0), rgb(Frame::Colour(2, 1)));
    EXPECT_EQ(scaled.pixel(7, 7), rgb(Frame::Colour(5, 4)));
}

TEST(JpegQuality, FollowsTheCompressionFactorScale) {
    const std::pair<int, int> table[] = {{10, 97}, {255, 1}, {4, 99}, {2, 100}, {0, 100}, {128, 51}, {300, 1}};
    for (auto [factor, quality] : table) EXPECT_EQ(JpegQualityForFactor(factor), quality) << factor;
    EXPECT_EQ(DpiForPelsPerMeter(3782), 96);
    for (int dpi : {1, 72, 96, 150, 300, 600, 1200}) EXPECT_EQ(DpiForPelsPerMeter(PelsPerMeterForDpi(dpi)), dpi);
}

TEST(PhotoFiles, JpegCarriesTheDensityAndTheChromaOfItsFormatCode) {
    FakeFolder folder;
    Frame frame(64, 48, 300);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    struct Case {
        int format;
        int lumaH;
    };
    for (const Case& c : {Case{kFormatJpegTypedName, 1}, Case{kFormatJpegFixedName, 2}}) {
        SCOPED_TRACE(c.format);
        const auto file = folder / "photo.jpg";
        ASSERT_EQ(SaveBitmapFile(file, bitmap, c.format, 24, 4), 1);
        const auto decoded = test::DecodeJpeg(file);
        ASSERT_TRUE(decoded.ok);
        EXPECT_EQ(std::pair(decoded.width, decoded.height), std::pair(64, 48));
        EXPECT_EQ(decoded.densityUnit, 1);
        EXPECT_EQ(std::pair(decoded.xDensity, decoded.yDensity), std::pair(300, 300));
        EXPECT_EQ(std::pair(decoded.lumaH, decoded.lumaV), std::pair(c.lumaH, 1));
        // At quality 99 the picture comes back within a few levels (the smooth green ramp).
        int worst = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                worst = std::max(worst, std::abs(decoded.rgb[(static_cast<size_t>(y) * 64 + x) * 3 + 1] - y));
        EXPECT_LE(worst, 4);
    }
    EXPECT_EQ(SaveBitmapFile(folder / "x.jpg", bitmap, 99, 24, 10), 0) << "unknown format code";
    EXPECT_EQ(SaveBitmapFile(folder / "x.jpg", bitmap, kFormatBmp, 8, 0), 0) << "24 bits only";
}

TEST(PhotoFiles, BmpIsBottomUpWithPaddedRowsAndTheCaptureResolution) {
    FakeFolder folder;
    Frame frame(7, 5);  // 21 bytes a row: padded to 24
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    ASSERT_EQ(SaveBitmapFile(folder / "p.bmp", bitmap, kFormatBmp, 24, 0), 1);
    const auto bytes = test::ReadBytes(folder / "p.bmp");
    ASSERT_EQ(bytes.size(), 54u + 24 * 5);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(test::Le32(bytes, 2), bytes.size());
    EXPECT_EQ(test::Le32(bytes, 10), 54u);
    EXPECT_EQ(test::Le32(bytes, 14), 40u);
    EXPECT_EQ(test::Le32(bytes, 18), 7u);
    EXPECT_EQ(test::Le32(bytes, 22), 5u);
    EXPECT_EQ(test::Le16(bytes, 28), 24);
    EXPECT_EQ(test::Le32(bytes, 30), 0u);
    EXPECT_EQ(test::Le32(bytes, 38), 3782u);
    EXPECT_EQ(test::Le32(bytes, 42), 3782u);
    // The file's rows are the frame's rows exactly (both bottom-up, padded to 4 bytes).
    for (int row = 0; row < 5; ++row)
        EXPECT_TRUE(std::equal(frame.pixels.begin() + row * 24, frame.pixels.begin() + row * 24 + 21,
                               bytes.begin() + 54 + row * 24))
            << row;
}

TEST(PhotoFiles, BmpOfATrimmedPhotographTallerThanOneGatheredWrite) {
    // A trimmed photograph lies top row first in its own buffer; the file wants the bottom row
    // first. 600 rows of 5 pixels (15 bytes, padded to 16) are more pieces than one writev takes.
    FakeFolder folder;
    Frame frame(8, 610);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    bitmap.Trim(2, 7, 5, 600);
    ASSERT_FALSE(bitmap.ViewsForeignMemory());
    ASSERT_EQ(SaveBitmapFile(folder / "p.bmp", bitmap, kFormatBmp, 24, 0), 1);
    const auto bytes = test::ReadBytes(folder / "p.bmp");
    ASSERT_EQ(bytes.size(), 54u + 16 * 600);
    EXPECT_EQ(test::Le32(bytes, 2), bytes.size());
    EXPECT_EQ(test::Le32(bytes, 22), 600u);
    for (int fileRow = 0; fileRow < 600; ++fileRow) {
        const int y = 7 + 599 - fileRow;  // the frame's row from the top
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = &bytes[54 + static_cast<size_t>(fileRow) * 16 + x * 3];
            ASSERT_EQ(ColourOf(p[2], p[1], p[0]), Frame::Colour(x + 2, y)) << fileRow << "," << x;
        }
        ASSERT_EQ(bytes[54 + static_cast<size_t>(fileRow) * 16 + 15], 0) << fileRow;
    }
}

TEST(PhotoFiles, AFailedWriteLeavesTheOldFileAndNoLitter) {
    FakeFolder folder;
    Frame frame(4, 4);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    const auto count = [&] { return std::distance(std::filesystem::directory_iterator(folder.Path()), {}); };

    // A folder that does not exist is not made.
    EXPECT_EQ(SaveBitmapFile(folder / "missing" / "p.bmp", bitmap, kFormatBmp, 24, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    // A read-only file is left alone (even for root).
    const auto locked = folder / "locked.bmp";
    { std::ofstream(locked) << "old"; }
    ::chmod(locked.c_str(), 0444);
    EXPECT_EQ(SaveBitmapFile(locked, bitmap, kFormatBmp, 24, 0), 0);
    EXPECT_EQ(test::ReadBytes(locked), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // A writer that fails half-way: the old file stays, the temporary file goes.
    const auto file = folder / "p.bmp";
    { std::ofstream(file) << "old"; }
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(file, [](std::FILE* f) { std::fputs("half", f); return false; }, &error));
    EXPECT_EQ(test::ReadBytes(file), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(SaveBitmapFile(file, bitmap, kFormatBmp, 24, 0), 1);
    EXPECT_EQ(count(), 2);
    struct stat written {};
    ::stat(file.c_str(), &written);
    EXPECT_NE(written.st_mode & S_IWUSR, 0u);
}

TEST(PhotoFiles, AReaderSeesTheOldPictureOrTheNewOneNeverPartOfOne) {
    FakeFolder folder;
    const auto file = folder / "Face.BMP";
    Frame a(200, 200), b(200, 200);
    for (auto& byte : b.pixels) byte = static_cast<uint8_t>(~byte);
    PhotoBitmap first, second;
    first.MakeFromDib(a.header, a.pixels.data());
    second.MakeFromDib(b.header, b.pixels.data());
    ASSERT_EQ(SaveBitmapFile(file, first, kFormatBmp, 24, 0), 1);
    const auto oldBytes = test::ReadBytes(file);
    ASSERT_EQ(SaveBitmapFile(file, second, kFormatBmp, 24, 0), 1);
    const auto newBytes = test::ReadBytes(file);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!done) {
            const auto bytes = test::ReadBytes(file);
            if (bytes != oldBytes && bytes != newBytes) ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 40; ++i) ASSERT_EQ(SaveBitmapFile(file, i % 2 ? second : first, kFormatBmp, 24, 0), 1);
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 0);
}

TEST(PhotoFiles, EveryNameTheFolderAllowsCanBeTheTarget) {
    FakeFolder folder;
    Frame frame(4, 4);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    // Names up to the folder's 255-byte limit, in one-byte and two-byte characters.
    std::string twoByte;
    while (twoByte.size() < 250) twoByte += "\xC3\xA9";  // é
    for (const std::string& name : {std::string(244, 'a') + ".JPG", std::string(251, 'b') + ".JPG",
                                    std::string(251, 'c') + ".BMP", twoByte + "x.BMP"}) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), 255u);
        const int format = name.ends_with(".JPG") ? kFormatJpegTypedName : kFormatBmp;
        std::string error;
        EXPECT_EQ(SaveBitmapFile(folder / name, bitmap, format, 24, 10, &error), 1) << error;
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / name));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 4);
}

// What a save killed part-way leaves, and what the next save into that folder clears: only the
// station's own temporaries that no running save holds.
TEST(PhotoFiles, TheNextSaveRemovesTemporariesOfAKilledSaveOnly) {
    FakeFolder folder;
    Frame frame(64, 64);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    const auto hidden = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
            if (entry.path().filename().string().front() == '.') names.insert(entry.path().filename().string());
        return names;
    };

    // A save killed (as by kill -9) while its data is going out.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplaceFileAtomically(folder / "Tresno USB.BMP", [](std::FILE* file) {
            std::fputs("half a photograph", file);
            std::fflush(file);
            ::raise(SIGKILL);
            return true;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto killed = hidden();
    ASSERT_EQ(killed.size(), 1u);

    // One left by an earlier version of the station, one that a running save holds, and names
    // and kinds of file that are not the station's temporaries.
    const auto plant = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
    plant(".Tresno USB.BMP.a1B2c3");
    plant(".face.jpg.Zz9yX8");
    plant(".pictavo-Run123.tmp");
    const int running = ::open((folder / ".pictavo-Run123.tmp").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    const std::set<std::string> kept = {".pictavo-Run123.tmp", ".pictavo-abc.tmp", ".holiday.png.a1b2c3",
                                        ".notes.JPG.a1b2c", ".pictavo-dir123.tmp", ".pictavo-lnk123.tmp"};
    plant(".pictavo-abc.tmp");
    plant(".holiday.png.a1b2c3");
    plant(".notes.JPG.a1b2c");
    plant("Tresno USB.BMP.a1b2c3");
    std::filesystem::create_directory(folder / ".pictavo-dir123.tmp");
    FakeFolder elsewhere;
    std::ofstream(elsewhere / "target") << "keep";
    std::filesystem::create_symlink(elsewhere / "target", folder / ".pictavo-lnk123.tmp");

    ASSERT_EQ(SaveBitmapFile(folder / "next.BMP", bitmap, kFormatBmp, 24, 0), 1);
    EXPECT_EQ(hidden(), kept);
    EXPECT_TRUE(std::filesystem::exists(folder / "Tresno USB.BMP.a1b2c3"));
    EXPECT_EQ(test::ReadBytes(elsewhere / "target"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    ::close(running);

    // Once its writer is gone, the next save clears that one too.
    ASSERT_EQ(SaveBitmapFile(folder / "next.BMP", bitmap, kFormatBmp, 24, 0), 1);
    EXPECT_FALSE(hidden().contains(".pictavo-Run123.tmp"));
}

// Saves in two processes into one folder: neither ever takes the other's temporary for a stale one.
TEST(PhotoFiles, SavesRunningSideBySideNeverRemoveEachOthersTemporary) {
    FakeFolder folder;
    Frame frame(300, 300);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int failed = 0;
        for (int i = 0; i < 100; ++i) failed += SaveBitmapFile(folder / "child.BMP", bitmap, kFormatBmp, 24, 0) != 1;
        ::_exit(failed);
    }
    int failed = 0;
    for (int i = 0; i < 100; ++i) failed += SaveBitmapFile(folder / "parent.BMP", bitmap, kFormatBmp, 24, 0) != 1;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(failed, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DesktopImaging, TheClipboardHoldsThePhotographAsAnImage) {
    Frame frame(6, 4);
    PhotoBitmap bitmap;
    bitmap.MakeFromDib(frame.header, frame.pixels.data());
    DesktopImaging imaging;
    ASSERT_EQ(imaging.CopyToClipboard(bitmap), 1);
    bitmap.Free();  // the clipboard has its own copy
    const QImage image = QGuiApplication::clipboard()->image();
    ASSERT_EQ(image.size(), QSize(6, 4));
    EXPECT_EQ(image.pixel(5, 3), qRgb(8, 3, 5));
    PhotoBitmap empty;
    EXPECT_EQ(imaging.CopyToClipboard(empty), 0);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) { return pictavo::test::RunProgramTests(argc, argv); }
