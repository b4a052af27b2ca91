/*
 * Runs the built marquill-grade command-line tool through the shell and checks what it prints and
 * its exit code, both for sample standard and answer documents and for wrong arguments. RunTool
 * keeps standard output only and turns the exit status into a number.
 */
#include "OfficeFixture.h"

#include <sys/wait.h>

namespace tallyro::test {
namespace {

struct ToolRun
{
    int code = -1;
    std::string out;
};

// Runs the tool with `args` appended as given, so callers quote each path themselves; `code` stays
// -1 when popen fails or the tool does not exit normally.
ToolRun RunTool(const std::string& args)
{
    ToolRun run;
    FILE* pipe = popen(
        (std::string("'") + TALLYRO_BIN_DIR + "/marquill-grade' " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) {
        return run;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class MarquillGradeTest : public GradingTest
{
protected:
    // Single quotes keep a path with spaces as one shell argument.
    std::string Q(const fs::path& p) const { return "'" + p.string() + "'"; }
};

TEST_F(MarquillGradeTest, PrintsEachPointThenTheTotals)
{
    const std::string stand = Q(Doc("1cz01_stand.docx"));
    ToolRun run = RunTool(stand + " " + Q(Doc("1cz01_orig.docx")) + " 'text:p1,bold:p1,size:p1,align:p1'");
    // One point of four met exits with 1; with no --marks the expected total is 10.
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.out.find("point 2: bold:p1\n  standard: \"true\"\n  answer:   \"false\"\n  not met\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("met: 1 of 4\nmarks: 3 of 10\n"), std::string::npos) << run.out;

    run = RunTool(stand + " " + stand + " 'text:p3,orientation' --marks 5");
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("met: 2 of 2\nmarks: 5 of 5\n"), std::string::npos) << run.out;

    run = RunTool("--explain " + Q(Doc("1cz02_stand.xlsx")));
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.out.find("formula:成绩!B6\t\"SUM(B2:B5)\"\n"), std::string::npos) << run.out;
}

// Usage errors exit with 2 and unreadable inputs with 3, but a missing answer is still graded and
// meets nothing, so it exits with 1.
TEST_F(MarquillGradeTest, ExitCodesForBadUse)
{
    const std::string stand = Q(Doc("1cz01_stand.docx"));
    const std::pair<std::string, int> cases[] = {
        {"", 2},
        {stand, 2},
        {stand + " " + stand + " text:p1 --marks ten", 2},
        {stand + " " + stand + " text:p1 --marks", 2},
        {Q(m_dir.path() / "none.docx") + " " + stand + " text:p1", 3},
        {stand + " " + stand + " @" + Q(m_dir.path() / "none.txt"), 3},
        {"--explain " + Q(m_dir.path() / "none.docx"), 3},
        {stand + " " + Q(m_dir.path() / "none.docx") + " text:p1", 1}, // a missing answer meets nothing
    };
    for (const auto& [args, code] : cases) {
        EXPECT_EQ(RunTool(args).code, code) << args;
    }
}

} // namespace
} // namespace tallyro::test
