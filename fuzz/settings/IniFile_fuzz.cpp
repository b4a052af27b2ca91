// Any bytes, as plain INI text and as a scrambled file, through the settings loader.
#include "settings/IniFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The normalised text of a loaded store reads back unchanged, unless concatenated comments
// happen to spell the end marker.
void CheckRoundTrip(const inifile::IniFile& ini)
{
    const std::string text = ini.toText();
    const size_t body = text.size() - std::string("######end##########").size();
    if (text.find("##end##") < body) {
        return;
    }
    inifile::IniFile again;
    again.setErrorStream(nullptr);
    Check(again.loadText(text) == 0);
    Check(again.toText() == text);
}

void Load(const std::string& text)
{
    inifile::IniFile ini;
    ini.setErrorStream(nullptr);
    if (ini.loadText(text) != 0) {
        Check(!ini.lastError().empty());
        return;
    }
    CheckRoundTrip(ini);
    std::string value;
    ini.setValue("fuzz", "key", "value", "note");
    Check(ini.getValue("fuzz", "key", value) == 0 && value == "value");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Load(bytes);

    std::string payload;
    if (inifile::UnscrambleBuffer(bytes.data(), bytes.size(), payload)) {
        Load(payload);
    }
    std::string scrambled;
    Check(inifile::ScrambleBuffer(bytes.data(), bytes.size(), scrambled));
    Check(inifile::UnscrambleBuffer(scrambled.data(), scrambled.size(), payload) && payload == bytes);
    return 0;
}
