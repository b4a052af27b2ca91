/*
 * Covers IniFile from several sides: how load normalises text, the on-disk format, and how saving
 * and write-through behave. Most tests scramble text with ScrambleBuffer, write it into a fresh
 * temporary folder and load it back. The results are checked through toText(), which always ends
 * with the "######end##########" marker. Format tests rebuild the expected bytes from
 * DeriveScrambleKey() instead of storing them. Save tests also check that the folder holds a
 * single file afterwards, so no temporary file was left behind. SettingsToolTest runs the built
 * tallyro-settings program through the shell and checks its exit status, stdout and stderr.
 */
#include "settings/IniFile.h"

#include "core/Encoding.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using inifile::IniFile;

namespace {

std::string ReadBytes(const fs::path& path)
{
    // Reads the whole file in binary mode. A missing or unreadable file gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    // Truncates first, so shorter content fully replaces what was there before.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Scrambled(const std::string& text)
{
    std::string out;
    // A scramble failure marks the test as failed, but the function still returns whatever out
    // holds.
    EXPECT_TRUE(inifile::ScrambleBuffer(text.data(), text.size(), out));
    return out;
}

unsigned char KeyByte()
{
    // Only the low byte of the derived key takes part in the XOR that the format tests reproduce.
    return static_cast<unsigned char>(inifile::DeriveScrambleKey() & 0xFF);
}

class IniFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "inifile-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so the name is passed through the string's
        // writable buffer. The folder is unique for each test.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload keeps cleanup from throwing if the folder is already gone.
        fs::remove_all(m_dir, ec);
    }

    // Writes the text scrambled to a file of the test folder and returns its path.
    std::string WriteSettings(const std::string& text, const std::string& name = "config.tqc")
    {
        // The file holds the scrambled form, so load() reads it just as it would read a saved
        // settings file.
        const fs::path path = m_dir / name;
        WriteBytes(path, Scrambled(text));
        return path.string();
    }

    fs::path m_dir;
};

TEST_F(IniFileTest, LoadNormalisesTheText)
{
    struct Case
    {
        const char* what;
        std::string input;
        std::string expected; // toText() after load
    };
    // Each case pairs input text with the normalised text. Output lines always end in CRLF, blank
    // lines are dropped, and comments move above the item they belong to. In a value, the first
    // '#' or ';' starts the comment: "k=x;y#z" gives value "x" and comment ";y#z". Sections are
    // ordered with the default section first, then by byte order, so [B] comes before [a] and [a]
    // before [b].
    const Case cases[] = {
        {"blank lines vanish, comment lines stay above their item",
         "[net]\r\n\r\n\r\n#server\n;address\nip=1.2.3.4\n",
         "[net]\r\n#server\r\n;address\r\nip=1.2.3.4\r\n"},
        {"comment after a value moves above the item", "[net]\r\nip=1.2.3.4   # the server\r\n",
         "[net]\r\n# the server\r\nip=1.2.3.4\r\n"},
        {"a value holds neither '#' nor ';'", "[a]\r\nk=x;y#z\r\nm=p#q;r\r\n",
         "[a]\r\n;y#z\r\nk=x\r\n#q;r\r\nm=p\r\n"},
        {"inline comment joins the pending comment without separator", "[a]\r\n#up\r\nk=v#side\r\n",
         "[a]\r\n#up#side\r\nk=v\r\n"},
        {"white space around '=' is kept", "[a]\r\n  k = v  \r\n", "[a]\r\nk = v\r\n"},
        {"default section first, others in byte order",
         "top=1\r\n[b]\r\nx=2\r\n[B]\r\ny=3\r\n[a]\r\nz=4\r\n[\xd6\xd0]\r\nw=5\r\n",
         "top=1\r\n[B]\r\ny=3\r\n[a]\r\nz=4\r\n[b]\r\nx=2\r\n[\xd6\xd0]\r\nw=5\r\n"},
        {"section comment and header comment", "#about net\r\n[net] ;inline\r\nk=v\r\n",
         "#about net;inline\r\n[net]\r\nk=v\r\n"},
        {"##end## in a value ends parsing", "[a]\r\nk=v\r\nm=x##end##y\r\nn=w\r\n", "[a]\r\nk=v\r\n"},
        {"##end## in a comment ends parsing", "[a]\r\nk=v\r\n# ##end##\r\n[b]\r\nn=w\r\n", "[a]\r\nk=v\r\n"},
        {"trailing comments are dropped", "[a]\r\nk=v\r\n#last words\r\n", "[a]\r\nk=v\r\n"},
        {"duplicate keys are both kept", "[a]\r\nk=1\r\nk=2\r\n", "[a]\r\nk=1\r\nk=2\r\n"},
        {"items after [] are dropped until the next header", "[]\r\nk=1\r\n[b]\r\nm=2\r\n", "[b]\r\nm=2\r\n"},
        {"text after ']' is ignored", "[a]junk\r\nk=v\r\n", "[a]\r\nk=v\r\n"},
        {"a line without '=' is skipped", "[a]\r\nnonsense\r\nk=v\r\n", "[a]\r\nk=v\r\n"},
        {"empty key and value", "[a]\r\n=\r\n", "[a]\r\n=\r\n"},
        {"only the end line", "######end##########", ""},
    };
    for (const Case& c : cases) {
        IniFile ini;
        // Cases such as "nonsense" or "[]" print parse messages, which are silenced here.
        ini.setErrorStream(nullptr);
        ASSERT_EQ(ini.load(WriteSettings(c.input)), 0) << c.what;
        EXPECT_EQ(ini.toText(), c.expected + "######end##########") << c.what;
        // The normalised text reads back unchanged.
        IniFile again;
        // Normalising is idempotent: loading the normalised text again gives the same text.
        ASSERT_EQ(again.loadText(ini.toText()), 0) << c.what;
        EXPECT_EQ(again.toText(), ini.toText()) << c.what;
    }
}

TEST_F(IniFileTest, SaveThenLoadGivesTheSameStore)
{
    IniFile ini;
    ASSERT_EQ(ini.loadText("#head\r\n[server]\r\nip=10.0.0.1 ;main\r\nport = 5555\r\n[client]\r\nbeat=5\r\n"),
              0);
    const fs::path path = m_dir / "out.tqc";
    ASSERT_EQ(ini.save(path.string()), 0);

    IniFile back;
    ASSERT_EQ(back.load(path.string()), 0);
    EXPECT_EQ(back.toText(), ini.toText());
    // The default section is counted even when it is empty. The "#head" line above [server]
    // becomes the section's comment.
    ASSERT_EQ(back.sections().size(), 3u); // default, client, server
    const inifile::IniSection& server = *back.sections().at("server");
    EXPECT_EQ(server.comment, "#head");
    ASSERT_EQ(server.items.size(), 2u);
    // The space before ";main" is not part of the value. Around '=', though, spaces stay, giving
    // key "port " and value " 5555".
    EXPECT_EQ(server.items[0].value, "10.0.0.1");
    EXPECT_EQ(server.items[0].comment, ";main");
    EXPECT_EQ(server.items[1].key, "port ");
    EXPECT_EQ(server.items[1].value, " 5555");
}

TEST_F(IniFileTest, FileIsTextPlusScrambledTrailer)
{
    IniFile ini;
    ASSERT_EQ(ini.loadText("[a]\r\nk=v\r\n"), 0);
    const std::string text = ini.toText();
    const fs::path path = m_dir / "out.tqc";
    ASSERT_EQ(ini.save(path.string()), 0);

    const std::string file = ReadBytes(path);
    ASSERT_EQ(file.size(), text.size() + 5);
    const unsigned char k = KeyByte();
    // Every text byte is XORed with the same mask, (length & 0xFF) ^ key byte. Here the text is 29
    // bytes long (5 + 5 + 19 for the end marker), so the mask is 29 ^ k.
    const unsigned char mask = static_cast<unsigned char>((text.size() & 0xFF) ^ k);
    for (size_t i = 0; i < text.size(); ++i) {
        ASSERT_EQ(static_cast<unsigned char>(file[i]), static_cast<unsigned char>(text[i]) ^ mask) << i;
    }
    // The 5-byte trailer is XORed with the key byte alone, so the file is the text length plus 5
    // bytes.
    const char trailer[5] = {'z', 'v', 'd', 'q', '\0'};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(file[text.size() + i]),
                  static_cast<unsigned char>(trailer[i]) ^ k);
    }
}

TEST_F(IniFileTest, MaskDependsOnLengthModulo256)
{
    const std::string text(300, 'x');
    const std::string a = Scrambled(text.substr(0, 10));
    const std::string b = Scrambled(text.substr(0, 11));
    // 10 + 256 = 266, and 266 & 0xFF is 10, so a and c share their mask. A length of 11 gives a
    // different mask.
    const std::string c = Scrambled(text.substr(0, 10 + 256));
    EXPECT_NE(a[0], b[0]);
    EXPECT_EQ(a[0], c[0]);
    EXPECT_EQ(a.substr(10), c.substr(266)); // same trailer whatever the length
}

TEST_F(IniFileTest, UnscrambleChecksTheTrailer)
{
    std::string out = "untouched";
    // Every refusal leaves out untouched. Refused inputs include null data, data shorter than the
    // trailer, and a trailer with one flipped bit. ScrambleBuffer refuses null data even when the
    // size is 0.
    EXPECT_FALSE(inifile::UnscrambleBuffer(nullptr, 10, out));
    EXPECT_FALSE(inifile::ScrambleBuffer(nullptr, 0, out));
    EXPECT_FALSE(inifile::UnscrambleBuffer("abc", 3, out));
    std::string data = Scrambled("[a]\r\nk=v");
    data[data.size() - 3] ^= 1;
    EXPECT_FALSE(inifile::UnscrambleBuffer(data.data(), data.size(), out));
    EXPECT_EQ(out, "untouched");

    // Scrambling empty text gives only the trailer, and unscrambling that gives an empty string.
    const std::string empty = Scrambled("");
    ASSERT_EQ(empty.size(), 5u);
    EXPECT_TRUE(inifile::UnscrambleBuffer(empty.data(), empty.size(), out));
    EXPECT_EQ(out, "");
}

TEST_F(IniFileTest, UnreadableFilesAreRefused)
{
    // This flips a bit in the last trailer byte.
    const std::string good = Scrambled("[a]\r\nk=v\r\n######end##########");
    std::string damaged = good;
    damaged.back() ^= 0x40;
    struct Case
    {
        const char* what;
        bool create;
        std::string bytes;
    };
    // load() refuses even "five bytes", a valid trailer with no text, although UnscrambleBuffer
    // accepts it. Plain text has no trailer at all.
    const Case cases[] = {
        {"missing file", false, ""},
        {"empty file", true, ""},
        {"five bytes", true, Scrambled("").substr(0, 5)},
        {"damaged trailer", true, damaged},
        {"plain text", true, "[a]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        const fs::path path = m_dir / "bad.tqc";
        fs::remove(path);
        if (c.create) {
            WriteBytes(path, c.bytes);
        }
        IniFile ini;
        // The store is filled beforehand, which shows that a failed load also empties it.
        // fileName() still records the refused path, and lastError() is set.
        ASSERT_EQ(ini.loadText("[old]\r\nk=v\r\n"), 0);
        EXPECT_EQ(ini.load(path.string()), -1) << c.what;
        EXPECT_TRUE(ini.sections().empty()) << c.what;
        EXPECT_EQ(ini.fileName(), path.string()) << c.what;
        EXPECT_FALSE(ini.lastError().empty()) << c.what;
    }
    const fs::path directory = m_dir / "dir.tqc";
    fs::create_directory(directory);
    IniFile ini;
    EXPECT_EQ(ini.load(directory.string()), -1);
}

TEST_F(IniFileTest, ParseProblemsGoToStandardErrorInGbk)
{
    struct Case
    {
        std::string input;
        int result;
        std::string message; // UTF-8 here, GBK on the stream
    };
    const Case cases[] = {
        {"[a]\r\nk=v\r\n[broken\r\nm=w\r\n", -1, "没有找到匹配的]\n"},
        {"[a]\r\nk=v\r\n[a]\r\nm=w\r\n", -1, "此段已存在:a\n"},
        {"[]\r\nk=v\r\n", 0, "段为空\n"},
        {"[a]\r\njust words\r\n", 0, "解析参数失败[just words]\n"},
    };
    for (const Case& c : cases) {
        IniFile ini;
        // Capture starts before load, because the error stream is left at its default here.
        testing::internal::CaptureStderr();
        const int result = ini.load(WriteSettings(c.input));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.message;
        // Messages are written to the stream converted from UTF-8 by Utf8ToAnsi.
        EXPECT_EQ(printed, tallyro::Utf8ToAnsi(c.message));
        if (result == -1) {
            // Sections read before the error stay.
            std::string value;
            // Sections parsed before the error are kept, so [a] with k=v is still readable.
            EXPECT_EQ(ini.getValue("a", "k", value), 0);
            EXPECT_EQ(value, "v");
        }
    }
}

TEST_F(IniFileTest, GetAndSetUseTheFirstItem)
{
    const std::string path = WriteSettings("[a]\r\n#keep me\r\nk=1\r\nk=2\r\n");
    IniFile ini;
    ASSERT_EQ(ini.load(path), 0);
    std::string value = "unchanged";
    // Of duplicate keys, the first wins. A missing key, a missing section or a section whose case
    // differs gives -1 and leaves value untouched.
    EXPECT_EQ(ini.getValue("a", "k", value), 0);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(ini.getValue("a", "missing", value), -1);
    EXPECT_EQ(ini.getValue("nosuch", "k", value), -1);
    EXPECT_EQ(ini.getValue("A", "k", value), -1);
    EXPECT_EQ(value, "1");

    // Only the first k changes, and its "#keep me" comment stays because the new comment is empty.
    // A new key is appended with "#" put before its comment. Section "" is the default section,
    // and [b] is created on demand.
    EXPECT_EQ(ini.setValue("a", "k", "9", ""), 0);
    EXPECT_EQ(ini.setValue("a", "new", "x", "added"), 0);
    EXPECT_EQ(ini.setValue("", "top", "t", ""), 0);
    EXPECT_EQ(ini.setValue("b", "m", "y", ""), 0);

    // Every setValue wrote the whole store through to the loaded file.
    IniFile back;
    ASSERT_EQ(back.load(path), 0);
    EXPECT_EQ(back.toText(), "top=t\r\n[a]\r\n#keep me\r\nk=9\r\nk=2\r\n#added\r\nnew=x\r\n[b]\r\nm=y\r\n"
                             "######end##########");
}

TEST_F(IniFileTest, SetValueReportsSuccessEvenWhenTheSaveFails)
{
    const std::string path = WriteSettings("[a]\r\nk=1\r\n");
    IniFile ini;
    ASSERT_EQ(ini.load(path), 0);
    fs::remove(path);
    // The write-through now targets a directory, yet setValue still returns 0, and the directory
    // is left as it is.
    fs::create_directory(path); // the file name now names a directory
    EXPECT_EQ(ini.setValue("a", "k", "2", ""), 0);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(ini.save((m_dir / "no" / "such" / "dir.tqc").string()), -1);
}

TEST_F(IniFileTest, FailedSaveLeavesTheFileUntouched)
{
    const std::string path = WriteSettings("[a]\r\nk=1\r\n");
    const std::string before = ReadBytes(path);
    // With the file read-only, save must fail without touching the file or leaving a temporary
    // file. Root ignores the permissions, so the test is skipped there.
    fs::permissions(path, fs::perms::owner_read, fs::perm_options::replace);
    IniFile ini;
    ASSERT_EQ(ini.load(path), 0);
    if (ini.save(path) == 0) {
        GTEST_SKIP() << "running with rights that ignore file permissions";
    }
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(IniFileTest, WriteErrorLeavesTheFileUntouched)
{
    const std::string path = WriteSettings("[a]\r\nk=1\r\n");
    const std::string before = ReadBytes(path);
    IniFile big;
    ASSERT_EQ(big.loadText("[a]\r\nk=" + std::string(64 * 1024, 'x') + "\r\n"), 0);

    // A file size limit makes the write fail half-way, as a full disk would.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 4096;
    // SIGXFSZ is ignored so that going past the limit makes the write fail instead of killing the
    // test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    const int result = big.save(path);
    // The limit and the handler are restored before any assertion can return early.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1); // no temporary left
}

TEST_F(IniFileTest, NothingIsWrittenThroughAfterAFailedLoad)
{
    const std::string good = Scrambled("[SCHOOLNET]\r\nip=10.0.0.1\r\nport=5555\r\n");
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one stray byte appended", good + "x"},
        {"a section given twice", Scrambled("[a]\r\nk=1\r\n[a]\r\n")},
        {"a header without ]", Scrambled("[SCHOOLNET]\r\nip=1\r\n[XSKT\r\n")},
        {"too short", "zvd"},
    };
    for (const auto& c : cases) {
        const fs::path path = m_dir / "config.tqc";
        WriteBytes(path, c.bytes);
        IniFile ini;
        ini.setErrorStream(nullptr);
        EXPECT_EQ(ini.load(path.string()), -1) << c.name;
        // After a failed load, setValue still returns 0 but writes nothing, so the file keeps its
        // exact bytes.
        EXPECT_EQ(ini.setValue("XSKTCONFIG", "kscommit", "0", ""), 0) << c.name;
        EXPECT_EQ(ReadBytes(path), c.bytes) << c.name;
    }
    // A missing file is not created either.
    IniFile missing;
    EXPECT_EQ(missing.load((m_dir / "none.tqc").string()), -1);
    missing.setValue("XSKTCONFIG", "kscommit", "0", "");
    EXPECT_FALSE(fs::exists(m_dir / "none.tqc"));
}

TEST_F(IniFileTest, WritesGoToTheFileLoadedWhateverTheWorkingDirectoryBecomes)
{
    const fs::path previous = fs::current_path();
    fs::create_directories(m_dir / "launch/zconfig");
    fs::create_directories(m_dir / "Vantorix/zconfig");
    WriteBytes(m_dir / "launch/zconfig/config.tqc", Scrambled("[XSKTCONFIG]\r\nkscommit=1\r\nkszkzh=7\r\n"));
    fs::current_path(m_dir / "launch");
    IniFile ini;
    const int loaded = ini.load("./zconfig/config.tqc");
    // The working directory changes between load and setValue. fileName() still reports the
    // relative name as given, yet the write lands in launch and nothing appears under Vantorix.
    fs::current_path("../Vantorix");
    ini.setValue("XSKTCONFIG", "kscommit", "0", "");
    // The directory is restored before the assertions, so a failure cannot leave it changed.
    fs::current_path(previous);
    ASSERT_EQ(loaded, 0);
    EXPECT_EQ(ini.fileName(), "./zconfig/config.tqc");
    EXPECT_FALSE(fs::exists(m_dir / "Vantorix/zconfig/config.tqc"));
    IniFile back;
    ASSERT_EQ(back.load((m_dir / "launch/zconfig/config.tqc").string()), 0);
    EXPECT_EQ(back.toText(), "[XSKTCONFIG]\r\nkscommit=0\r\nkszkzh=7\r\n######end##########");
}

TEST_F(IniFileTest, SaveWritesInPlaceWhenNoTemporaryFileCanBeMade)
{
    // A name at the length limit leaves no room for the temporary name beside it.
    const std::string name = std::string(250, 'c') + ".tqc";
    const std::string path = WriteSettings("[a]\r\nk=1\r\n", name);
    IniFile ini;
    ASSERT_EQ(ini.load(path), 0);
    ini.setValue("a", "k", "2", "");
    EXPECT_EQ(ini.save(path), 0);
    IniFile back;
    ASSERT_EQ(back.load(path), 0);
    std::string value;
    EXPECT_EQ(back.getValue("a", "k", value), 0);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(IniFileTest, ReleaseEmptiesTheStore)
{
    IniFile ini;
    ASSERT_EQ(ini.load(WriteSettings("[a]\r\nk=1\r\n")), 0);
    ini.release();
    EXPECT_TRUE(ini.sections().empty());
    EXPECT_TRUE(ini.fileName().empty());
    // An empty store renders as just the end marker.
    EXPECT_EQ(ini.toText(), "######end##########");
}

// The technician's tool, run as the built program.
class SettingsToolTest : public IniFileTest
{
protected:
    struct Run
    {
        // Stays -1 when the program did not exit normally.
        int status = -1;
        std::string out;
        std::string err;
    };

    Run Tool(const std::string& arguments)
    {
        const fs::path out = m_dir / "stdout.txt";
        const fs::path err = m_dir / "stderr.txt";
        // The arguments are pasted into the shell command as they are, so callers quote paths with
        // Quoted(). stdout and stderr go to files in the test folder and are read back.
        const std::string command = std::string("'") + TALLYRO_BIN_DIR + "/tallyro-settings' " + arguments +
                                    " >'" + out.string() + "' 2>'" + err.string() + "'";
        Run run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        return run;
    }

    std::string Quoted(const std::string& name) const { return "'" + (m_dir / name).string() + "'"; }
};

TEST_F(SettingsToolTest, EncodeThenDecodeGivesTheNormalisedText)
{
    WriteBytes(m_dir / "plain.ini", "[net]\nport = 5555 # fixed\n\n[app]\nname=\xd6\xd0\n");
    // Encode normalises the text: [app] moves before [net] and " # fixed" moves above its item.
    // Decode prints this text with no trailing newline and writes nothing to stderr.
    const Run encode = Tool("encode " + Quoted("plain.ini") + " " + Quoted("config.tqc"));
    EXPECT_EQ(encode.status, 0) << encode.err;

    const Run decode = Tool("decode " + Quoted("config.tqc"));
    ASSERT_EQ(decode.status, 0) << decode.err;
    const std::string normalised =
        "[app]\r\nname=\xd6\xd0\r\n[net]\r\n# fixed\r\nport = 5555\r\n######end##########";
    EXPECT_EQ(decode.out, normalised);
    EXPECT_EQ(decode.err, "");

    const std::string file = ReadBytes(m_dir / "config.tqc");
    ASSERT_EQ(file.size(), normalised.size() + 5);
    const std::string trailer("zvdq\0", 5);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(static_cast<unsigned char>(file[normalised.size() + i]),
                  static_cast<unsigned char>(trailer[i]) ^ KeyByte());
    }
}

TEST_F(SettingsToolTest, EncodeTakesUtf8WithAByteOrderMark)
{
    // As Notepad saves it: the mark, then UTF-8 text.
    WriteBytes(m_dir / "bom.ini", "\xEF\xBB\xBF[SCHOOLNET]\r\nip=10.1.1.1\r\n[XSKTCONFIG]\r\n"
                                  "#\xE8\x80\x83\xE8\xAF\x95\r\nkscommit=1\r\n");
    const Run encode = Tool("encode " + Quoted("bom.ini") + " " + Quoted("config.tqc"));
    EXPECT_EQ(encode.status, 0) << encode.err;
    IniFile ini;
    ASSERT_EQ(ini.load((m_dir / "config.tqc").string()), 0);
    EXPECT_EQ(ini.toText(),
              "[SCHOOLNET]\r\nip=10.1.1.1\r\n[XSKTCONFIG]\r\n#\xBF\xBC\xCA\xD4\r\nkscommit=1\r\n"
              "######end##########");
}

TEST_F(SettingsToolTest, EncodeRefusesTextWithLinesItCannotRead)
{
    // A line without '=' and an item under "[]" are skipped lines, so encode exits non-zero. It
    // names the bad line, reports 2 skipped lines and creates no output file.
    WriteBytes(m_dir / "skips.ini", "[net]\nport=1\nip 10.1.1.1\n[]\nk=v\n");
    const Run encode = Tool("encode " + Quoted("skips.ini") + " " + Quoted("out.tqc"));
    EXPECT_NE(encode.status, 0);
    EXPECT_NE(encode.err.find("[ip 10.1.1.1]"), std::string::npos) << encode.err;
    EXPECT_NE(encode.err.find("2 line(s) skipped"), std::string::npos) << encode.err;
    EXPECT_FALSE(fs::exists(m_dir / "out.tqc"));
}

TEST_F(SettingsToolTest, GetAndSetOneValue)
{
    WriteSettings("[net]\r\n#server port\r\nport=5555\r\n");
    const std::string file = Quoted("config.tqc");
    // Setting an existing key keeps its comment. A new key is appended at the end of its section.
    EXPECT_EQ(Tool("set " + file + " net port 6000").status, 0);
    EXPECT_EQ(Tool("set " + file + " net ip 10.1.1.1").status, 0);
    const Run get = Tool("get " + file + " net port");
    EXPECT_EQ(get.status, 0);
    // get prints the value followed by one newline.
    EXPECT_EQ(get.out, "6000\n");

    IniFile ini;
    ASSERT_EQ(ini.load((m_dir / "config.tqc").string()), 0);
    EXPECT_EQ(ini.toText(), "[net]\r\n#server port\r\nport=6000\r\nip=10.1.1.1\r\n######end##########");
}

TEST_F(SettingsToolTest, FailuresExitNonZeroWithOneLine)
{
    WriteSettings("[a]\r\nk=v\r\n");
    std::string damaged = Scrambled("[a]\r\nk=v\r\n");
    // This flips a bit in the first trailer byte.
    damaged[damaged.size() - 5] ^= 1;
    WriteBytes(m_dir / "damaged.tqc", damaged);
    WriteSettings("[a]\r\nk=v\r\n[a]\r\n", "twice.tqc");
    WriteBytes(m_dir / "open.ini", "[a\r\n");
    // Every case must exit non-zero, print nothing on stdout and print exactly one line on stderr.
    // A ';' in a value or an '=' in a key is refused, since load would read them back differently.
    const std::string cases[] = {
        "decode " + Quoted("damaged.tqc"),
        "get " + Quoted("damaged.tqc") + " a k",
        "decode " + Quoted("missing.tqc"),
        "get " + Quoted("twice.tqc") + " a k",
        "get " + Quoted("config.tqc") + " a nosuchkey",
        "set " + Quoted("config.tqc") + " a k 'x;y'",
        "set " + Quoted("config.tqc") + " a 'k=' y",
        "encode " + Quoted("open.ini") + " " + Quoted("out.tqc"),
        "encode " + Quoted("missing.ini") + " " + Quoted("out.tqc"),
        "frobnicate",
    };
    const std::string before = ReadBytes(m_dir / "config.tqc");
    for (const std::string& arguments : cases) {
        const Run run = Tool(arguments);
        EXPECT_NE(run.status, 0) << arguments;
        EXPECT_EQ(run.out, "") << arguments;
        ASSERT_FALSE(run.err.empty()) << arguments;
        // The only newline is the last character, which means exactly one line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << arguments << ": " << run.err;
    }
    // None of the failures may touch config.tqc or create out.tqc.
    EXPECT_EQ(ReadBytes(m_dir / "config.tqc"), before);
    EXPECT_FALSE(fs::exists(m_dir / "out.tqc"));
    EXPECT_EQ(Tool("--help").status, 0);
}

} // namespace
