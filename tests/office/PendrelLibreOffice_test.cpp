// The document server plugin with real LibreOffice under Xvfb: the document is shown in a
// visible, editable window; a change left unsaved is in the file after Close; ExitServ leaves
// no office behind.
#include "OfficeTestSupport.h"

#include "ExamFixture.h"

#include <gtest/gtest.h>

namespace tallyro::test {
namespace {

class PendrelLibreOfficeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UseLibreOfficeOn(m_xvfb);
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        m_work = (m_dir.path() / "work").string();
        m_doc = MakeWordDocument(m_dir.path(), "task");
        ASSERT_FALSE(m_doc.empty());
    }

    std::string Probe(const std::string& pipe, const char* action)
    {
        return tallyro::test::Probe(m_dir.path(), pipe, m_doc, action);
    }

    TempDir m_dir;
    LogCapture m_log;
    Xvfb m_xvfb;
    std::string m_work;
    std::string m_doc;
};

TEST_F(PendrelLibreOfficeTest, OpenShowsTheDocumentAndCloseKeepsAnUnsavedChange)
{
    auto bridge = MakeBridge();
    ASSERT_TRUE(bridge->IsLoaded());
    bridge->SetOption("workdir", m_work);
    // Xvfb has no window manager to maximise with; the X11 backend sizes the window itself.
    bridge->SetOption("vclplugin", "gen");
    ASSERT_TRUE(bridge->InitServ(0)) << ::testing::PrintToString(m_log.Take())
                                     << Slurp(m_work + "/office.log");
    const std::string pipe = OfficePipe(m_work);
    ASSERT_FALSE(pipe.empty());

    bridge->Open(fs::path(m_doc).wstring());
    EXPECT_NE(Probe(pipe, "look").find("visible=1 readonly=0 width=1280"), std::string::npos)
        << Probe(pipe, "look");
    std::string windows;
    RunShell("DISPLAY=" + m_xvfb.Display() + " xwininfo -root -tree", windows);
    EXPECT_NE(
        windows.find("task.docx - LibreOffice Writer\": (\"libreoffice\" \"libreoffice-writer\")  1280x"),
        std::string::npos)
        << windows;

    // The examinee types and never saves.
    EXPECT_NE(Probe(pipe, "edit").find("modified=1"), std::string::npos);
    bridge->Close(0);
    EXPECT_FALSE(fs::exists(m_dir.path() / ".~lock.task.docx#"));
    std::string body;
    ASSERT_EQ(RunShell("unzip -p '" + m_doc + "' word/document.xml", body), 0);
    EXPECT_NE(body.find("Changed through UNO."), std::string::npos);
    // Closed: the office holds it no more.
    EXPECT_EQ(Probe(pipe, "look").find("visible="), std::string::npos);

    bridge->ExitServ(0);
    EXPECT_TRUE(WaitFor([&] { return CountProcesses(m_work) == 0; }, std::chrono::seconds(5)));
}

} // namespace
} // namespace tallyro::test
