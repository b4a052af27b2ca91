// brimwell-call [--url URL] OPERATION [ARG...]: calls one operation of the question-bank library
// and prints its status, client error, HTTP status and result.
#include "Brimwell.h"
#include "Utf.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::u16string>;

// One row of the command table: the name matched against the first argument, the usage text for
// help and errors, the argument count checked in main, and an adapter that calls the library
// method.
struct Operation
{
    const char* name;
    const char* usage;
    std::size_t count; // number of arguments; kRecord for the question-saving operations
    // All adapters share one signature so that a single table holds them; only the question-saving
    // rows use the record.
    std::function<HRESULT(IBrimwellDll&, BSTR*, const Args&, const BankQuestionRecord&)> call;
};

// The largest size_t marks record operations; no plain count reaches it, so main can tell the two
// argument forms apart.
constexpr std::size_t kRecord = static_cast<std::size_t>(-1);

// Parses a whole decimal int from UTF-16 text. Each char16_t is cut to a char, so the loop then
// rejects any text with a character of 0x80 or above. Empty text, trailing characters, ERANGE and
// values outside int all clear ok, and a failure returns 0. For example, "7" gives 7 with ok true,
// while "7 " gives 0 with ok false.
int ToInt(const std::u16string& text, bool& ok)
{
    std::string ascii(text.begin(), text.end());
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(ascii.c_str(), &end, 10);
    ok = !ascii.empty() && end != nullptr && *end == '\0' && errno == 0 && value >= INT_MIN &&
         value <= INT_MAX;
    for (const char16_t c : text)
        ok = ok && c < 0x80;
    return ok ? static_cast<int>(value) : 0;
}

using Call = std::function<HRESULT(IBrimwellDll&, BSTR*, const Args&, const BankQuestionRecord&)>;

// Turns a member-function pointer into the table's call signature: One passes the first argument,
// Two the first two, Record the first plus the parsed record. None checks the list's size, so main
// verifies the count before any call.
Call One(HRESULT (IBrimwellDll::*method)(BSTR*, std::u16string))
{
    return [method](IBrimwellDll& s, BSTR* out, const Args& a, const BankQuestionRecord&) {
        return (s.*method)(out, a[0]);
    };
}

Call Two(HRESULT (IBrimwellDll::*method)(BSTR*, std::u16string, std::u16string))
{
    return [method](IBrimwellDll& s, BSTR* out, const Args& a, const BankQuestionRecord&) {
        return (s.*method)(out, a[0], a[1]);
    };
}

Call Record(HRESULT (IBrimwellDll::*method)(BSTR*, std::u16string, const BankQuestionRecord*))
{
    return [method](IBrimwellDll& s, BSTR* out, const Args& a, const BankQuestionRecord& r) {
        return (s.*method)(out, a[0], &r);
    };
}

// Built once on first use and returned by reference, so the pointer main keeps into it stays
// valid.
const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = {
        {"GetChapterList", "kmdm", 1, One(&IBrimwellDll::GetChapterList)},
        {"GetKeypointList", "kmdm", 1, One(&IBrimwellDll::GetKeypointList)},
        {"GetTKDMByType", "dmtype", 1, One(&IBrimwellDll::GetTKDMByType)},
        {"InsAndUpdTksinglechoice", "type NAME=VALUE...", kRecord,
         Record(&IBrimwellDll::InsAndUpdTksinglechoice)},
        {"InsAndUpdTkjudgment", "type NAME=VALUE...", kRecord, Record(&IBrimwellDll::InsAndUpdTkjudgment)},
        {"InsAndUpdTkfillin", "type NAME=VALUE...", kRecord, Record(&IBrimwellDll::InsAndUpdTkfillin)},
        {"InsAndUpdTkoperation", "type NAME=VALUE...", kRecord, Record(&IBrimwellDll::InsAndUpdTkoperation)},
        {"GetTksByType", "jsonstr", 1, One(&IBrimwellDll::GetTksByType)},
        {"GetTksByTypeAlt", "jsonstr", 1, One(&IBrimwellDll::GetTksByTypeAlt)},
        {"DelTk", "type questionnum", 2, Two(&IBrimwellDll::DelTk)},
        {"BatchDelTk", "jsonstr", 1, One(&IBrimwellDll::BatchDelTk)},
        {"Login", "loginname pwd usertype(int)", 3,
         [](IBrimwellDll& s, BSTR* out, const Args& a, const BankQuestionRecord&) {
             // ok is not read here because main has already checked that this argument parses.
             bool ok = false;
             return s.Login(out, a[0], a[1], ToInt(a[2], ok));
         }},
        {"GetTkNumInfo", "", 0,
         [](IBrimwellDll& s, BSTR* out, const Args&, const BankQuestionRecord&) {
             return s.GetTkNumInfo(out);
         }},
        {"CombinePaper", "json", 1, One(&IBrimwellDll::CombinePaper)},
        {"ManualCbinePaper", "json", 1, One(&IBrimwellDll::ManualCbinePaper)},
        {"ReservedCall", "first second", 2, Two(&IBrimwellDll::ReservedCall)},
        {"GetZjInfo", "pageindex(int) pagesize(int) zjtime zjtype zjname createuser", 6,
         [](IBrimwellDll& s, BSTR* out, const Args& a, const BankQuestionRecord&) {
             // Both ToInt results were already checked in main, so reusing one ok flag loses
             // nothing.
             bool ok = false;
             return s.GetZjInfo(out, ToInt(a[0], ok), ToInt(a[1], ok), a[2], a[3], a[4], a[5]);
         }},
        {"GetTestInfo", "zjid", 1, One(&IBrimwellDll::GetTestInfo)},
        {"GetExTestDetailInfo", "testnum", 1, One(&IBrimwellDll::GetExTestDetailInfo)},
        {"DelZjInfoByZjid", "zjid", 1, One(&IBrimwellDll::DelZjInfoByZjid)},
        {"DelTestInfoByTestNum", "testnum", 1, One(&IBrimwellDll::DelTestInfoByTestNum)},
        {"GetCbProgress", "zjid", 1, One(&IBrimwellDll::GetCbProgress)},
        {"AddKdAnserPkInfo", "kddm filename", 2, Two(&IBrimwellDll::AddKdAnserPkInfo)},
        {"UptKdDownLoadFlags", "kddm", 1, One(&IBrimwellDll::UptKdDownLoadFlags)},
    };
    return ops;
}

void PrintHelp(std::FILE* to)
{
    std::fprintf(to, "usage: brimwell-call [--url URL] OPERATION [ARG...]\n"
                     "Calls one question-bank operation and prints its status, client error,\n"
                     "HTTP status and result. Arguments are UTF-8; the exit code is 0 only on success.\n"
                     "The question-saving operations take the type and then record fields as NAME=VALUE:\n"
                     "  kmdm question questionNum cognitiveLevel hardLevel keyPoints createPerson\n"
                     "  item1 item2 item3 item4 item5 item6 answerNum(int)\n"
                     "operations:\n");
    for (const Operation& op : Operations())
        std::fprintf(to, "  %s %s\n", op.name, op.usage);
}

// Exit code 2 marks a usage error, apart from 1 for a failed call or a missing interface object.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "brimwell-call: %s (see --help)\n", message.c_str());
    return 2;
}

// Copies value into the named text field through the member-pointer table, or parses answerNum as
// an int. An unknown name, or an answerNum that ToInt rejects, returns false and leaves the record
// unchanged.
bool SetField(BankQuestionRecord& r, const std::string& name, const std::u16string& value)
{
    std::u16string BankQuestionRecord::*const* field = nullptr;
    static const std::pair<const char*, std::u16string BankQuestionRecord::*> fields[] = {
        {"reserved0", &BankQuestionRecord::reserved0},
        {"kmdm", &BankQuestionRecord::kmdm},
        {"reserved2", &BankQuestionRecord::reserved2},
        {"question", &BankQuestionRecord::question},
        {"questionNum", &BankQuestionRecord::questionNum},
        {"cognitiveLevel", &BankQuestionRecord::cognitiveLevel},
        {"hardLevel", &BankQuestionRecord::hardLevel},
        {"keyPoints", &BankQuestionRecord::keyPoints},
        {"reserved8", &BankQuestionRecord::reserved8},
        {"createPerson", &BankQuestionRecord::createPerson},
        {"reserved10", &BankQuestionRecord::reserved10},
        {"item1", &BankQuestionRecord::item1},
        {"item2", &BankQuestionRecord::item2},
        {"item3", &BankQuestionRecord::item3},
        {"item4", &BankQuestionRecord::item4},
        {"item5", &BankQuestionRecord::item5},
        {"item6", &BankQuestionRecord::item6},
    };
    // Names in the table are distinct, so at most one entry matches.
    for (const auto& entry : fields) {
        if (name == entry.first)
            field = &entry.second;
    }
    if (field != nullptr) {
        r.** field = value;
        return true;
    }
    if (name == "answerNum") {
        bool ok = false;
        r.answerNum = ToInt(value, ok);
        return ok;
    }
    return false;
}

// Ties CreateWBInterface and DestroyWBInterface to the lifetime of main's service object. object
// starts as nullptr, which main treats as a failed creation.
struct Interface
{
    Interface() { CreateWBInterface(&object); }
    ~Interface() { DestroyWBInterface(&object); }
    IBrimwellDll* object = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    // A reader of the output that went away (| head) must not kill the tool mid-work.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    // --help and --url are recognised only as the first argument. --url consumes its value and is
    // removed before the operation name is read.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        PrintHelp(stdout);
        return 0;
    }
    std::string url;
    if (!args.empty() && args[0] == "--url") {
        if (args.size() < 2)
            return UsageError("--url needs an address");
        url = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty())
        return UsageError("no operation given");

    const Operation* op = nullptr;
    for (const Operation& candidate : Operations()) {
        if (args[0] == candidate.name)
            op = &candidate;
    }
    if (op == nullptr)
        return UsageError("unknown operation " + args[0]);

    // The arguments after the operation name are converted to UTF-16 in order, so values[i]
    // matches args[i + 1].
    Args values;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::u16string text;
        if (!tallyro::Utf8ToUtf16(args[i], text))
            return UsageError("argument " + std::to_string(i) + " is not UTF-8");
        values.push_back(text);
    }

    BankQuestionRecord record;
    // For record operations values[0] is the question type, and args from index 2 on are
    // NAME=VALUE fields split at the first '=', so a value may itself contain '='. For example,
    // InsAndUpdTkjudgment 2 kmdm=01 answerNum=1 fills two fields. The field strings also stay in
    // values, but the adapter passes only values[0].
    if (op->count == kRecord) {
        if (values.empty())
            return UsageError(std::string(op->name) + " needs the type");
        for (std::size_t i = 2; i < args.size(); ++i) {
            const auto eq = args[i].find('=');
            std::u16string value;
            if (eq == std::string::npos || !tallyro::Utf8ToUtf16(args[i].substr(eq + 1), value) ||
                !SetField(record, args[i].substr(0, eq), value))
                return UsageError("bad record field " + args[i]);
        }
    } else {
        // Other operations need exactly their count. The integer positions (Login's third,
        // GetZjInfo's first two) are parsed here so the adapters can ignore ok, and an error names
        // args[i + 1], the argument as typed.
        if (values.size() != op->count)
            return UsageError(std::string(op->name) + " takes " + std::to_string(op->count) +
                              " argument(s): " + op->usage);
        for (std::size_t i = 0; i < values.size(); ++i) {
            bool ok = true;
            const bool intArg = (std::strcmp(op->name, "Login") == 0 && i == 2) ||
                                (std::strcmp(op->name, "GetZjInfo") == 0 && i < 2);
            if (intArg)
                ToInt(values[i], ok);
            if (!ok)
                return UsageError("argument " + args[i + 1] + " is not an integer");
        }
    }

    // Created only after every argument has passed its checks, so a usage error never creates the
    // library object.
    Interface service;
    if (service.object == nullptr) {
        std::fprintf(stderr, "brimwell-call: the interface object could not be created\n");
        return 1;
    }
    // The address is set only when given. If IsUrlSet reports a rejection, the tool ends with a
    // usage error before any call.
    if (!url.empty()) {
        std::u16string wide;
        if (!tallyro::Utf8ToUtf16(url, wide))
            return UsageError("the address is not UTF-8");
        service.object->SetServiceUrl(wide);
        if (!service.object->IsUrlSet())
            return UsageError("address rejected: " + url);
    }

    // The library fills result. Status, client error and HTTP status are printed for every call,
    // the result only when status is 0, and the exit code is 0 only for status 0.
    BSTR result = nullptr;
    const HRESULT status = op->call(*service.object, &result, values, record);
    std::printf("status: %d\n", static_cast<int>(status));
    std::printf("client error: %d\n", service.object->GetClientError());
    std::printf("http status: %d\n", service.object->GetHttpStatus());
    if (status != 0) {
        std::printf("result: (none)\n");
    } else if (result == nullptr) {
        std::printf("result: (null)\n");
    } else {
        std::string utf8;
        // Takes the BSTR's stored length rather than stopping at a terminator, then converts the
        // text to UTF-8 for printing.
        tallyro::Utf16ToUtf8(std::u16string(result, SysStringLen(result)), utf8);
        std::printf("result: %s\n", utf8.c_str());
    }
    SysFreeString(result);
    return status == 0 ? 0 : 1;
}
