// The atomic file replacement the settings file and the photographs share: what reaches the disk
// and in which order, the mode of the file and of its temporary, and the temporary's lock.
#include "platform/AtomicFile.h"
#include "support/FakeFolder.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Every fsync of this program, by what it synced: a folder or a file, and which.
struct Synced {
    bool folder;
    ino_t inode;
};
std::vector<Synced> g_synced;

}  // namespace

// Stands in for the C library's fsync in this test program, then does what it does.
extern "C" int fsync(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) g_synced.push_back({S_ISDIR(info.st_mode), info.st_ino});
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace pictavo {
namespace {

using test::FakeFolder;

ino_t InodeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(AtomicFile, TheDataThenTheRenameReachTheDiskWithTheModeEachFileNeeds) {
    struct Case {
        const char* what;
        AtomicFileOptions options;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {"settings", {"registry.reg.", AtomicFileOptions::Mode::OwnerOnly, false}, 022, 0600},
        {"photograph", {".pictavo-", AtomicFileOptions::Mode::UserDefault, true}, 022, 0644},
        {"photograph, strict umask", {".pictavo-", AtomicFileOptions::Mode::UserDefault, true}, 077, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFolder folder;
        const auto target = folder / "target";
        { std::ofstream(target) << "old"; }
        const mode_t saved = ::umask(c.umask);
        g_synced.clear();
        mode_t whileWritten = 0;
        std::string temporaryName;
        const bool written = ReplaceAtomically(target, c.options, [&](std::FILE* file) {
            struct stat info {};
            ::fstat(::fileno(file), &info);
            whileWritten = info.st_mode & 07777;
            for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
                if (entry.path() != target) temporaryName = entry.path().filename().string();
            }
            return std::fputs("new", file) >= 0;
        });
        ::umask(saved);
        ASSERT_TRUE(written);

        // Nobody else could open the temporary while the data went in, and it had the form
        // its cleaner looks for.
        EXPECT_EQ(whileWritten, 0600u);
        EXPECT_TRUE(IsTemporaryName(temporaryName, c.options.temporaryPrefix)) << temporaryName;
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
        // The new file's data first, then the folder that holds the rename.
        ASSERT_EQ(g_synced.size(), 2u);
        EXPECT_FALSE(g_synced[0].folder);
        EXPECT_EQ(g_synced[0].inode, info.st_ino);
        EXPECT_TRUE(g_synced[1].folder);
        EXPECT_EQ(g_synced[1].inode, InodeOf(folder.Path()));
    }
}

TEST(AtomicFile, AWriterHoldsItsTemporaryAgainstEveryCleanerUntilItIsGone) {
    FakeFolder folder;
    const AtomicFileOptions options{".pictavo-", AtomicFileOptions::Mode::UserDefault, false};
    const auto isOurs = [&](std::string_view name) { return IsTemporaryName(name, options.temporaryPrefix); };
    size_t seenByCleaner = 0;
    const bool written = ReplaceAtomically(folder / "target", options, [&](std::FILE* file) {
        std::fputs("data", file);
        RemoveStaleTemporaries(folder.Path(), isOurs);
        seenByCleaner = static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder.Path()), {}));
        return true;
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(seenByCleaner, 1u) << "the cleaner removed a running writer's temporary";
    // A failed write leaves nothing behind either.
    EXPECT_FALSE(ReplaceAtomically(folder / "other", options, [](std::FILE*) { return false; }));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

}  // namespace
}  // namespace pictavo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
