// The registry hive on its .reg text file.
#include "platform/RegistryHive.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace pictavo {
namespace {

using test::FakeFolder;
using test::ScopedEnv;

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

class RegistryHiveTest : public ::testing::Test {
protected:
    FakeFolder folder;
    std::filesystem::path file = folder / "registry.reg";
    RegistryHive hive{file};
};

TEST_F(RegistryHiveTest, BothTypesRoundTripWithEscapesInStandardText) {
    {
        auto key = hive.CreateKey("Software\\Pictavo");
        ASSERT_NE(key, nullptr);
        key->SetString("JPG File Name", "C:\\Tresno USB.JPG");
        key->SetString("Quote \"q\"", "say \"hi\" \\\\server");
        key->SetDword("RedFlashCorrection", static_cast<uint32_t>(-12));
        key->SetDword("Top", 2);
        // The key's own writes are visible before it is closed.
        EXPECT_EQ(key->QueryDword("Top"), 2u);
        EXPECT_TRUE(key->Close());
    }
    EXPECT_EQ(ReadText(file),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Pictavo]\n"
              "\"JPG File Name\"=\"C:\\\\Tresno USB.JPG\"\n"
              "\"Quote \\\"q\\\"\"=\"say \\\"hi\\\" \\\\\\\\server\"\n"
              "\"RedFlashCorrection\"=dword:fffffff4\n"
              "\"Top\"=dword:00000002\n");

    auto key = RegistryHive(file).CreateKey("Software\\Pictavo");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->QueryString("JPG File Name"), "C:\\Tresno USB.JPG");
    EXPECT_EQ(key->QueryString("quote \"Q\""), "say \"hi\" \\\\server");  // names ignore case
    EXPECT_EQ(key->QueryDword("RedFlashCorrection"), 0xfffffff4u);
    // A value of the other type reads as missing.
    EXPECT_EQ(key->QueryString("Top"), std::nullopt);
    EXPECT_EQ(key->QueryDword("JPG File Name"), std::nullopt);
    EXPECT_EQ(key->QueryDword("Absent"), std::nullopt);
}

TEST_F(RegistryHiveTest, UnknownKeysValuesAndMalformedLinesAreSkippedAndKept) {
    const std::string other =
        "[HKEY_CURRENT_USER\\Software\\Other]\n"
        "\"Binary\"=hex:01,02,\\\n"
        "  03,04\n"
        "\n";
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
    EXPECT_EQ(text.find("dword:zz"), std::string::npos);
    EXPECT_NE(text.find("\"Sharpness\"=dword:0000000a\n"), std::string::npos);
    EXPECT_NE(text.find("\"CropWidth\"=dword:0000021C\n\"Lock Zoom\"=dword:00000001\n"),
              std::string::npos);
    EXPECT_EQ(RegistryHive(file).CreateKey("Software\\Pictavo")->QueryDword("Sharpness"), 10u);
}

TEST_F(RegistryHiveTest, CloseReplacesTheFileAtomicallyAndMergesOtherWriters) {
    auto first = hive.CreateKey("Software\\Pictavo");
    auto second = hive.CreateKey("Software\\Pictavo");
    first->SetDword("A", 1);
    ASSERT_TRUE(first->Close());
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);

    second->SetDword("B", 2);  // opened before A was written: A must survive
    ASSERT_TRUE(second->Close());
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "rewritten in place instead of renamed over";

    auto check = hive.CreateKey("Software\\Pictavo");
    EXPECT_EQ(check->QueryDword("A"), 1u);
    EXPECT_EQ(check->QueryDword("B"), 2u);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "registry.reg" || name == "registry.reg.lock") << "left behind: " << name;
    }
}

TEST_F(RegistryHiveTest, AHiveThatCannotBeReadOrWrittenFailsQuietly) {
    // Missing file and folder: an empty hive, created by the first write.
    RegistryHive nested(folder / "a" / "b" / "registry.reg");
    auto key = nested.CreateKey("Software\\Pictavo");
    ASSERT_NE(key, nullptr);
    key->SetDword("X", 1);
    EXPECT_TRUE(key->Close());

    std::filesystem::create_directory(file);  // a folder where the file should be
    EXPECT_EQ(hive.CreateKey("Software\\Pictavo"), nullptr);

    // Its lock cannot be taken: the write fails and says so.
    RegistryHive unwritable(folder / "locked.reg");
    std::filesystem::create_directory(folder / "locked.reg.lock");
    auto blocked = unwritable.CreateKey("Software\\Pictavo");
    ASSERT_NE(blocked, nullptr);
    blocked->SetDword("X", 1);
    EXPECT_FALSE(blocked->Close());
}

TEST(RegistryHivePath, ComesFromTheEnvironment) {
    ScopedEnv home("HOME", "/home/op");
    {
        ScopedEnv registry("PICTAVO_REGISTRY", "/srv/station.reg");
        EXPECT_EQ(RegistryHive::DefaultPath(), "/srv/station.reg");
    }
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
