// The vocabulary, the JSON reads and the compact writer, and the pack framing.
#include "core/DecimalText.h"
#include "link/JsonIo.h"
#include "link/PackFrame.h"
#include "link/Vocabulary.h"

#include <gtest/gtest.h>

#include <climits>

using namespace tallyro;

namespace {

// A parse failure is recorded without stopping the test, so the root comes back empty and the
// checks that follow fail on their own.
Json::Value Parse(const std::string& text)
{
    Json::Value root;
    EXPECT_TRUE(ParseJson(text.data(), text.size(), root)) << text;
    return root;
}

} // namespace

TEST(Vocabulary, NamesAndIds)
{
    // Ids map to fixed names. Id 38 is past the last command and yields an empty string.
    EXPECT_STREQ(CommandName(0), "KDHEART");
    EXPECT_STREQ(CommandName(1), "XSHEART");
    EXPECT_STREQ(CommandName(28), "KDEXPLAIN");
    EXPECT_STREQ(CommandName(37), "RUNERROR");
    EXPECT_STREQ(CommandName(38), "");
    // The "result" name sits in the name table at kResultSlot, yet FindCommandId rejects it below,
    // so it is not looked up as a command.
    EXPECT_STREQ(kCommandNames[kResultSlot], "result");
    for (int32_t id = 0; id < kCommandCount; ++id) {
        EXPECT_EQ(FindCommandId(CommandName(id)), id);
    }
    // Matching is exact: case, a trailing space and a prefix of a name are all rejected.
    for (const char* unknown : {"", "xsheart", "XSHEART ", "result", "cmd", "XSHEAR"}) {
        EXPECT_EQ(FindCommandId(unknown), -1) << unknown;
    }
    // The 9 bytes hold "XSHEART", a NUL and "x". The lookup must use the whole length, not stop at
    // the NUL.
    EXPECT_EQ(FindCommandId(std::string("XSHEART\0x", 9)), -1);
}

TEST(JsonIo, CompactWriterSortsMembersAndKeepsAnsiBytes)
{
    // Members come out sorted by name, with no spaces and a closing newline. 1 brace + 17 for cmd
    // + 1 comma + 15 for id + 1 comma + 8 for type + 1 brace + 1 newline gives 44 bytes.
    Json::Value submit(Json::objectValue);
    submit["cmd"] = "XSSUBMIT";
    submit["id"] = "65246291";
    submit["type"] = 4;
    std::string text = WriteCompact(submit);
    EXPECT_EQ(text, "{\"cmd\":\"XSSUBMIT\",\"id\":\"65246291\",\"type\":4}\n");
    EXPECT_EQ(text.size(), 44u);

    // The members are inserted as cmd, user, time and written as cmd, time, user.
    Json::Value heart(Json::objectValue);
    heart["cmd"] = "XSHEART";
    heart["user"] = "65246291";
    heart["time"] = "2016/05/04 09:03:07";
    EXPECT_EQ(WriteCompact(heart),
              "{\"cmd\":\"XSHEART\",\"time\":\"2016/05/04 09:03:07\",\"user\":\"65246291\"}\n");

    // GBK for "张三", and a lone lead byte that is no UTF-8 at all.
    const std::string gbk = "\xd5\xc5\xc8\xfd\x81";
    // Bytes that are not valid UTF-8 pass through unescaped and unchanged.
    Json::Value named(Json::objectValue);
    named["id"] = gbk;
    EXPECT_EQ(WriteCompact(named), "{\"id\":\"" + gbk + "\"}\n");
}

TEST(JsonIo, ReadsByType)
{
    // One object holds a member of every JSON type, so each reader's type rules can be checked
    // against all of them.
    Json::Value root = Parse(R"({"s":"x","n":7,"neg":-3,"r":3.9,"big":3000000000,"t":true,"f":false,
                                 "z":null,"a":[1],"o":{"k":"v"},"e":""})");
    EXPECT_EQ(ReadString(root, "s"), "x");
    EXPECT_EQ(ReadString(root, "e"), "");
    // ReadString accepts only strings, the empty string included. Any other type, or a missing
    // member, throws JsonReadError.
    for (const char* bad : {"n", "z", "a", "o", "t", "missing"}) {
        EXPECT_THROW(ReadString(root, bad), JsonReadError) << bad;
    }
    // ReadInt truncates reals (3.9 gives 3), maps true and false to 1 and 0, and gives 0 for null
    // or a missing member. A number too large for int32_t (3000000000) throws, as do strings,
    // arrays and objects.
    EXPECT_EQ(ReadInt(root, "n"), 7);
    EXPECT_EQ(ReadInt(root, "neg"), -3);
    EXPECT_EQ(ReadInt(root, "r"), 3);
    EXPECT_EQ(ReadInt(root, "t"), 1);
    EXPECT_EQ(ReadInt(root, "f"), 0);
    EXPECT_EQ(ReadInt(root, "z"), 0);
    EXPECT_EQ(ReadInt(root, "missing"), 0);
    for (const char* bad : {"big", "s", "a", "o"}) {
        EXPECT_THROW(ReadInt(root, bad), JsonReadError) << bad;
    }
    // ReadBool is true for any nonzero number (7, 3.9) and false for null or a missing member.
    // Strings, arrays and objects throw.
    EXPECT_TRUE(ReadBool(root, "t"));
    EXPECT_FALSE(ReadBool(root, "f"));
    EXPECT_TRUE(ReadBool(root, "n"));
    EXPECT_TRUE(ReadBool(root, "r"));
    EXPECT_FALSE(ReadBool(root, "z"));
    EXPECT_FALSE(ReadBool(root, "missing"));
    for (const char* bad : {"s", "a", "o"}) {
        EXPECT_THROW(ReadBool(root, bad), JsonReadError) << bad;
    }
    // Members of a value that is not an object.
    EXPECT_THROW(Member(root["a"], "x"), JsonReadError);
    // Reading a string member of a non-object throws. Reading an int member of a null value gives
    // 0, as a missing member does.
    EXPECT_THROW(ReadString(root["s"], "x"), JsonReadError);
    EXPECT_EQ(ReadInt(root["z"], "x"), 0);
}

TEST(DecimalText, LeadingDecimal)
{
    struct Case
    {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0},
                 {"0", 0},
                 {"12", 12},
                 {"  7x", 7},
                 {"+5", 5},
                 {"-9", -9},
                 {"x1", 0},
                 {"- 1", 0},
                 {"2147483647", INT_MAX},
                 {"99999999999", INT_MAX},
                 {"-99999999999", INT_MIN},
                 {"\t\n3", 3},
                 {"1.5", 1}};
    // LeadingDecimal skips leading whitespace and takes one sign only when a digit follows it. It
    // stops at the first non-digit ("1.5" gives 1), gives 0 when there are no digits, and
    // saturates at INT_MAX or INT_MIN.
    for (const auto& c : cases) {
        EXPECT_EQ(tallyro::LeadingDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(JsonIo, ParserAcceptsCommentsAndRejectsNonJson)
{
    Json::Value root;
    std::string commented = "// reply\n{\"cmd\":\"XSHEART\", /* ok */ \"result\":\"1\"}";
    ASSERT_TRUE(ParseJson(commented.data(), commented.size(), root));
    EXPECT_EQ(root["result"].asString(), "1");
    // Empty input, a bare word, an unclosed object, a member without a value and a lone 0xFF byte
    // all fail.
    for (std::string bad : {"", "x", "{", "{\"a\":}", "\xff"}) {
        EXPECT_FALSE(ParseJson(bad.data(), bad.size(), root)) << bad;
    }
    // Nesting 100000 levels deep must make the parse return false.
    std::string deep(100000, '[');
    EXPECT_FALSE(ParseJson(deep.data(), deep.size(), root));
    // Null data with a nonzero size returns false.
    EXPECT_FALSE(ParseJson(nullptr, 5, root));
}

TEST(PackFrame, HeaderIsLittleEndianLength)
{
    // Each pack is a 4-byte little-endian length followed by the body, so a length of 3 gives 03
    // 00 00 00.
    std::string pack = EncodePack("abc", 3);
    EXPECT_EQ(pack, std::string("\x03\x00\x00\x00"
                                "abc",
                                7));
    // 0x40000 is the largest body length that the header-limit test below leaves accepted.
    std::string big(0x40000, 'x');
    pack = EncodePack(big.data(), big.size());
    EXPECT_EQ(pack.substr(0, 4), std::string("\x00\x00\x04\x00", 4));
}

TEST(PackFrame, DeframerJoinsAndSplitsPacksAtAnyBoundary)
{
    std::string stream = EncodePack("one", 3) + EncodePack("{\"cmd\":\"QK\"}", 12) + EncodePack("3", 1);
    // Chunk sizes run from 1 byte up to the whole stream. Headers and bodies split at every
    // offset, and several packs arrive in a single Feed.
    for (size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        PackDeframer deframer;
        std::vector<std::string> packs;
        for (size_t pos = 0; pos < stream.size(); pos += chunk) {
            size_t n = std::min(chunk, stream.size() - pos);
            // The callback returns true to let the deframer go on to the next pack.
            auto result = deframer.Feed(reinterpret_cast<const uint8_t*>(stream.data() + pos), n,
                                        [&](const uint8_t* body, size_t size) {
                                            packs.emplace_back(reinterpret_cast<const char*>(body), size);
                                            return true;
                                        });
            ASSERT_EQ(result, PackDeframer::Result::Ok);
        }
        EXPECT_EQ(packs, (std::vector<std::string>{"one", "{\"cmd\":\"QK\"}", "3"})) << "chunk " << chunk;
        // Once the whole stream is fed, no partial pack may remain pending.
        EXPECT_FALSE(deframer.InsidePack());
    }
}

TEST(PackFrame, HeadersOutsideTheLimits)
{
    // Feeds one buffer to a fresh deframer, returns its result and can report how many packs were
    // delivered.
    auto feed = [](const std::string& bytes, size_t* packs = nullptr) {
        PackDeframer deframer;
        size_t count = 0;
        auto result = deframer.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    [&](const uint8_t*, size_t) {
                                        ++count;
                                        return true;
                                    });
        if (packs) {
            *packs = count;
        }
        return result;
    };
    // A zero-length pack is a protocol error, and so are lengths above 0x40000.
    EXPECT_EQ(feed(std::string("\x00\x00\x00\x00", 4)), PackDeframer::Result::ProtocolError);
    EXPECT_EQ(feed(std::string("\x01\x00\x04\x00", 4)), PackDeframer::Result::ProtocolError); // 0x40001
    EXPECT_EQ(feed(std::string("\xff\xff\x3f\x00", 4)), PackDeframer::Result::ProtocolError); // 0x3FFFFF
    // The flag bits are not checked.
    size_t packs = 0;
    EXPECT_EQ(feed(std::string("\x01\x00\xc0\xff"
                               "x",
                               5),
                   &packs),
              PackDeframer::Result::Ok);
    EXPECT_EQ(packs, 1u);
    // A cut pack leaves the deframer inside it.
    PackDeframer deframer;
    // 7 bytes are the 4 header bytes and 3 of the 6 body bytes. Feeding them is not an error, and
    // the deframer waits for the rest.
    std::string cut = EncodePack("abcdef", 6).substr(0, 7);
    deframer.Feed(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(),
                  [](const uint8_t*, size_t) { return true; });
    EXPECT_TRUE(deframer.InsidePack());
}
