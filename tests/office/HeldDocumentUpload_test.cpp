// The periodic document upload against real LibreOffice (under Xvfb, through the document
// server plugin) and the site simulator's FTP side: a document the examinee saves while the
// office still holds it stays back, and once the office lets it go it reaches the server
// within one upload period.
#include "OfficeTestSupport.h"

#include "FtpDataTree.h"
#include "examdata/LogicSJManager.h"

#include <gtest/gtest.h>

namespace tallyro::test {
namespace {

using namespace std::chrono_literals;

// Types into the open document and saves it, as Ctrl+S in the office would.
const char* kSaveInOffice = R"PY(
import os, sys, uno
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1])
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
for doc in desktop.getComponents():
    if doc.getURL() == uno.systemPathToFileUrl(sys.argv[2]):
        doc.getText().getEnd().setString(" Saved in the office.")
        doc.store()
        print("stored")
sys.stdout.flush()
os._exit(0)  # the UNO bridge can crash in the interpreter's teardown
)PY";

constexpr int kPeriodMs = 2000;

class HeldDocumentUploadTest : public FtpDataTreeTest
{
protected:
    void SetUp() override
    {
        UseLibreOfficeOn(m_xvfb);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        StartFtpSide(kPeriodMs);
        if (HasFatalFailure()) {
            return;
        }
        // Handed out long ago: nothing is due until the examinee changes a document.
        for (const char* name : {"1cz01.docx", "成绩表.xlsx", "1cz03.pptx"}) {
            fs::last_write_time(Working(name), fs::file_time_type::clock::now() - 600s);
        }
    }

    fs::path Sent(const std::string& name) const { return ServerRoot() / "info" / "dj" / fs::u8path(name); }
    fs::path Working(const std::string& name) const { return DataDir() / "info" / "dj" / fs::u8path(name); }
    size_t Skipped()
    {
        const LogLine skipped{"ERROR", "get czt file hander fail", "CLogicSJManager::CztFileNeedSend"};
        for (const LogLine& line : m_log.Take()) {
            m_skipped += line == skipped ? 1 : 0;
        }
        return m_skipped;
    }

    Xvfb m_xvfb;
    LogCapture m_log;
    size_t m_skipped = 0;
};

TEST_F(HeldDocumentUploadTest, SavedWhileHeldIsSkippedAndSentOnceReleased)
{
    CLogicSJManager manager;
    auto bridge = MakeBridge();
    ASSERT_TRUE(bridge->IsLoaded());
    const std::string work = (m_dir.path() / "pendrel").string();
    bridge->SetOption("workdir", work);
    bridge->SetOption("vclplugin", "gen");
    ASSERT_TRUE(bridge->InitServ(0)) << Slurp(work + "/office.log");
    const std::string pipe = OfficePipe(work);
    const fs::path doc = Working("1cz01.docx");
    bridge->Open(doc.wstring());
    ASSERT_TRUE(fs::exists(Working(".~lock.1cz01.docx#"))) << "LibreOffice holds no lock on the document";

    const fs::path script = m_dir.path() / "save.py";
    std::ofstream(script) << kSaveInOffice;
    std::string output;
    RunShell("/usr/bin/python3 '" + script.string() + "' '" + pipe + "' '" + doc.string() + "' 2>&1", output);
    ASSERT_EQ(output, "stored\n");
    ASSERT_TRUE(fs::exists(Working(".~lock.1cz01.docx#")));

    // Two passes see the saved document held and leave it.
    const size_t before = Skipped();
    ASSERT_TRUE(WaitFor([&] { return Skipped() >= before + 2; }, std::chrono::milliseconds(3 * kPeriodMs)));
    EXPECT_FALSE(fs::exists(Sent("1cz01.docx")));

    bridge->Close(0);
    ASSERT_FALSE(fs::exists(Working(".~lock.1cz01.docx#")));
    const auto released = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        WaitFor([&] { return fs::exists(Sent("1cz01.docx")) && Slurp(Sent("1cz01.docx")) == Slurp(doc); },
                std::chrono::milliseconds(kPeriodMs + 500)));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released);
    RecordProperty("release_to_server_ms", std::to_string(took.count()));
    std::string body;
    ASSERT_EQ(RunShell("unzip -p '" + Sent("1cz01.docx").string() + "' word/document.xml", body), 0);
    EXPECT_NE(body.find("Saved in the office."), std::string::npos);
    EXPECT_FALSE(fs::exists(Sent("成绩表.xlsx"))); // not touched: not sent

    bridge->ExitServ(0);
    EXPECT_TRUE(WaitFor([&] { return CountProcesses(work) == 0; }, 5s));
}

} // namespace
} // namespace tallyro::test
