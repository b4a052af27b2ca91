// The export archive: its name in the chosen folder and its all-or-nothing writing.
#include "TestSupport.h"

#include "core/Encoding.h"
#include "transfer/ExportArchive.h"
#include "transfer/ZipBridge.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tallyro;
using tallyro::test::TempDir;

namespace {

// The folder and ticket number are joined with one slash, adding it only when the folder lacks
// one, plus ".zip". The result is empty for a number that is empty, "." or "..", or contains a
// slash or an embedded NUL. Inner dots and non-ASCII text are kept.
TEST(ExportArchiveTest, ArchiveIsNamedAfterTheTicketNumberInsideTheFolder)
{
    EXPECT_EQ(ExportArchivePath(L"/media/usb", L"65246291"), L"/media/usb/65246291.zip");
    EXPECT_EQ(ExportArchivePath(L"/media/usb/", L"65246291"), L"/media/usb/65246291.zip");
    EXPECT_EQ(ExportArchivePath(L"/", L"65246291"), L"/65246291.zip");
    // A ticket number never leads out of the folder.
    for (const std::wstring& zkzh :
         {std::wstring(), std::wstring(L"."), std::wstring(L".."), std::wstring(L"../65246291"),
          std::wstring(L"a/b"), std::wstring(L"a\0b", 3)}) {
        EXPECT_EQ(ExportArchivePath(L"/media/usb", zkzh), L"") << WideToUtf8(zkzh);
    }
    EXPECT_EQ(ExportArchivePath(L"/media/usb", L"张三.1"), L"/media/usb/张三.1.zip");
}

// The fixture points the zip loader at the build's binary folder, fills a dj source with a
// database and a non-ASCII document, and makes an empty usb folder. TearDown clears the loader
// folder so later tests start without it.
class CompressAtomicallyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        ASSERT_EQ(::mkdir((m_dir / "dj").c_str(), 0755), 0);
        test::WriteFile(m_dir / "dj/ksdb.db", test::SampleBytes(40000));
        test::WriteFile(m_dir / "dj/文档.docx", test::SampleBytes(3000, 7));
        ASSERT_EQ(::mkdir((m_dir / "usb").c_str(), 0755), 0);
    }
    void TearDown() override { SetZipLibraryDir(""); }

    TempDir m_dir;
};

// After success the usb folder holds only the final name, with no part file left, and extracting
// it gives identical bytes.
TEST_F(CompressAtomicallyTest, CompleteArchiveUnderTheFinalNameOnly)
{
    ZipBridge bridge;
    const std::string archive = m_dir / "usb/65246291.zip";
    ASSERT_TRUE(CompressAtomically(bridge, Utf8ToWide(m_dir / "dj"), Utf8ToWide(archive)));
    EXPECT_EQ(test::ListTree(m_dir / "usb"), std::vector<std::string>{"65246291.zip"});
    ASSERT_TRUE(bridge.Extract(Utf8ToWide(archive), Utf8ToWide(m_dir / "out")));
    EXPECT_EQ(test::ReadFile(m_dir / "out/ksdb.db"), test::ReadFile(m_dir / "dj/ksdb.db"));
    EXPECT_EQ(test::ReadFile(m_dir / "out/文档.docx"), test::ReadFile(m_dir / "dj/文档.docx"));
}

// Each failure must leave the earlier archive untouched and add no part file.
TEST_F(CompressAtomicallyTest, AFailureLeavesTheEarlierArchiveAndNoPart)
{
    const std::string archive = m_dir / "usb/65246291.zip";
    test::WriteFile(archive, "earlier export");
    {
        // Without the plugin nothing can be packed.
        SetZipLibraryDir(m_dir / "nowhere");
        ZipBridge missing;
        EXPECT_FALSE(CompressAtomically(missing, Utf8ToWide(m_dir / "dj"), Utf8ToWide(archive)));
    }
    SetZipLibraryDir(TALLYRO_BIN_DIR);
    ZipBridge bridge;
    // A source that is not there.
    EXPECT_FALSE(CompressAtomically(bridge, Utf8ToWide(m_dir / "gone"), Utf8ToWide(archive)));
    EXPECT_EQ(test::ListTree(m_dir / "usb"), std::vector<std::string>{"65246291.zip"});
    EXPECT_EQ(test::ReadFile(archive), "earlier export");
    // The final name cannot be replaced (a folder of that name): the finished package goes too.
    const std::string blocked = m_dir / "usb/blocked.zip";
    // A non-empty folder at the final name cannot be replaced. Afterwards only that folder, its
    // content and the earlier archive are listed.
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    test::WriteFile(blocked + "/inside", "x");
    EXPECT_FALSE(CompressAtomically(bridge, Utf8ToWide(m_dir / "dj"), Utf8ToWide(blocked)));
    EXPECT_EQ(test::ListTree(m_dir / "usb"),
              (std::vector<std::string>{"65246291.zip", "blocked.zip", "blocked.zip/inside"}));
    // Root ignores directory permissions, so the read-only case only runs for other users. Write
    // permission is given back because removing entries there needs it.
    if (::geteuid() != 0) {
        // A stick that takes no more files.
        ASSERT_EQ(::chmod((m_dir / "usb").c_str(), 0555), 0);
        EXPECT_FALSE(CompressAtomically(bridge, Utf8ToWide(m_dir / "dj"), Utf8ToWide(archive)));
        ::chmod((m_dir / "usb").c_str(), 0755);
        EXPECT_EQ(test::ReadFile(archive), "earlier export");
    }
}

} // namespace
