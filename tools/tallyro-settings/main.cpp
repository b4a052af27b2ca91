// tallyro-settings: a site technician's view into the scrambled settings file.
#include "core/Encoding.h"
#include "settings/IniFile.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Lets a site technician read and change the scrambled settings file from the command line. main
// picks decode, encode, get or set by the first argument and the exact argument count. decode only
// unscrambles the file. get and set go through LoadSettings, which unscrambles the file and parses
// it into an IniFile. encode and set write through IniFile::save, so whatever they write comes out
// normalised. Every failure prints one prefixed line on stderr and maps to exit status 1, and
// wrong usage maps to 2.
const char kUsage[] =
    "Usage: tallyro-settings COMMAND ARGUMENTS\n"
    "Reads and writes the scrambled settings file of the examinee client (zconfig/config.tqc).\n"
    "\n"
    "  decode FILE                     print the INI text held in FILE\n"
    "  encode INI_TEXT_FILE OUT_FILE   write the plain INI text scrambled to OUT_FILE, normalised\n"
    "                                  (sections in byte order, comments above their items);\n"
    "                                  text after a UTF-8 byte-order mark is taken as UTF-8;\n"
    "                                  nothing is written when a line cannot be read\n"
    "  get FILE SECTION KEY            print the value of KEY in SECTION\n"
    "  set FILE SECTION KEY VALUE      set one value (adding it when missing) and rewrite FILE,\n"
    "                                  normalised as encode writes it\n"
    "  --help                          show this text\n"
    "\n"
    "SECTION \"\" means the keys before the first section header. Texts are passed on byte for\n"
    "byte; the settings files on the sites hold GBK text.\n"
    "Exit status: 0 success, 1 failure, 2 wrong usage.\n";

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Returns kFailure so callers can write "return Fail(...)". LoadSettings ignores the value and
// returns false itself.
int Fail(const std::string& what)
{
    std::cerr << "tallyro-settings: " << what << "\n";
    return kFailure;
}

// Parse messages of the store are ANSI bytes; the console shows UTF-8.
std::string ForConsole(const std::string& ansi)
{
    return tallyro::AnsiToUtf8(ansi);
}

// Warnings are printed but do not stop a load here. Only Encode treats them as fatal.
void PrintWarnings(const std::string& file, const inifile::IniFile& ini)
{
    for (const std::string& warning : ini.warnings()) {
        std::cerr << "tallyro-settings: " << file << ": warning: " << ForConsole(warning) << "\n";
    }
}

// Reads the scrambled file into the store; on failure prints the one line and gives false.
bool LoadSettings(const std::string& file, inifile::IniFile& ini)
{
    std::string text;
    std::string error;
    if (!inifile::ReadScrambledFile(file, text, error)) {
        Fail(file + ": " + error);
        return false;
    }
    // Parse failures are reported below from lastError in this tool's one-line format.
    ini.setErrorStream(nullptr);
    if (ini.loadText(text) != 0) {
        Fail(file + ": malformed settings text: " + ForConsole(ini.lastError()));
        return false;
    }
    PrintWarnings(file, ini);
    return true;
}

// Text the parser would read back differently is refused rather than written.
std::string CheckStorable(const std::string& section, const std::string& key, const std::string& value)
{
    // The same comment and line-break test is applied to all three texts. For example, the value
    // "a;b" is refused.
    for (const std::string* part : {&section, &key, &value}) {
        if (part->find_first_of("\r\n") != std::string::npos) {
            return "line breaks cannot be stored";
        }
        if (part->find_first_of("#;") != std::string::npos) {
            return "'#' and ';' cannot be stored: they start a comment";
        }
    }
    if (section.find(']') != std::string::npos) {
        return "a section name cannot hold ']'";
    }
    if (key.find('=') != std::string::npos) {
        return "a key cannot hold '='";
    }
    const char* space = " \t\v\f";
    // A key beginning with '[' would be read as a section header line.
    if (!key.empty() && (key[0] == '[' || std::string(space).find(key[0]) != std::string::npos)) {
        return "a key cannot start with '[' or white space";
    }
    if (!value.empty() && std::string(space).find(value.back()) != std::string::npos) {
        return "a value cannot end with white space";
    }
    // An empty result means the three texts can be stored. Set relies on this emptiness test.
    return std::string();
}

int Decode(const std::string& file)
{
    std::string text;
    std::string error;
    if (!inifile::ReadScrambledFile(file, text, error)) {
        return Fail(file + ": " + error);
    }
    // The unscrambled bytes are written unchanged and unparsed, so even text that loadText would
    // reject can be inspected.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The flush result catches write errors, such as a closed pipe, since SIGPIPE is ignored.
    return std::fflush(stdout) == 0 ? 0 : kFailure;
}

int Encode(const std::string& input, const std::string& output)
{
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        return Fail(input + ": cannot open file");
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only a real read error is checked for, because reaching the end of the file is the normal
    // way the read stops.
    if (in.bad()) {
        return Fail(input + ": cannot read file");
    }
    // Editors such as Notepad mark UTF-8 text with a byte-order mark; the file holds ANSI.
    const std::string bom = "\xEF\xBB\xBF";
    if (text.compare(0, bom.size(), bom) == 0) {
        const std::string utf8 = text.substr(bom.size());
        text = tallyro::Utf8ToAnsi(utf8);
        // An empty conversion of non-empty text is taken as invalid UTF-8. A file holding only the
        // mark converts to empty text and goes on.
        if (text.empty() && !utf8.empty()) {
            return Fail(input + ": marked as UTF-8 but is not UTF-8 text");
        }
    }
    inifile::IniFile ini;
    ini.setErrorStream(nullptr);
    if (ini.loadText(text) != 0) {
        return Fail(input + ": malformed settings text: " + ForConsole(ini.lastError()));
    }
    // A skipped line would be lost from the settings without a trace: nothing is written.
    if (!ini.warnings().empty()) {
        PrintWarnings(input, ini);
        return Fail(input + ": " + std::to_string(ini.warnings().size()) +
                    " line(s) skipped (see above); nothing written");
    }
    if (ini.save(output) != 0) {
        return Fail(output + ": cannot write file");
    }
    return 0;
}

int Get(const std::string& file, const std::string& section, const std::string& key)
{
    inifile::IniFile ini;
    if (!LoadSettings(file, ini)) {
        return kFailure;
    }
    std::string value;
    if (ini.getValue(section, key, value) != 0) {
        return Fail(file + ": no key \"" + key + "\" in section [" + section + "]");
    }
    // The value is printed as its stored bytes, with no ANSI-to-UTF-8 conversion, unlike the
    // warnings.
    std::cout << value << "\n";
    return 0;
}

int Set(const std::string& file, const std::string& section, const std::string& key, const std::string& value)
{
    // The check runs before the file is even read, so refused text never leads to a rewrite.
    const std::string refused = CheckStorable(section, key, value);
    if (!refused.empty()) {
        return Fail(refused);
    }
    inifile::IniFile ini;
    if (!LoadSettings(file, ini)) {
        return kFailure;
    }
    // The store was filled from text, so setValue only changes it; the save is checked here.
    ini.setValue(section, key, value, std::string());
    // The file is rewritten in place, so every other section is also stored in normalised form.
    if (ini.save(file) != 0) {
        return Fail(file + ": cannot write file");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader of the output that went away (| head) must not kill the tool mid-work.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is given only when it is the sole argument; "decode --help" ends as a usage error.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    const std::string command = args.empty() ? std::string() : args[0];
    // Each command needs its exact count. For example, "get FILE SECTION" has three arguments,
    // matches nothing and exits with 2.
    if (command == "decode" && args.size() == 2) {
        return Decode(args[1]);
    }
    if (command == "encode" && args.size() == 3) {
        return Encode(args[1], args[2]);
    }
    if (command == "get" && args.size() == 4) {
        return Get(args[1], args[2], args[3]);
    }
    if (command == "set" && args.size() == 5) {
        return Set(args[1], args[2], args[3], args[4]);
    }
    std::cerr << "tallyro-settings: wrong arguments; see tallyro-settings --help\n";
    return kUsageError;
}
