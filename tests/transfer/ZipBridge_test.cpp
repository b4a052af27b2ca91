/*
 * Checks ZipBridge, which loads the zip plugin from the folder set by SetZipLibraryDir. It covers
 * refusing a missing plugin or a plugin with too few entry points, unloading the plugin when the
 * bridge is destroyed, and a compress and extract round trip. Each test sets the plugin folder
 * before building a bridge, and TearDown resets it to "" so later tests start from the default.
 */
#include "transfer/ZipBridge.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

using namespace tallyro::test;
namespace fs = std::filesystem;

namespace {

// Widens byte by byte, one wchar_t per char, with no character decoding.
std::wstring W(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

bool IsLoadedInProcess(const std::string& path)
{
    // RTLD_NOLOAD returns a handle only when the library is already mapped, without loading it;
    // the dlclose drops the reference that this lookup added.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) {
        ::dlclose(h);
    }
    return h != nullptr;
}

class ZipBridgeTest : public ::testing::Test
{
protected:
    void TearDown() override { tallyro::SetZipLibraryDir(""); }
    TempDir tmp;
};

TEST_F(ZipBridgeTest, WithoutThePluginEveryOperationFails)
{
    // The fresh temporary folder holds no plugin, so the bridge has nothing to load, and no
    // operation may create an archive.
    tallyro::SetZipLibraryDir(tmp.Path());
    WriteFile(tmp / "src/a.txt", "a");
    ZipBridge bridge;
    EXPECT_FALSE(bridge.IsLoaded());
    EXPECT_FALSE(bridge.Compress(W(tmp / "src"), W(tmp / "a.zip")));
    EXPECT_FALSE(bridge.Extract(W(tmp / "a.zip"), W(tmp / "out")));
    EXPECT_FALSE(Exists(tmp / "a.zip"));
}

TEST_F(ZipBridgeTest, APluginWithOneEntryPointIsFreedAtOnce)
{
    const std::string dir = tmp / "plugins";
    fs::create_directories(dir);
    const std::string plugin = dir + "/" + tallyro::kZipLibraryName;
    fs::copy_file(ONE_EXPORT_PLUGIN, plugin);
    tallyro::SetZipLibraryDir(dir);
    ZipBridge bridge;
    EXPECT_FALSE(bridge.IsLoaded());
    // A plugin the bridge rejects must be unmapped at once, not merely left unused.
    EXPECT_FALSE(IsLoadedInProcess(plugin));
    EXPECT_FALSE(bridge.Extract(W(tmp / "a.zip"), W(tmp / "out")));
}

TEST_F(ZipBridgeTest, LoadsFromTheProgramFolderAndFreesOnDestruction)
{
    // Test programs live beside bin/, so the program folder holds no plugin.
    EXPECT_EQ(tallyro::ZipLibraryDir(), fs::path(TALLYRO_BIN_DIR).parent_path().string() + "/tests");
    {
        ZipBridge bridge;
        EXPECT_FALSE(bridge.IsLoaded());
    }
    tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
    const std::string plugin = std::string(TALLYRO_BIN_DIR) + "/" + tallyro::kZipLibraryName;
    {
        ZipBridge bridge;
        EXPECT_TRUE(bridge.IsLoaded());
        EXPECT_TRUE(IsLoadedInProcess(plugin));
    }
    // Once the bridge is destroyed the plugin is no longer mapped, so the bridge held the only
    // reference.
    EXPECT_FALSE(IsLoadedInProcess(plugin));
}

TEST_F(ZipBridgeTest, CompressStoresRelativePathsAndExtractRestoresThem)
{
    tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
    const std::string dj = tmp / "D/info/dj";
    WriteFile(dj + "/ksdb.db", SampleBytes(500000));
    WriteFile(dj + "/doc/1.docx", SampleBytes(20000, 2));
    WriteFile(dj + "/\xe7\x9c\x9f.txt", "wide name"); // a Chinese file name
    fs::create_directories(dj + "/empty");
    // The link into /etc is absent from the expected names below, so compression stores neither
    // the link nor its target.
    fs::create_symlink("/etc/passwd", dj + "/link");
    const std::string archive = tmp / "export/2024001.zip";
    fs::create_directories(tmp / "export");

    ZipBridge bridge;
    ASSERT_TRUE(bridge.IsLoaded());
    ASSERT_TRUE(bridge.Compress(W(dj), W(archive)));
    auto names = ZipNames(archive);
    std::sort(names.begin(), names.end());
    // Names are relative to dj, and folders, even empty ones, are stored with a trailing slash.
    const std::vector<std::string> expected = {"doc/", "doc/1.docx", "empty/", "ksdb.db", "\xe7\x9c\x9f.txt"};
    EXPECT_EQ(names, expected);

    ASSERT_TRUE(bridge.Extract(W(archive), W(tmp / "copy")));
    EXPECT_EQ(ListTree(tmp / "copy"),
              (std::vector<std::string>{"doc", "doc/1.docx", "empty", "ksdb.db", "\xe7\x9c\x9f.txt"}));
    EXPECT_EQ(ReadFile(tmp / "copy/ksdb.db"), SampleBytes(500000));
    EXPECT_EQ(ReadFile(tmp / "copy/doc/1.docx"), SampleBytes(20000, 2));
}

TEST_F(ZipBridgeTest, AnArchiveInsideTheFolderIsNotPackedIntoItself)
{
    tallyro::SetZipLibraryDir(TALLYRO_BIN_DIR);
    WriteFile(tmp / "dj/a.txt", "a");
    ZipBridge bridge;
    ASSERT_TRUE(bridge.Compress(W(tmp / "dj"), W(tmp / "dj/out.zip")));
    // On the second run the old out.zip is inside the folder being packed, yet the archive still
    // lists only a.txt.
    ASSERT_TRUE(bridge.Compress(W(tmp / "dj"), W(tmp / "dj/out.zip"))); // again, with the old one there
    EXPECT_EQ(ZipNames(tmp / "dj/out.zip"), std::vector<std::string>{"a.txt"});
    // A missing source folder fails without leaving an archive behind.
    EXPECT_FALSE(bridge.Compress(W(tmp / "missing"), W(tmp / "m.zip")));
    EXPECT_FALSE(Exists(tmp / "m.zip"));
}

} // namespace
