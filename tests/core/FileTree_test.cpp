/*
 * Tests the tallyro file helpers on real folders inside a per-test TempDir: existence checks,
 * nested folder creation, copying, deleting and emptying trees, file modification times and the
 * current directory. Paths are written as UTF-8 and turned into the wide strings the helpers take
 * through W. MakeSource builds a small tree for these tests. Its dot-named entries are skipped by
 * CopyTree and left in place by DeleteTree and EmptyTree, and a folder still holding one survives.
 */
#include "core/FileTree.h"
#include "core/SysTime.h"

#include "core/Encoding.h"

#include "CoreTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace tallyro;
using tallyro::test::ReadFile;
using tallyro::test::TempDir;
using tallyro::test::WriteFile;
namespace fs = std::filesystem;

namespace {

// Every helper under test takes a wide path, and this converts the UTF-8 literals.
std::wstring W(const std::string& s)
{
    return Utf8ToWide(s);
}

class FileTreeTest : public ::testing::Test
{
protected:
    // src/a.txt, src/.hidden, src/sub/b.txt, src/sub/.dot/c.txt
    void MakeSource()
    {
        // create_directories also makes src and src/sub on the way to .dot.
        fs::create_directories(root + "src/sub/.dot");
        WriteFile(root + "src/a.txt", "A");
        WriteFile(root + "src/.hidden", "H");
        WriteFile(root + "src/sub/b.txt", "B");
        WriteFile(root + "src/sub/.dot/c.txt", "C");
    }

    TempDir dir;
    // root is declared after dir, so dir already exists when Path() is called. Swapping the two
    // members would read an unconstructed TempDir.
    const std::string root = dir.Path();
};

} // namespace

TEST_F(FileTreeTest, ExistenceTests)
{
    WriteFile(root + "f.txt", "x");
    EXPECT_TRUE(FileExists(W(root + "f.txt")));
    // A folder is not a file, even though it exists.
    EXPECT_FALSE(FileExists(W(root)));
    EXPECT_FALSE(FileExists(W(root + "missing")));
    EXPECT_TRUE(DirectoryExists(W(root)));
    EXPECT_FALSE(DirectoryExists(W(root + "f.txt")));
    EXPECT_FALSE(DirectoryExists(W(root + "missing")));
}

TEST_F(FileTreeTest, CreateDirectoryTree)
{
    // A trailing '/' is accepted. Running again on an existing tree, or on "/", still returns
    // true.
    EXPECT_TRUE(CreateDirectoryTree(W(root + "one/two/")));
    EXPECT_TRUE(DirectoryExists(W(root + "one/two")));
    EXPECT_TRUE(CreateDirectoryTree(W(root + "one/two")));
    EXPECT_TRUE(CreateDirectoryTree(L"/"));
    EXPECT_FALSE(CreateDirectoryTree(L""));
    WriteFile(root + "file", "x");
    // A plain file partway along the path makes creation fail.
    EXPECT_FALSE(CreateDirectoryTree(W(root + "file/below")));
    EXPECT_TRUE(CreateDirectoryTree(W(root + "\xE8\x80\x83\xE8\xAF\x95/d"))); // UTF-8 names
    EXPECT_TRUE(fs::is_directory(root + "\xE8\x80\x83\xE8\xAF\x95/d"));
}

TEST_F(FileTreeTest, CopyTreeCopiesFilesButCreatesNoFolders)
{
    MakeSource();
    fs::create_directory(root + "dst");
    WriteFile(root + "dst/a.txt", "old");
    // sub exists only in the source: its files fail, the top level is copied.
    EXPECT_FALSE(CopyTree(W(root + "src/"), W(root + "dst/")));
    EXPECT_EQ(ReadFile(root + "dst/a.txt"), "A");
    EXPECT_FALSE(fs::exists(root + "dst/.hidden"));
    EXPECT_FALSE(fs::exists(root + "dst/sub"));

    fs::create_directory(root + "dst/sub");
    EXPECT_TRUE(CopyTree(W(root + "src/"), W(root + "dst/")));
    EXPECT_EQ(ReadFile(root + "dst/sub/b.txt"), "B");
    EXPECT_FALSE(fs::exists(root + "dst/sub/.dot"));

    // Copying a tree onto itself returns true, while a missing source returns false.
    EXPECT_TRUE(CopyTree(W(root + "src/"), W(root + "src/")));
    EXPECT_FALSE(CopyTree(W(root + "missing/"), W(root + "dst/")));
}

TEST_F(FileTreeTest, CopyTreeKeepsTheModificationTimes)
{
    MakeSource();
    fs::create_directories(root + "dst/sub");
    // Untouched for a day (and the nanoseconds too): the copies say so as well.
    const timespec day = {1700000000, 123456789};
    // UTIME_OMIT leaves the access time alone, so only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, day};
    for (const char* name : {"src/a.txt", "src/sub/b.txt"}) {
        ASSERT_EQ(utimensat(AT_FDCWD, (root + name).c_str(), times, 0), 0);
    }
    // An existing, newer file in dst is overwritten and also takes the source's time.
    WriteFile(root + "dst/a.txt", "older copy");
    ASSERT_TRUE(CopyTree(W(root + "src/"), W(root + "dst/")));
    for (const char* name : {"a.txt", "sub/b.txt"}) {
        struct stat info
        {
        };
        ASSERT_EQ(stat((root + "dst/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mtim.tv_sec, day.tv_sec) << name;
        EXPECT_EQ(info.st_mtim.tv_nsec, day.tv_nsec) << name;
    }
}

TEST_F(FileTreeTest, DeleteTreeKeepsDotNamedEntries)
{
    MakeSource();
    // sub keeps .dot/c.txt, so b.txt goes but sub survives, and the call still returns true.
    EXPECT_TRUE(DeleteTree(W(root + "src/sub")));
    EXPECT_TRUE(fs::exists(root + "src/sub/.dot/c.txt"));
    EXPECT_FALSE(fs::exists(root + "src/sub/b.txt"));

    fs::remove(root + "src/.hidden");
    fs::remove_all(root + "src/sub/.dot");
    // With no dot-named entries left, src itself is removed. Deleting it again returns false.
    EXPECT_TRUE(DeleteTree(W(root + "src/")));
    EXPECT_FALSE(fs::exists(root + "src"));
    EXPECT_FALSE(DeleteTree(W(root + "src")));
}

TEST_F(FileTreeTest, DeleteTreeDoesNotFollowLinks)
{
    MakeSource();
    fs::create_directory(root + "victim");
    // A folder link inside victim points back at src. Deleting victim removes the link itself and
    // leaves src's files.
    fs::create_directory_symlink(root + "src", root + "victim/link");
    EXPECT_TRUE(DeleteTree(W(root + "victim")));
    EXPECT_FALSE(fs::exists(root + "victim"));
    EXPECT_TRUE(fs::exists(root + "src/a.txt"));
}

TEST_F(FileTreeTest, EmptyTreeKeepsTheFolder)
{
    MakeSource();
    // The folder is kept but emptied. sub stays only because .dot inside it stays.
    EXPECT_TRUE(EmptyTree(W(root + "src")));
    EXPECT_TRUE(fs::is_directory(root + "src"));
    EXPECT_FALSE(fs::exists(root + "src/a.txt"));
    EXPECT_FALSE(fs::exists(root + "src/sub/b.txt"));
    EXPECT_TRUE(fs::exists(root + "src/sub/.dot/c.txt")); // keeps sub in place
    EXPECT_TRUE(fs::exists(root + "src/.hidden"));
    fs::remove_all(root + "src/sub/.dot");
    // Once .dot is gone, sub is removed too. An absent folder counts as already empty.
    EXPECT_TRUE(EmptyTree(W(root + "src/")));
    EXPECT_FALSE(fs::exists(root + "src/sub"));
    EXPECT_TRUE(EmptyTree(W(root + "missing")));
}

TEST_F(FileTreeTest, FileWriteTimeAndCurrentDir)
{
    WriteFile(root + "t.txt", "x");
    const std::time_t seconds = tallyro::test::LocalSeconds(2016, 3, 7, 8, 15, 2);
    // 417000 microseconds should come out as wMilliseconds 417.
    timeval times[2] = {{seconds, 417000}, {seconds, 417000}};
    ASSERT_EQ(utimes((root + "t.txt").c_str(), times), 0);

    SystemTime st;
    ASSERT_TRUE(GetFileWriteTime(W(root + "t.txt"), st));
    EXPECT_EQ(FormatDateTime(st), L"2016/03/07 08:15:02");
    EXPECT_EQ(st.wMilliseconds, 417);
    EXPECT_EQ(st.wDayOfWeek, 1); // a Monday
    EXPECT_FALSE(GetFileWriteTime(W(root + "missing"), st));
    EXPECT_FALSE(GetFileWriteTime(W(root), st));

    // The result must match the working directory exactly, with no trailing '/' added.
    EXPECT_EQ(GetCurrentDir(), Utf8ToWide(fs::current_path().string()));
}
