// Reading and writing the JSON messages of the exam-site protocol. Reads are strict about
// types in the way the protocol fixes them and raise JsonReadError on a mismatch; the
// caller that handles one message catches it.
#pragma once

#include "core/SysTime.h"

#include <json/json.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tallyro {

class JsonReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parses `length` bytes as one JSON value, comments allowed. False when the text is not JSON.
bool ParseJson(const char* text, size_t length, Json::Value& root);

// Compact form: no blanks, members sorted by name, one line feed at the end. Bytes of
// strings pass through unchanged (the wire carries ANSI text, not UTF-8).
std::string WriteCompact(const Json::Value& value);

// A member of an object; a null value reads as absent. Anything else is a read error.
const Json::Value& Member(const Json::Value& object, const char* name);
// The member as a JSON string; absent, null or any other type is a read error.
std::string ReadString(const Json::Value& object, const char* name);
// A number within the 32-bit signed range, a boolean (1/0) or null/absent (0).
int32_t ReadInt(const Json::Value& object, const char* name);
// A boolean, a number (non-zero is true) or null/absent (false).
bool ReadBool(const Json::Value& object, const char* name);

// The conversions that the analyzers apply to string members.
std::wstring ReadAnsi(const Json::Value& object, const char* name);
std::wstring ReadUtf8(const Json::Value& object, const char* name);
std::wstring ReadAnsiTime(const Json::Value& object, const char* name, SystemTime& time);
int32_t ReadTextInt(const Json::Value& object, const char* name);
int32_t ReadTextInt(const Json::Value& object, const char* name, int32_t emptyDefault);

// Item `index` of a list: the member named by the index in decimal ("0", "1", ...).
const Json::Value& ListItem(const Json::Value& object, int32_t index);

} // namespace tallyro
