// The registry hive on its .reg text file.
#include "platform/RegFileText.h"
#include "platform/RegistryHive.h"
#include "support/FakeFolder.h"
#include "support/FakeProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;

// Lowers ASCII letters so that names can be compared without case. The cast matters because
// `tolower` is undefined for negative values, which bytes above 127 are where `char` is signed.
std::string Folded(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads in binary, so carriage returns and byte-order marks arrive as they lie in the file. A file
// that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the whole content. The temporary stream is closed at the end of the statement, so the
// text is in the file before a hive opens it.
void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// The members depend on their order: `file` is built from `folder`, and `hive` from `file`.
// GoogleTest makes a new fixture for each test, so every test starts with a folder of its own and
// no registry file.
class RegistryHiveTest : public ::testing::Test {
protected:
    FakeFolder folder;
    std::filesystem::path file = folder / "registry.reg";
    RegistryHive hive{file};
};

// Compares the exact text of a new file first, then reads it back through a second hive, so that a
// matching mistake in writing and reading cannot hide.
TEST_F(RegistryHiveTest, BothTypesRoundTripWithEscapesInStandardText) {
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        key->SetString("JPG File Name", "C:\\Tresno USB.JPG");
        key->SetString("Quote \"q\"", "say \"hi\" \\\\server");
        // The registry's number type is unsigned. The cast wraps -12 to 2^32 - 12, which is the
        // fffffff4 expected in the file.
        key->SetDword("RedFlashCorrection", static_cast<uint32_t>(-12));
        key->SetDword("Top", 2);
        // The key's own writes are visible before it is closed.
        EXPECT_EQ(key->QueryDword("Top"), 2u);
        EXPECT_TRUE(key->Close());
    }
    // Values stand in the order they were set. Each quote and backslash gets a backslash before
    // it, so the two backslashes before `server` become four in the file.
    EXPECT_EQ(ReadText(file),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
              "\"JPG File Name\"=\"C:\\\\Tresno USB.JPG\"\n"
              "\"Quote \\\"q\\\"\"=\"say \\\"hi\\\" \\\\\\\\server\"\n"
              "\"RedFlashCorrection\"=dword:fffffff4\n"
              "\"Top\"=dword:00000002\n");

    // The hive is a temporary that is gone after this statement, so a key has to stay usable
    // without the hive that made it.
    auto key = RegistryHive(file).CreateKey("Software\\Pictavo");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryString("JPG File Name"), "C:\\Tresno USB.JPG");
    EXPECT_EQ(key->QueryString("quote \"Q\""), "say \"hi\" \\\\server");  // names ignore case
    EXPECT_EQ(key->QueryDword("RedFlashCorrection"), 0xfffffff4u);
    // A value of the other type reads as missing.
    EXPECT_EQ(key->QueryString("Top"), std::nullopt);
    // A stored text is not converted to a number either; the caller sees the same empty result as
    // for a name that does not exist.
    EXPECT_EQ(key->QueryDword("JPG File Name"), std::nullopt);
    EXPECT_EQ(key->QueryDword("Absent"), std::nullopt);
}

// The file mixes everything a save has to carry through: another key, a comment, a meaningless
// line, malformed values and a type the station does not write. Only lines naming a value that is
// set may change.
TEST_F(RegistryHiveTest, UnknownKeysValuesAndMalformedLinesAreSkippedAndKept) {
    // A foreign key with a value wrapped over two lines. It is searched for as one piece after the
    // save, so its continuation line and the blank line behind it must survive too.
    const std::string other =
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Binary\"=hex:01,02,\\\n"
        "  03,04\n"
        "\n";
    // The mark and the carriage returns stand only at the top and the other lines end in a bare
    // line feed, so reading must accept both endings within one file.
    WriteText(file,
              "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
              "\r\n" + other +
              "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
              "; an administrator's note\n"
              "\"Sharpness\"=dword:zz\n"
              "this line means nothing\n"
              "\"Unclosed=\"x\n"
              "\"Path\"=\"D:\\\\Photos\\\\\"\n"
              "\"Text\"=\"trailing\" junk\n"
              "\"Expand\"=hex(2):43,00,00,00\n"
              "\"CropWidth\"=dword:0000021C\n");
    auto key = hive.CreateKey("SOFTWARE\\pictavo");  // key names ignore case too
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryDword("Sharpness"), std::nullopt);
    EXPECT_EQ(key->QueryString("Text"), std::nullopt);
    EXPECT_EQ(key->QueryString("Path"), "D:\\Photos\\");
    // Upper-case hex digits are read as well: 0x21C is 2 * 256 + 28 = 540.
    EXPECT_EQ(key->QueryDword("CropWidth"), 540u);

    key->SetDword("Sharpness", 10);  // replaces the malformed line that names it
    key->SetDword("Lock Zoom", 1);
    ASSERT_TRUE(key->Close());

    const std::string text = ReadText(file);
    EXPECT_NE(text.find(other), std::string::npos) << text;
    for (const char* kept : {"; an administrator's note\n", "this line means nothing\n",
                             "\"Expand\"=hex(2):43,00,00,00\n", "\"Text\"=\"trailing\" junk\n"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    }
    // The malformed line must be gone and not merely followed by a good one, or the file would
    // name the value twice.
    EXPECT_EQ(text.find("dword:zz"), std::string::npos);
    EXPECT_NE(text.find("\"Sharpness\"=dword:0000000a\n"), std::string::npos);
    // `CropWidth` was not set, so its line keeps the upper-case C it was written with. The new
    // value follows directly after the last line of the key.
    EXPECT_NE(text.find("\"CropWidth\"=dword:0000021C\n\"Lock Zoom\"=dword:00000001\n"),
              std::string::npos);
    EXPECT_EQ(RegistryHive(file).CreateKey("Software\\Pictavo")->QueryDword("Sharpness"), 10u);
}

// Two keys are open on the same file, and the one closed last started from the older state. Its
// save must add its own changes to what the file holds by then, not write back what it saw when it
// was opened.
TEST_F(RegistryHiveTest, CloseReplacesTheFileAtomicallyAndMergesOtherWriters) {
    auto first = hive.CreateKey("Software\\Pictavo");
    auto second = hive.CreateKey("Software\\Pictavo");
    first->SetDword("A", 1);
    ASSERT_TRUE(first->Close());
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    second->SetDword("B", 2);  // opened before A was written: A must survive
    ASSERT_TRUE(second->Close());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // A replacement is written while the old file still exists, so the two cannot have the same
    // inode number. An equal number would mean that a reader could have met a half-written file.
    EXPECT_NE(before.st_ino, after.st_ino) << "rewritten in place instead of renamed over";

    auto check = hive.CreateKey("Software\\Pictavo");
    EXPECT_EQ(check->QueryDword("A"), 1u);
    EXPECT_EQ(check->QueryDword("B"), 2u);
    // The lock file may stay beside the registry, but a temporary file from either save may not.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << "left behind: " << name;
    }
}

// Tells three cases apart: a missing file gives an empty key, something unreadable in its place
// gives no key, and a save that cannot be done shows only in the result of `Close`.
TEST_F(RegistryHiveTest, AHiveThatCannotBeReadOrWrittenFailsQuietly) {
    // Missing file and folder: an empty hive, created by the first write.
    RegistryHive nested(folder / "a" / "b" / "registry.reg");
    auto key = nested.CreateKey("Software\\Pictavo");
    ASSERT_NE(key, nullptr);
    key->SetDword("X", 1);
    // The save also has to create the missing folders `a` and `b`.
    EXPECT_TRUE(key->Close());

    std::filesystem::create_directory(file);  // a folder where the file should be
    EXPECT_EQ(hive.CreateKey("Software\\Pictavo"), nullptr);

    // Its lock cannot be taken: the write fails and says so.
    RegistryHive unwritable(folder / "locked.reg");
    // A folder in the lock file's place cannot be opened for writing by anyone, root included, so
    // this works where taking away permissions would not.
    std::filesystem::create_directory(folder / "locked.reg.lock");
    auto blocked = unwritable.CreateKey("Software\\Pictavo");
    ASSERT_NE(blocked, nullptr);
    blocked->SetDword("X", 1);
    EXPECT_FALSE(blocked->Close());
}

size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// UTF-16LE bytes with a byte-order mark, as the registry editor exports.
std::string Utf16File(const std::u16string& text) {
    // Each unit is written low byte first: U+0141 becomes 41 01. Characters above U+FFFF are
    // already two units in a `u16string` and need no handling of their own.
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// Duplicates come either from one key naming a value twice or from the key's section appearing
// twice. In both cases the last line is the one read, and after a save the earlier line must not
// remain to contradict it.
TEST_F(RegistryHiveTest, TheLastLineOfAValueCountsAndASaveLeavesOneLine) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"twice in one key",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
         "\"Zoom Position\"=dword:00000001\n\"Sharpness\"=dword:0000000a\n"
         "\"zoom position\"=dword:00000002\n"},
        {"the key written twice",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
         "\"Zoom Position\"=dword:00000001\n\"Sharpness\"=dword:0000000a\n\n"
         "[HKEY_CURRENT_USER\\Software\\Other]\n\"Zoom Position\"=dword:00000007\n\n"
         "[HKEY_CURRENT_USER\\Software\\Pictavo]\n\"Zoom Position\"=dword:00000002\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(file, c.text);
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->QueryDword("Zoom Position"), 2u);
        key->SetDword("Zoom Position", 3);
        ASSERT_TRUE(key->Close());

        const std::string text = ReadText(file);
        const bool otherKey = c.text.find("Other") != std::string::npos;
        // The searched text stops before the last digit, so it finds the value whatever number it
        // holds, and folding catches both spellings. Where the other key is present, its own `Zoom
        // Position` makes the count two.
        EXPECT_EQ(CountOf(Folded(text), "\"zoom position\"=dword:0000000"), otherKey ? 2u : 1u) << text;
        EXPECT_NE(text.find("\"Zoom Position\"=dword:00000003"), std::string::npos) << text;
        if (otherKey) {
            EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Other]\n\"Zoom Position\"=dword:00000007"),
                      std::string::npos) << "another key's value is not ours: " << text;
        }
        EXPECT_EQ(RegistryHive(file).CreateKey("Software\\Pictavo")->QueryDword("Zoom Position"), 3u);
        // `Sharpness` stands between or before the duplicates, so this shows that clearing them
        // leaves the neighbouring value alone.
        EXPECT_EQ(RegistryHive(file).CreateKey("Software\\Pictavo")->QueryDword("Sharpness"), 10u);
    }
}

// A file whose last line ends in a carriage return without a line feed (an editor cut off
// mid-ending): the values added behind it start on lines of their own and end as the file's lines do.
TEST_F(RegistryHiveTest, AFileEndingInABareCarriageReturnKeepsItsLastValue) {
    for (const std::string ending : {"\n", "\r\n"}) {
        SCOPED_TRACE(ending == "\n" ? "LF file" : "CRLF file");
        // Only the last line has the lone carriage return. The lines before it show which ending
        // the file uses, and that is the one the added lines must get.
        WriteText(file, "Windows Registry Editor Version 5.00" + ending + ending +
                            "[HKEY_CURRENT_USER\\Software\\Pictavo]" + ending +
                            "\"Sharpness\"=dword:0000000a\r");
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        // The stray carriage return does not belong to the number, which still reads as 0x0a.
        EXPECT_EQ(key->QueryDword("Sharpness"), 10u);
        key->SetDword("Zoom Position", 3);
        key->SetString("Path", "D:\\");
        ASSERT_TRUE(key->Close());

        const std::string text = ReadText(file);
        EXPECT_NE(text.find("\"Zoom Position\"=dword:00000003" + ending), std::string::npos) << text;
        auto reread = RegistryHive(file).CreateKey("Software\\Pictavo");
        // If the first added value were joined to the unfinished line, `Sharpness` would no longer
        // read as 10.
        EXPECT_EQ(reread->QueryDword("Sharpness"), 10u) << text;
        EXPECT_EQ(reread->QueryDword("Zoom Position"), 3u) << text;
        EXPECT_EQ(reread->QueryString("Path"), "D:\\") << text;
    }
}

TEST_F(RegistryHiveTest, TextWithControlCharactersIsWrittenAsUtf16HexAndReadBack) {
    // One string brings together what the hex form has to carry: a line feed, a tab, a carriage
    // return, quotes, a two-byte character, one that needs a surrogate pair in UTF-16, and enough
    // length to force wrapping.
    const std::string folder = "/home/op/two\nlines\tand\r \"q\" \u00e9\U0001F600 and a long tail to wrap";
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        key->SetString("Path", folder);
        key->SetString("Plain", "C:\\Photos\\");
        key->SetDword("After", 5);
        ASSERT_TRUE(key->Close());
    }
    // Text in hex bytes is UTF-16LE, which the registry editor reads as such only in a file of that
    // encoding: the new file is written as the editor writes one.
    const std::string bytes = ReadText(file);
    EXPECT_TRUE(bytes.starts_with("\xFF\xFE")) << bytes;
    const std::string text = regfile::Decode(bytes).text;
    // The bytes are the UTF-16LE form of `/home/`: 2f,00 is the slash, 68,00 the h, and so on.
    EXPECT_NE(text.find("\"Path\"=hex(1):2f,00,68,00,6f,00,6d,00,65,00,2f,00"), std::string::npos) << text;
    // Backslashes alone do not call for hex. This value stays quoted, though its line now ends in
    // CR LF like the rest of the file.
    EXPECT_NE(text.find("\"Plain\"=\"C:\\\\Photos\\\\\"\r\n"), std::string::npos) << text;
    // Every line of the value but the last ends in a backslash; none is longer than 80.
    std::istringstream lines(text);
    // `getline` cuts at the line feed, so a proper line still carries its carriage return; that
    // makes the limit 80 characters plus one. A raw line feed from the value would show up as a
    // line starting with `lines`.
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(line.ends_with('\r')) << text;
        EXPECT_LE(line.size(), 81u) << line;
        EXPECT_FALSE(line.starts_with("lines")) << "the line break reached the file: " << text;
    }
    // The hex bytes end with a zero unit, the terminator, and the next value starts on the very
    // next line.
    EXPECT_NE(text.find("00,00\r\n\"Plain\""), std::string::npos) << text;

    auto key = RegistryHive(file).CreateKey("Software\\Pictavo");
    EXPECT_EQ(key->QueryString("Path"), folder);
    EXPECT_EQ(key->QueryDword("After"), 5u);
    EXPECT_EQ(key->QueryString("Plain"), "C:\\Photos\\");

    // As the registry editor writes it: upper-case digits, blanks, wrapped, a terminating zero.
    WriteText(file,
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
              "\"Path\"=hex(1):43,00,3A,00,5C,00,\\\r\n  0A,00, 00,00\r\n"
              "\"Odd\"=hex(1):43,00,3a\r\n"
              "\"NoZero\"=hex(1):41,00\r\n");
    key = RegistryHive(file).CreateKey("Software\\Pictavo");
    // The wrapped bytes give 43 00, 3A 00, 5C 00 and 0A 00: C, colon, backslash and line feed. The
    // closing 00 00 is the terminator and not part of the text.
    EXPECT_EQ(key->QueryString("Path"), "C:\\\n");
    // Three bytes do not make whole 16-bit units, so the value counts as missing. A missing
    // terminator, as in `NoZero`, is accepted.
    EXPECT_EQ(key->QueryString("Odd"), std::nullopt);
    EXPECT_EQ(key->QueryString("NoZero"), "A");
}

TEST_F(RegistryHiveTest, AFileIsWrittenBackInTheEncodingItWasReadIn) {
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
        u"\"Path\"=\"D:\\\\Fotos \u00e9t\u00e9\\\\\"\r\n"
        u"\"Sharpness\"=dword:0000000c\r\n\r\n";
    // The sample has accented letters in a UTF-16 file with CR LF endings, so a save that fell
    // back to UTF-8 or to bare line feeds would change the bytes compared below.
    WriteText(file, Utf16File(exported));
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->QueryString("Path"), "D:\\Fotos \u00e9t\u00e9\\");
        EXPECT_EQ(key->QueryDword("Sharpness"), 12u);
        key->SetDword("Sharpness", 10);
        key->SetString("Path", "E:\\\u00c9t\u00e9\\");
        key->SetDword("Lock Zoom", 1);
        ASSERT_TRUE(key->Close());
    }
    // Changed values keep their places although they were set in another order. The new one goes
    // in after them, ahead of the blank line that closes the section.
    EXPECT_EQ(ReadText(file),
              Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                        u"[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
                        u"\"Path\"=\"E:\\\\\u00c9t\u00e9\\\\\"\r\n"
                        u"\"Sharpness\"=dword:0000000a\r\n"
                        u"\"Lock Zoom\"=dword:00000001\r\n\r\n"));

    // UTF-8 with a byte-order mark keeps its mark; a new file is UTF-8 without one.
    WriteText(file, "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Pictavo]\n\"A\"=dword:00000001\n");
    {
        // This key is not closed explicitly. Leaving the block destroys it, and that must save the
        // change too; several later tests rely on this with temporary keys.
        auto key = hive.CreateKey("Software\\Pictavo");
        EXPECT_EQ(key->QueryDword("A"), 1u);
        key->SetDword("A", 2);
    }
    EXPECT_EQ(ReadText(file), "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n\n"
                              "[HKEY_CURRENT_USER\\Software\\Pictavo]\n\"A\"=dword:00000002\n");
    // The old file has to go first, since its encoding would otherwise be kept.
    std::filesystem::remove(file);
    hive.CreateKey("Software\\Pictavo")->SetDword("A", 3);
    EXPECT_TRUE(ReadText(file).starts_with("Windows Registry Editor Version 5.00\n"));
}

// Files as the registry editor writes them: an export (UTF-16LE) and a REGEDIT4 file (ANSI).
// An absolute folder from the build: __FILE__ may be relative to the build folder (compiler caches
// rewrite it), and the tests run from another one.
const std::filesystem::path kFixtures = std::filesystem::path(PICTAVO_TEST_FIXTURES_DIR) / "registry";

// The lines of a value in a file's text, from its name to its last continuation line.
std::string ValueLines(const std::string& text, const std::string& name) {
    // The name is matched with its quotes and equals sign, so neither a longer name nor the same
    // word inside a text is taken for it. An unknown name gives an empty string.
    const size_t begin = text.find("\"" + name + "\"=");
    if (begin == std::string::npos) return {};
    size_t end = begin;
    // A line whose last character is a backslash goes on in the next one. A quoted text ending in
    // a backslash is not mistaken for this, because its closing quote comes last. The search
    // relies on CR LF endings.
    do {
        end = text.find("\r\n", end + 1);
    } while (end != std::string::npos && text[end - 1] == '\\');
    return text.substr(begin, end - begin);
}

TEST_F(RegistryHiveTest, TheRegistryEditorsExportIsReadAsTheRegistryReadsIt) {
    // The test works on a copy, because the hive writes to its file and the fixture must stay as
    // exported.
    std::filesystem::copy_file(kFixtures / "regedit-export.reg", file);
    const std::string exported = regfile::Decode(ReadText(file)).text;
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        const std::pair<const char*, const char*> texts[] = {
            {"JPG File Name", "C:\\Fotos\\M\u00fcller \u0141\u00f3d\u017a.jpg"},
            {"Caption", "Erste Zeile\nzweite Zeile"},           // "\n" in the quotes
            {"Path", "C:\\Fotos\\Ausweise\\"},                 // hex(2), REG_EXPAND_SZ
            {"Room", "Raum 12\tB1"},
            {"Signature", "Ausweisstelle S\u00fcd\tRaum 12\nTel. 0301"},
        };
        // Each text is set to exactly what was read. Such a write must not touch the line, or the
        // `hex(2)` values would come back as another type.
        for (const auto& [name, text] : texts) {
            EXPECT_EQ(key->QueryString(name), text) << name;
            key->SetString(name, text);
        }
        EXPECT_EQ(key->QueryDword("CropWidth"), 540u);  // four bytes of hex:, REG_BINARY
        EXPECT_EQ(key->QueryDword("CropHeight"), 720u);
        // Setting the same number again must leave the value in its four-byte `hex:` form. Only
        // `CropHeight` really changes, from 720 (0x2d0) to 960 (0x3c0).
        key->SetDword("CropWidth", 540);
        key->SetDword("CropHeight", 960);
    }
    // What the station writes unchanged stays as the editor wrote it.
    std::string expected = exported;
    expected.replace(expected.find("dword:000002d0"), 14, "dword:000003c0");
    EXPECT_EQ(regfile::Decode(ReadText(file)).text, expected);

    // Text with a control character is written in hex bytes as the editor writes them, line breaks
    // included (the editor's hex(2) lines, the station's hex(1): the same bytes).
    for (const char* name : {"Room", "Signature"}) {
        // The type in the brackets is the one permitted difference, so it is exchanged before the
        // comparison; bytes and wrapping must match exactly.
        std::string editors = ValueLines(exported, name);
        ASSERT_FALSE(editors.empty()) << name;
        editors.replace(editors.find("hex(2)"), 6, "hex(1)");
        const auto text = RegistryHive(file).CreateKey("Software\\Pictavo")->QueryString(name);
        EXPECT_EQ(regfile::FormatValueLine(name, *text, "\r\n"), editors) << name;
    }
}

// The first save needs only characters that Windows-1252 has and keeps the file ANSI. The second
// brings in one it lacks and so converts the whole file.
TEST_F(RegistryHiveTest, ARegedit4FileIsAnsiAndStaysSoWhileItsCodePageHoldsTheValues) {
    std::filesystem::copy_file(kFixtures / "regedit4.reg", file);
    const std::string original = ReadText(file);
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->QueryString("JPG File Name"), "C:\\Fotos\\M\u00fcller Stra\u00dfe \u20ac.jpg");
        EXPECT_EQ(key->QueryString("Path"), "C:\\Fotos\\\u00d6");  // hex(2) bytes are ANSI here
        EXPECT_EQ(key->QueryDword("CropWidth"), 540u);
        key->SetString("JPG File Name", "C:\\Fotos\\J\u00fcrgen \u20ac.jpg");
        key->SetString("Path", "C:\\Fotos\\\u00d6");
    }
    std::string expected = original;
    // The file holds raw Windows-1252 bytes: fc is ü, df is ß and 80 is the euro sign. The literal
    // is split after `\xdf` because the hex escape would otherwise take in the following e.
    const std::string oldName = "M\xfcller Stra\xdf" "e \x80.jpg";
    expected.replace(expected.find(oldName), oldName.size(), "J\xfcrgen \x80.jpg");
    EXPECT_EQ(ReadText(file), expected);

    // A character Windows-1252 lacks: the file becomes what the editor writes, its ANSI hex text
    // turned into UTF-16LE.
    hive.CreateKey("Software\\Pictavo")->SetString("JPG File Name", "C:\\Fotos\\\u0141\u00f3d\u017a.jpg");
    const std::string bytes = ReadText(file);
    ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
    const std::string text = regfile::Decode(bytes).text;
    // The header must change along with the encoding, since it tells a reader whether hex text is
    // ANSI or UTF-16LE.
    EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\r\n\r\n")) << text;
    // `Path` was not set in this save but is converted all the same. Its ten characters and
    // terminator now take 22 bytes, and the wrapping leaves the last one on a line of its own.
    EXPECT_EQ(ValueLines(text, "Path"),
              "\"Path\"=hex(2):43,00,3a,00,5c,00,46,00,6f,00,74,00,6f,00,73,00,5c,00,d6,00,00,\\\r\n  00");
    auto key = RegistryHive(file).CreateKey("Software\\Pictavo");
    EXPECT_EQ(key->QueryString("Path"), "C:\\Fotos\\\u00d6");
    EXPECT_EQ(key->QueryString("JPG File Name"), "C:\\Fotos\\\u0141\u00f3d\u017a.jpg");
    EXPECT_EQ(key->QueryDword("CropWidth"), 540u);
}

// Plain ASCII reads the same as ANSI and as UTF-8, so such a file needs no mark. The first other
// character settles the encoding for the whole file.
TEST_F(RegistryHiveTest, AnAsciiFileStaysAsItIsUntilItNeedsOtherCharacters) {
    const std::string header =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Pictavo]\n";
    WriteText(file, header + "\"A\"=dword:00000001\n");
    hive.CreateKey("Software\\Pictavo")->SetString("Path", "C:\\Fotos\\");
    // The added line ends in a bare line feed like the rest, and nothing before it changes.
    EXPECT_EQ(ReadText(file), header + "\"A\"=dword:00000001\n\"Path\"=\"C:\\\\Fotos\\\\\"\n");

    // The registry editor would read UTF-8 without a byte-order mark as ANSI.
    hive.CreateKey("Software\\Pictavo")->SetString("Path", "C:\\M\u00fcller \u0141\u00f3d\u017a\\");
    // Lines that were not set are converted too: all of them now end in CR LF, and the text starts
    // with a byte-order mark.
    EXPECT_EQ(ReadText(file), Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                                        u"[HKEY_CURRENT_USER\\Software\\Pictavo]\r\n"
                                        u"\"A\"=dword:00000001\r\n"
                                        u"\"Path\"=\"C:\\\\M\u00fcller \u0141\u00f3d\u017a\\\\\"\r\n"));
    EXPECT_EQ(RegistryHive(file).CreateKey("Software\\Pictavo")->QueryString("Path"),
              "C:\\M\u00fcller \u0141\u00f3d\u017a\\");
}

std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted to be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Kills a real writer first, then plants leftovers by hand, because a random kill may miss the
// moment when a temporary exists. Clean-up is checked on opening a key and on saving one, and must
// not happen while another save holds the lock.
TEST_F(RegistryHiveTest, TemporariesOfAKilledSaveAreRemovedAtTheNextStartOrSave) {
    // A writer killed at random moments of its saves.
    hive.CreateKey("Software\\Pictavo")->SetDword("Round", 0);
    for (int round = 0; round < 12; ++round) {
        auto writer = test::ForkChild([this] {
            RegistryHive own(file);
            // The child saves without end and returns only if it cannot open the key, which would
            // mean that a killed save had damaged the file or blocked it.
            for (uint32_t i = 0;; ++i) {
                auto key = own.CreateKey("Software\\Pictavo");
                if (!key) return 1;
                // The large value makes each save take longer, so that a kill is more likely to
                // fall in the middle of one.
                key->SetString("Path", std::string(200000, 'a'));
                key->SetDword("Round", i);
                key->Close();
            }
        });
        // The delay grows from 5 ms in round 0 to 5 + 7 * 11 = 82 ms in the last, which spreads
        // the kills over different stages of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        writer.Kill();
    }
    // What a killed save leaves, for certain, beside an administrator's copy of the file.
    WriteText(folder / "registry.reg.Ab3xY9.tmp", "Windows Registry");
    // These two names resemble a temporary without being one of this file's: the first lacks the
    // ending, the second belongs to another registry file. Both must survive.
    WriteText(folder / "registry.reg.backup", "kept");
    WriteText(folder / "other.reg.Ab3xY9.tmp", "kept");
    {
        // While a save holds the lock, its temporary is no leftover.
        const int lock = ::open((folder / "registry.reg.lock").c_str(), O_RDWR | O_CLOEXEC);
        // The lock file is opened without being created, so it must already exist from the saves
        // before.
        ASSERT_GE(lock, 0);
        // A `flock` belongs to the opened file and not to the process, so this lock shuts out the
        // hive's own attempt even though both run in the same process.
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        // Opening a key must not wait for the lock, otherwise this call would hang. It skips the
        // clean-up and still gives a key.
        ASSERT_NE(hive.CreateKey("Software\\Pictavo"), nullptr);
        EXPECT_TRUE(std::filesystem::exists(folder / "registry.reg.Ab3xY9.tmp"));
        ::close(lock);
    }
    ASSERT_NE(hive.CreateKey("Software\\Pictavo"), nullptr);  // the next start
    // The full list also proves that none of the twelve killed writers left a temporary behind.
    EXPECT_EQ(FilesIn(folder.Path()), (std::vector<std::string>{"other.reg.Ab3xY9.tmp", "registry.reg",
                                                                 "registry.reg.backup",
                                                                 "registry.reg.lock"}));
    WriteText(folder / "registry.reg.Zz0000.tmp", "");
    auto key = hive.CreateKey("Software\\Pictavo");
    // Opening the key has already cleared the first one, so the file is planted again to show that
    // saving clears it as well.
    WriteText(folder / "registry.reg.Zz0000.tmp", "");  // left between start and save
    key->SetDword("A", 1);
    ASSERT_TRUE(key->Close());
    EXPECT_FALSE(std::filesystem::exists(folder / "registry.reg.Zz0000.tmp"));
}

// The sources are tried from the most specific to the most general, and an empty variable is
// passed over like an unset one.
TEST(RegistryHivePath, ComesFromTheEnvironment) {
    ScopedEnv home("HOME", "/home/op");
    {
        ScopedEnv registry("PICTAVO_REGISTRY", "/srv/station.reg");
        // `PICTAVO_REGISTRY` names the file itself and is used unchanged, whereas the two folder
        // variables have a path below them added.
        EXPECT_EQ(RegistryHive::DefaultPath(), "/srv/station.reg");
    }
    // Emptied for the rest of the test, so that a setting on the machine running it cannot decide
    // the result.
    ScopedEnv registry("PICTAVO_REGISTRY", "");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(RegistryHive::DefaultPath(), "/cfg/pictavo/registry.reg");
    }
    ScopedEnv config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(RegistryHive::DefaultPath(), "/home/op/.config/pictavo/registry.reg");
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
