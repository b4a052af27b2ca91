/*
 * Tests two things: QualifiedFunctionName, which cuts a compiler's pretty function text down to
 * its qualified name, and the TLOG_ macros, which write through a globally registered LogManager.
 * Probe supplies real __PRETTY_FUNCTION__ texts, and a table supplies fixed ones.
 * RegisteredManager starts a manager whose logger 0 writes into a temporary folder and registers
 * it for the life of one test. A logging test must create one before it logs and read the result
 * back through Text(). The expectations pin the exact line layout down to the closing CRLF.
 */
#include "core/Log.h"

#include "core/LogManager.h"

#include "CoreTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace tallyro;
using tallyro::test::ReadFile;
using tallyro::test::TempDir;

namespace {

// Each member returns the name built from its own __PRETTY_FUNCTION__, so the test sees what this
// compiler prints for a static function, a template instance, an operator and a lambda inside a
// method.
struct Probe
{
    static std::string Name() { return QualifiedFunctionName(__PRETTY_FUNCTION__); }
    template <typename T> std::string Templated(T) const
    {
        return QualifiedFunctionName(__PRETTY_FUNCTION__);
    }
    std::string operator<(const Probe&) const { return QualifiedFunctionName(__PRETTY_FUNCTION__); }
    std::string InLambda()
    {
        // Here __PRETTY_FUNCTION__ describes the lambda's call operator, so the expected result
        // shows that the lambda suffix is dropped and the enclosing method remains.
        return [] { return QualifiedFunctionName(__PRETTY_FUNCTION__); }();
    }
};

// Registers a running manager that writes into a temporary folder, for one test.
class RegisteredManager
{
public:
    RegisteredManager()
    {
        // Path and display are set before Start, and registration comes after it, so a log call
        // can only reach a manager that is already running.
        log.SetLoggerPath(0, dir.Path());
        log.SetLoggerDisplay(0, false);
        log.Start();
        SetLogManager(&log);
    }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the manager still exists.
    ~RegisteredManager() { SetLogManager(nullptr); }

    // Concatenated directly, so this relies on dir.Path() ending with a separator; the file is
    // named after the process, with "-0.log" for logger 0.
    std::string Text() const { return ReadFile(dir.Path() + log.ProcessName() + "-0.log"); }

    // Members are destroyed in reverse order, so the manager is torn down before its temporary
    // folder.
    TempDir dir;
    LogManager log;
};

} // namespace

TEST(QualifiedFunctionName, PrettyFunctionTexts)
{
    // Return types, parameter lists, cv qualifiers, template arguments and "[with ...]" suffixes
    // are stripped, while operator names keep their symbols or words. For example, "static
    // std::map<int, std::basic_string<char> > ns::Reg::Table() const" gives "ns::Reg::Table", even
    // though the return type contains spaces.
    const struct
    {
        const char* pretty;
        const char* expected;
    } cases[] = {
        {"void CLogicClient::SendHeart(int)", "CLogicClient::SendHeart"},
        {"int main()", "main"},
        {"int main(int, char**)", "main"},
        {"bool inifile::IniFile::load(const string&)", "inifile::IniFile::load"},
        {"void SOUI::CExamMainDlg::OnBtnLogin()", "SOUI::CExamMainDlg::OnBtnLogin"},
        {"CLogicClient::CLogicClient(const string&)", "CLogicClient::CLogicClient"},
        {"static std::map<int, std::basic_string<char> > ns::Reg::Table() const", "ns::Reg::Table"},
        {"void ns::Box<T>::Put(U) [with U = int; T = char]", "ns::Box::Put"},
        {"void ns::Box<char>::Put(U) [U = int]", "ns::Box::Put"},
        {"bool ns::Cmp::operator()(int, int) const", "ns::Cmp::operator()"},
        {"ns::Cmp::operator bool() const", "ns::Cmp::operator bool"},
        {"bool ns::Cmp::operator<(const ns::Cmp&) const", "ns::Cmp::operator<"},
        {"void {anonymous}::Helper::Run()", "{anonymous}::Helper::Run"},
        {"void (anonymous namespace)::Helper::Run()", "(anonymous namespace)::Helper::Run"},
        {"ns::Dlg::OnInit()::<lambda(int)>", "ns::Dlg::OnInit"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QualifiedFunctionName(c.pretty), c.expected) << c.pretty;
    }
    // A null pointer is treated like empty text.
    EXPECT_EQ(QualifiedFunctionName(nullptr), "");
}

TEST(QualifiedFunctionName, ThisCompilersNames)
{
    Probe probe;
    // Expects the "{anonymous}" spelling, so these checks hold only for a compiler that prints
    // that form; the table also covers "(anonymous namespace)".
    EXPECT_EQ(Probe::Name(), "{anonymous}::Probe::Name");
    EXPECT_EQ(probe.Templated(1), "{anonymous}::Probe::Templated");
    EXPECT_EQ(probe.InLambda(), "{anonymous}::Probe::InLambda");
    EXPECT_EQ(probe < probe, "{anonymous}::Probe::operator<");
}

TEST(LogAtCallSite, WithoutManagerNothingHappens)
{
    // With no manager registered, the macro has nothing to write to and must not register one by
    // itself.
    SetLogManager(nullptr);
    TLOG_ERROR("nobody listens"); // must simply return
    EXPECT_EQ(GetLogManager(), nullptr);
}

TEST(LogAtCallSite, WritesTaggedLineWithCallSite)
{
    RegisteredManager registered;
    // Records the line of the TLOG_ERROR call below, because the written line must carry its
    // call-site line.
    const int line = __LINE__ + 1;
    TLOG_ERROR("UpFtpFile file no exit");
    TLOG_TRACE("below the logger level");
    const std::string text = registered.Text();
    // The expected layout is the level, two name fields, the quoted message, the calling function,
    // the file name in parentheses, a colon with the line, then a space and CRLF.
    const std::string expected = " ERROR core_tests Vantorix \"UpFtpFile file no exit\" "
                                 "LogAtCallSite_WritesTaggedLineWithCallSite_Test::TestBody (Log_test.cpp):" +
                                 std::to_string(line) + " \r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_EQ(text.find("below the logger level"), std::string::npos);
}

TEST(LogAtCallSite, NamesTheModuleOfTheCallSiteNotOfItsCaller)
{
    // A function that libc calls: its own return address lies in libc.
    RegisteredManager registered;
    // The two values are out of order, so qsort has to call the comparator at least once.
    int values[] = {2, 1};
    std::qsort(values, 2, sizeof(int), [](const void* a, const void* b) {
        TLOG_ERROR("compared");
        return *static_cast<const int*>(a) - *static_cast<const int*>(b);
    });
    const std::string text = registered.Text();
    EXPECT_NE(text.find(" ERROR core_tests Vantorix \"compared\" "), std::string::npos) << text;
}

TEST(LogAtCallSite, LongMessageIsCutToItsBuffer)
{
    RegisteredManager registered;
    // With file and line switched off, the line ends right after the message.
    registered.log.SetLoggerFileLine(0, false);
    TLOG_ERROR(std::string(5000, 'y'));
    const std::string text = registered.Text();
    // The last "pid=" lies on the final line. From there to the end is 2047 bytes, so the
    // 5000-character message must have been cut, and the line still closes with CRLF.
    const size_t last = text.rfind("pid=");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(text.size() - last, 2047u); // the line is cut as well
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}
