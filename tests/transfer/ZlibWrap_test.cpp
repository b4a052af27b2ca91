// The plugin's extraction, driven through the bridge as registration drives it, with
// hostile and broken archives built here.
#include "transfer/ZipBridge.h"
#include "zlibwrap/EntryName.h"
#include "zlibwrap/ZipExtract.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using namespace tallyro::test;
namespace fs = std::filesystem;

namespace {

// Widens byte by byte, one wchar_t per char, with no character decoding.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

TEST(EntryName, SplitsOnBothSeparatorsAndRefusesEscapes)
{
    const struct
    {
        const char* name;
        bool ok;
        std::vector<std::string> parts;
        bool dir;
    } cases[] = {
        {"info/st/ksdb.db", true, {"info", "st", "ksdb.db"}, false},
        {"info\\st\\ksdb.db", true, {"info", "st", "ksdb.db"}, false},
        {"info/dj/", true, {"info", "dj"}, true},
        {"./info//st/./a", true, {"info", "st", "a"}, false},
        {"./", true, {}, true},
        {"a..b/c..", true, {"a..b", "c.."}, false},
        {"../evil", false, {}, false},
        {"info/../../evil", false, {}, false},
        {"info\\..\\..\\evil", false, {}, false},
        {"/etc/passwd", false, {}, false},
        {"\\evil", false, {}, false},
        {"C:\\evil", false, {}, false},
        {"C:evil", false, {}, false},
        {"a/\nb", false, {}, false},
        {"", false, {}, false},
        {".", false, {}, false},
    };
    for (const auto& c : cases) {
        zlibwrap::EntryPath p;
        EXPECT_EQ(zlibwrap::ParseEntryName(c.name, p), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(p.parts, c.parts) << c.name;
            EXPECT_EQ(p.isDirectory, c.dir) << c.name;
        }
    }
}

TEST(EntryName, NamesThatAreNotUtf8AreReadAsGbk)
{
    std::string utf8;
    // A name that is not valid UTF-8 is converted from GBK, valid UTF-8 passes through unchanged,
    // and bytes valid in neither fail.
    ASSERT_TRUE(zlibwrap::EntryNameToUtf8("info/\xd5\xe6.txt", utf8)); // GBK
    EXPECT_EQ(utf8, "info/\xe7\x9c\x9f.txt");
    ASSERT_TRUE(zlibwrap::EntryNameToUtf8("info/\xe7\x9c\x9f.txt", utf8)); // UTF-8 stays
    EXPECT_EQ(utf8, "info/\xe7\x9c\x9f.txt");
    EXPECT_FALSE(zlibwrap::EntryNameToUtf8("\xff\xff", utf8));
}

class ExtractTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
        fs::create_directories(D);
        // keep.txt sits outside D; every hostile case checks that the outside folder still holds
        // only it.
        WriteFile(tmp / "outside/keep.txt", "keep");
    }
    void TearDown() override { tallyro::SetZipLibraryDir(""); }

    bool Extract(const std::string& archive)
    {
        ZipBridge bridge;
        return bridge.Extract(W(archive), W(D));
    }

    TempDir tmp;
    std::string D = tmp / "D";
};

TEST_F(ExtractTest, BackslashNamesUnpackIntoFolders)
{
    const std::string zip = tmp / "jsdata.zip";
    // Backslash names become nested folders, and the GBK-named entry lands under its UTF-8 name.
    ASSERT_TRUE(MakeZip(zip, {{"info\\", ""},
                              {"info\\st\\", ""},
                              {"info\\st\\ksdb.db", SampleBytes(100000)},
                              {"info\\other\\ksxz.rtf", "{\\rtf1}"},
                              {"info\\st\\\xd5\xe6.docx", "gbk name"}}));
    ASSERT_TRUE(Extract(zip));
    EXPECT_EQ(ReadFile(D + "/info/st/ksdb.db"), SampleBytes(100000));
    EXPECT_EQ(ReadFile(D + "/info/other/ksxz.rtf"), "{\\rtf1}");
    EXPECT_EQ(ReadFile(D + "/info/st/\xe7\x9c\x9f.docx"), "gbk name");
}

TEST_F(ExtractTest, ArchivesOfTheZipToolInEachOfItsLayouts)
{
    // Data descriptors (-fd), Zip64 records (-fz) and an archive streamed to a pipe (sizes after
    // the data) are all valid: unzip takes them, and so must the bridge.
    const std::string src = tmp / "src";
    WriteFile(src + "/info/st/ksdb.db", SampleBytes(300000, 3));
    WriteFile(src + "/info/other/ksxz.rtf", "{\\rtf1}");
    const std::vector<std::pair<std::string, std::string>> layouts = {
        {"plain", "zip -q -r ../out.zip info"},
        {"descriptors", "zip -q -r -fd ../out.zip info"},
        {"zip64", "zip -q -r -fz ../out.zip info"},
        {"streamed", "zip -q -r - info | cat > ../out.zip"},
    };
    for (const auto& [name, command] : layouts) {
        fs::remove(tmp / "out.zip");
        fs::remove_all(D);
        ASSERT_EQ(tallyro::test::Run("cd '" + src + "' && " + command), 0) << name;
        // unzip -t first confirms the archive is valid, so a failure of the next line lies in the
        // bridge.
        EXPECT_EQ(tallyro::test::Run("unzip -tq '" + tmp / "out.zip" + "' > /dev/null"), 0) << name;
        EXPECT_TRUE(Extract(tmp / "out.zip")) << name;
        EXPECT_TRUE(ReadFile(D + "/info/st/ksdb.db") == SampleBytes(300000, 3)) << name;
        EXPECT_EQ(ReadFile(D + "/info/other/ksxz.rtf"), "{\\rtf1}") << name;
    }
}

TEST_F(ExtractTest, EarlierFilesAreReplaced)
{
    // The old content is longer than the new, so the file must be truncated, not overwritten in
    // place.
    WriteFile(D + "/info/st/ksdb.db", "an older and longer database file");
    const std::string zip = tmp / "a.zip";
    ASSERT_TRUE(MakeZip(zip, {{"info/st/ksdb.db", "new"}}));
    ASSERT_TRUE(Extract(zip));
    EXPECT_EQ(ReadFile(D + "/info/st/ksdb.db"), "new");
}

TEST_F(ExtractTest, HostileArchivesWriteNothingAnywhere)
{
    // Each hostile archive starts with a valid entry. D must still be empty afterwards, so
    // extraction checks the whole archive before writing anything, even the valid entry.
    const std::vector<std::vector<ZipItem>> archives = {
        {{"info/st/ok.txt", "ok"}, {"../outside/evil.txt", "evil"}},
        {{"info/st/ok.txt", "ok"}, {"info/../../outside/evil.txt", "evil"}},
        {{"info/st/ok.txt", "ok"}, {"info\\..\\..\\outside\\evil.txt", "evil"}},
        {{"info/st/ok.txt", "ok"}, {tmp / "outside/evil.txt", "evil"}},
        {{"info/st/ok.txt", "ok"}, {"C:\\outside\\evil.txt", "evil"}},
        {{"info/st/ok.txt", "ok"},
         {"info/link", tmp / "outside", S_IFLNK | 0777},
         {"info/link/evil.txt", "e"}},
        {{"info/st/ok.txt", "ok"}, {"info/fifo", "", S_IFIFO | 0644}},
    };
    for (size_t i = 0; i < archives.size(); ++i) {
        const std::string zip = tmp / ("hostile" + std::to_string(i) + ".zip");
        ASSERT_TRUE(MakeZip(zip, archives[i])) << i;
        EXPECT_FALSE(Extract(zip)) << i;
        EXPECT_TRUE(ListTree(D).empty()) << i;
        EXPECT_EQ(ListTree(tmp / "outside"), std::vector<std::string>{"keep.txt"}) << i;
    }
}

TEST_F(ExtractTest, ALinkAlreadyInTheDestinationIsNotFollowed)
{
    // D/info is a link to the outside folder, so writing info/evil.txt through it must fail rather
    // than follow the link.
    fs::create_symlink(tmp / "outside", D + "/info");
    const std::string zip = tmp / "a.zip";
    ASSERT_TRUE(MakeZip(zip, {{"info/evil.txt", "evil"}}));
    EXPECT_FALSE(Extract(zip));
    EXPECT_EQ(ListTree(tmp / "outside"), std::vector<std::string>{"keep.txt"});

    // A link in place of a file is replaced, its target left alone.
    fs::remove(D + "/info");
    fs::create_symlink(tmp / "outside/keep.txt", D + "/a.txt");
    ASSERT_TRUE(MakeZip(zip, {{"a.txt", "new"}}));
    EXPECT_TRUE(Extract(zip));
    // The link itself is replaced by a regular file, and the file it pointed to keeps its content.
    EXPECT_FALSE(fs::is_symlink(D + "/a.txt"));
    EXPECT_EQ(ReadFile(D + "/a.txt"), "new");
    EXPECT_EQ(ReadFile(tmp / "outside/keep.txt"), "keep");
}

// Sets the declared (uncompressed) size of every entry in both the local and the central headers.
void DeclareSize(std::string& zip, uint32_t size)
{
    auto put32 = [&](size_t at, uint32_t v) {
        for (int b = 0; b < 4; ++b) {
            zip[at + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
        }
    };
    // Patches the uncompressed-size field at offset 22 of each local header and at offset 24 of
    // each central header. The bound i + 46 keeps every write inside the string.
    for (size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (zip.compare(i, 4, "PK\x03\x04") == 0) {
            put32(i + 22, size);
        } else if (zip.compare(i, 4, "PK\x01\x02") == 0) {
            put32(i + 24, size);
        }
    }
}

TEST_F(ExtractTest, BombsAndCorruptArchivesFailCleanly)
{
    const std::string good = tmp / "good.zip";
    ASSERT_TRUE(
        MakeZip(good, {{"info/st/a.bin", SampleBytes(200000)}, {"info/st/b.txt", std::string(50000, 'x')}}));
    const std::string bytes = ReadFile(good);

    std::string bomb = bytes;
    // bomb declares about 4 GB per entry, and liar declares 10 bytes for entries that hold far
    // more.
    DeclareSize(bomb, 0xFFFFFFF0u); // 4 GB declared per entry from a small archive
    std::string liar = bytes;
    DeclareSize(liar, 10); // more data than declared
    std::string flipped = bytes;
    flipped[flipped.find("PK\x03\x04") + 30 + 20 + 1000] ^= 0x55; // inside the first entry's data
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"bomb", bomb},
        {"liar", liar},
        {"flipped", flipped},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"noise", SampleBytes(5000)},
        {"empty", ""},
    };
    for (const auto& [what, data] : broken) {
        WriteFile(tmp / (what + ".zip"), data);
        EXPECT_FALSE(Extract(tmp / (what + ".zip"))) << what;
        for (const auto& name : ListTree(D)) {
            // A failed extraction leaves no partly written ".part" file in D.
            EXPECT_EQ(name.find(".part"), std::string::npos) << what << ": " << name;
        }
        EXPECT_EQ(ListTree(tmp / "outside"), std::vector<std::string>{"keep.txt"}) << what;
    }
    // A missing archive fails like a broken one.
    EXPECT_FALSE(Extract(tmp / "missing.zip"));
}

TEST_F(ExtractTest, DeclaredSizesBeyondTheArchiveAreRefusedBeforeWriting)
{
    // Honest but highly compressible content beyond ratio and slack (small limits keep it quick).
    const std::string zip = tmp / "zeros.zip";
    // 4u << 20 is 4194304 bytes of zeros, which compress to a tiny entry.
    ASSERT_TRUE(MakeZip(zip, {{"info/st/ok.txt", "ok"}, {"zeros.bin", std::string(4u << 20, '\0')}}));
    zlibwrap::ExtractLimits limits;
    limits.maxRatio = 200;
    limits.slackBytes = 1u << 20;
    // With ratio 200 and 1 MiB of slack the zeros entry is refused, and D stays empty, so ok.txt
    // is not written first either.
    EXPECT_FALSE(zlibwrap::ExtractArchive(zip, D, limits));
    EXPECT_TRUE(ListTree(D).empty());
    limits.maxRatio = 2000;
    // Raising the ratio to 2000 with the same slack admits the same entry, so the allowed size
    // grows with maxRatio.
    EXPECT_TRUE(zlibwrap::ExtractArchive(zip, D, limits));
    EXPECT_EQ(fs::file_size(D + "/zeros.bin"), 4u << 20);
}

} // namespace
