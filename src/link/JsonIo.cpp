/*
 * Wraps jsoncpp for the exam-site messages: a reader and a writer, each built once per thread with
 * fixed settings, parse and write whole messages. Typed readers turn members into integers,
 * booleans and wide text. Every typed reader looks up its member through Member, so an absent
 * member, a null member and a null container all read the same way. The string-based readers also
 * go through StringBytes, which throws for anything but a string. Mismatches are thrown as
 * JsonReadError instead of being returned, so one catch can cover every read of a message.
 */
#include "link/JsonIo.h"

#include "core/DecimalText.h"
#include "core/Encoding.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

namespace tallyro {
namespace {

// Readers keep no state between documents; one per thread avoids building one per message.
Json::CharReader& ThreadReader()
{
    // Built on a thread's first parse and reused by that thread's later parses.
    thread_local std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        // The settings of the classic reader with comments allowed.
        builder["collectComments"] = false;
        builder["allowComments"] = true;
        builder["allowTrailingCommas"] = false;
        builder["strictRoot"] = false;
        builder["allowDroppedNullPlaceholders"] = false;
        builder["allowNumericKeys"] = false;
        builder["allowSingleQuotes"] = false;
        // Text after the first complete value is ignored rather than failing the parse.
        builder["failIfExtra"] = false;
        builder["rejectDupKeys"] = false;
        builder["allowSpecialFloats"] = false;
        builder["skipBom"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    return *reader;
}

Json::StreamWriter& ThreadWriter()
{
    thread_local std::unique_ptr<Json::StreamWriter> writer = [] {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["commentStyle"] = "None";
        builder["emitUTF8"] = true;
        return std::unique_ptr<Json::StreamWriter>(builder.newStreamWriter());
    }();
    return *writer;
}

} // namespace

bool ParseJson(const char* text, size_t length, Json::Value& root)
{
    // Cleared first, so a null text or a failed parse leaves no value from an earlier message in
    // root.
    root = Json::Value();
    if (text == nullptr) {
        return false;
    }
    try {
        // The error text is not requested; callers get only true or false.
        return ThreadReader().parse(text, text + length, &root, nullptr);
    } catch (const std::exception&) {
        // Nesting beyond the reader's depth limit.
        root = Json::Value();
        return false;
    }
}

std::string WriteCompact(const Json::Value& value)
{
    std::ostringstream out;
    ThreadWriter().write(value, &out);
    out << '\n';
    return out.str();
}

const Json::Value& Member(const Json::Value& object, const char* name)
{
    if (object.isObject()) {
        const Json::Value* found = object.find(name, name + std::strlen(name));
        return found ? *found : Json::Value::nullSingleton();
    }
    // A null container acts like an empty object, so chained lookups under a missing object stay
    // null until a typed reader decides what that means.
    if (object.isNull()) {
        return Json::Value::nullSingleton();
    }
    throw JsonReadError(std::string("member ") + name + " of a value that is not an object");
}

namespace {

// The bytes of a string member, without a copy; a read error for anything but a string.
std::pair<const char*, const char*> StringBytes(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    if (!value.isString()) {
        throw JsonReadError(std::string("member ") + name + " is not a string");
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    return {begin, end};
}

} // namespace

std::string ReadString(const Json::Value& object, const char* name)
{
    auto bytes = StringBytes(object, name);
    return std::string(bytes.first, bytes.second);
}

int32_t ReadInt(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    switch (value.type()) {
    case Json::nullValue:
        return 0;
    case Json::booleanValue:
        return value.asBool() ? 1 : 0;
    case Json::intValue:
    case Json::uintValue:
        // isInt rejects values outside the signed 32-bit range, so 3000000000 falls through to the
        // throw.
        if (value.isInt()) {
            return value.asInt();
        }
        break;
    case Json::realValue: {
        double d = value.asDouble();
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        if (d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX)) {
            return static_cast<int32_t>(d);
        }
        break;
    }
    default:
        break;
    }
    throw JsonReadError(std::string("member ") + name + " is not a 32-bit integer");
}

bool ReadBool(const Json::Value& object, const char* name)
{
    const Json::Value& value = Member(object, name);
    switch (value.type()) {
    case Json::nullValue:
        return false;
    case Json::booleanValue:
        return value.asBool();
    case Json::intValue:
        return value.asLargestInt() != 0;
    case Json::uintValue:
        return value.asLargestUInt() != 0;
    case Json::realValue:
        return value.asDouble() != 0.0;
    // Strings, arrays and objects land here, so the text "1" is not read as a boolean.
    default:
        throw JsonReadError(std::string("member ") + name + " is not a boolean");
    }
}

std::wstring ReadAnsi(const Json::Value& object, const char* name)
{
    auto bytes = StringBytes(object, name);
    return AnsiToWide(std::string(bytes.first, bytes.second));
}

std::wstring ReadUtf8(const Json::Value& object, const char* name)
{
    auto bytes = StringBytes(object, name);
    return Utf8ToWide(std::string(bytes.first, bytes.second));
}

std::wstring ReadAnsiTime(const Json::Value& object, const char* name, SystemTime& time)
{
    std::wstring text = ReadAnsi(object, name);
    // The text is returned whatever ParseDateTime makes of it.
    ParseDateTime(text, time);
    return text;
}

int32_t ReadTextInt(const Json::Value& object, const char* name)
{
    auto bytes = StringBytes(object, name);
    return LeadingDecimal(bytes.first, bytes.second);
}

int32_t ReadTextInt(const Json::Value& object, const char* name, int32_t emptyDefault)
{
    auto bytes = StringBytes(object, name);
    // An empty string gives emptyDefault, for example 4 for "" when 4 is passed; any non-empty
    // text goes to LeadingDecimal.
    return bytes.first == bytes.second ? emptyDefault : LeadingDecimal(bytes.first, bytes.second);
}

const Json::Value& ListItem(const Json::Value& object, int32_t index)
{
    char name[16];
    // 16 bytes hold any int32_t in decimal; the longest, -2147483648, takes 11 characters plus the
    // terminator.
    std::snprintf(name, sizeof(name), "%d", index);
    return Member(object, name);
}

} // namespace tallyro
