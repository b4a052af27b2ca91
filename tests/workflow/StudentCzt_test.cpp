// The operation-question dialog over a stand-in exam dialog, with the stub office as document
// server: the companion window's place, the walk over the questions with the server calls in
// order, recording answers when documents changed, and the keys of the window.
#include "GuiTestBase.h"

#include "../office/OfficeTestSupport.h"
#include "context/AppContext.h"
#include "core/Encoding.h"
#include "toolkit/Controls.h"
#include "workflow/StudentCzt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

namespace tallyro::testsupport {
namespace {

namespace fs = std::filesystem;

// The exam dialog as the operation dialog sees it.
class FakeExam : public ICztOwner
{
public:
    // The heading is one-based: index 0 gives 第1题, which the first test reads back from text_tmyq.
    std::wstring CztHeading() const override { return L"第" + std::to_wstring(index + 1) + L"题"; }
    std::wstring CztRequirement() const override { return list[static_cast<size_t>(index)].tm; }
    CztList& CztQuestions() override { return list; }
    int CztCurrentIndex() const override { return index; }
    // OnLast and OnNext clamp to the list, so a press at either end leaves index unchanged. The
    // walk test relies on this when it presses btn_last on the first question and btn_next on the
    // last.
    void OnLast() override { index = std::max(0, index - 1); }
    void OnNext() override { index = std::min(static_cast<int>(list.size()) - 1, index + 1); }
    // Records each (tmbh, answer) pair in call order and always reports success, so a test sees
    // exactly which questions were answered and with what.
    bool WriteAnswer(const std::wstring& tmbh, const std::wstring& answer) override
    {
        written.emplace_back(tmbh, answer);
        return true;
    }
    void ShowAgainButton(bool show) override { again = show ? 1 : 0; }

    CztList list;
    int index = 0;
    std::vector<std::pair<std::wstring, std::wstring>> written;
    // Stays -1 until ShowAgainButton is called, then becomes 1 or 0. This lets a test tell "never
    // called" apart from "hidden".
    int again = -1;
};

class StudentCztTest : public GuiTestBase
{
protected:
    void SetUp() override
    {
        GuiTestBase::SetUp();
        UseStubOffice();
        CreateContext();
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        // Two text documents, then a spreadsheet: the type changes between the second and third.
        const std::vector<std::tuple<const wchar_t*, const wchar_t*, int>> docs{
            {L"cz1", L"a.docx", 0}, {L"cz2", L"b.docx", 0}, {L"cz3", L"表格.xlsx", 1}};
        // Each question's file is created under info/dj holding the line original, so a later edit
        // shows as text after that line (see the spreadsheet check at the end of the walk test).
        const std::string dj = DataDir().toStdString() + "/info/dj/";
        fs::create_directories(dj);
        for (const auto& [tmbh, stwj, type] : docs) {
            CztRecord record;
            record.tmbh = tmbh;
            record.stwj = stwj;
            record.type = type;
            record.tm = std::wstring(L"请完成文档 ") + stwj;
            m_exam.list.push_back(record);
            std::ofstream(dj + WideToUtf8(stwj)) << "original\n";
        }
        // The owner is shown so the first test can see the dialog hide it while running and show
        // it again afterwards.
        m_owner.resize(800, 600);
        m_owner.show();
    }
    void TearDown() override
    {
        SetZipLibraryDir("");
        GuiTestBase::TearDown();
    }

    // Creates an empty file named by the flag in the stub office directory. The tests set no_edit
    // and same_size this way before a run, and their expectations change with it.
    void Flag(const char* name) { std::ofstream((StubOfficeDir() + "/" + name).toStdString()) << ""; }
    int Run()
    {
        // Builds a fresh dialog on m_exam, runs it modally over m_owner and returns its end code;
        // every test here expects IDCANCEL.
        CStudCztDlg dialog(m_exam);
        return dialog.DoModal(&m_owner);
    }

    QWidget m_owner;
    FakeExam m_exam;
};

TEST_F(StudentCztTest, CompanionSitsTopmostInTheLowerRightCornerWithTheOwnerHidden)
{
    Expect("XML_STUCZT", [this](HostDialog& dialog) {
        QWidget* window = dialog.Window();
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The frame's top-left sits 500 by 250 pixels in from the screen's lower-right corner: on
        // a 1920×1080 screen it lands at (1420, 830).
        EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(screen.width() - 500, screen.height() - 250));
        EXPECT_EQ(window->size(), QSize(444, 164));
        EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
        // Checked inside the handler, that is while the dialog runs; the owner is visible again
        // once Run returns.
        EXPECT_FALSE(m_owner.isVisible());
        EXPECT_EQ(Text(dialog, "text_tmyq"), L"第1题");
        EXPECT_EQ(Text(dialog, "richedit_czt"), L"请完成文档 a.docx");
        Click(dialog, "btn_return");
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_TRUE(m_owner.isVisible());
}

TEST_F(StudentCztTest, WalkingAcrossATypeChangeSavesEveryEditedDocumentAndAnswersIt)
{
    Expect("XML_STUCZT", [this](HostDialog& dialog) {
        Click(dialog, "btn_last"); // the first question: nothing happens
        Click(dialog, "btn_next");
        EXPECT_EQ(Text(dialog, "richedit_czt"), L"请完成文档 b.docx");
        Click(dialog, "btn_next");
        Click(dialog, "btn_next"); // the last question: nothing happens
        EXPECT_EQ(Text(dialog, "text_tmyq"), L"第3题");
        Click(dialog, "btn_return");
    });
    EXPECT_EQ(Run(), IDCANCEL);

    // The server runs once per stretch of same-typed documents. The two text documents share one
    // start, and the move to the spreadsheet closes it (exit, office-exit) before a new start.
    const std::vector<std::string> expected{
        "office-start", "open a.docx",  "close a.docx",   "open b.docx",     "close b.docx", "exit",
        "office-exit",  "office-start", "open 表格.xlsx", "close 表格.xlsx", "exit",         "office-exit"};
    EXPECT_EQ(OfficeCalls(), expected);
    // Every answer is the document's own file name, both in the list and in what WriteAnswer
    // received.
    for (const CztRecord& record : m_exam.list) {
        EXPECT_EQ(record.da, record.stwj);
    }
    const std::vector<std::pair<std::wstring, std::wstring>> written{
        {L"cz1", L"a.docx"}, {L"cz2", L"b.docx"}, {L"cz3", L"表格.xlsx"}};
    EXPECT_EQ(m_exam.written, written);
    EXPECT_EQ(m_exam.again, 1);
    // The spreadsheet under info/dj now holds the stub's line after the original content.
    EXPECT_EQ(test::Slurp(DataDir().toStdString() + "/info/dj/表格.xlsx"), "original\nedited by stub\n");
}

TEST_F(StudentCztTest, ReturningWithoutAChangeLeavesTheQuestionUnanswered)
{
    // With no_edit the first question gets no answer and WriteAnswer is never called. The again
    // button is hidden (0, not the initial -1).
    Flag("no_edit");
    Expect("XML_STUCZT", [](HostDialog& dialog) { Click(dialog, "btn_return"); });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_TRUE(m_exam.list[0].da.empty());
    EXPECT_TRUE(m_exam.written.empty());
    EXPECT_EQ(m_exam.again, 0);
}

TEST_F(StudentCztTest, AnEditWithinTheSecondOfOpeningThatKeepsTheSizeStillCounts)
{
    // With same_size the document still counts as changed, so the first question is answered with
    // its file name.
    Flag("same_size");
    Expect("XML_STUCZT", [](HostDialog& dialog) { Click(dialog, "btn_return"); });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(m_exam.list[0].da, L"a.docx");
    EXPECT_EQ(m_exam.again, 1);
}

TEST_F(StudentCztTest, PageKeysStepAndEscapeReturnsWhereverTheFocusIs)
{
    Expect("XML_STUCZT", [this](HostDialog& dialog) {
        // The requirement text would page with these keys itself.
        auto* text = dialog.FindChildByName<QTextEdit>("richedit_czt");
        // Even with focus in the text edit, PageDown moves to the second question (index 1) and
        // PageUp back to the first.
        text->setFocus();
        QTest::keyClick(text, Qt::Key_PageDown);
        EXPECT_EQ(m_exam.index, 1);
        QTest::keyClick(text, Qt::Key_PageUp);
        EXPECT_EQ(m_exam.index, 0);
        auto* next = dialog.FindChildByName<QAbstractButton>("btn_next");
        // StrongFocus lets the click give the button focus, so the Escape below is sent from a
        // button rather than from the text.
        EXPECT_EQ(next->focusPolicy(), Qt::StrongFocus);
        QTest::mouseClick(next, Qt::LeftButton);
        EXPECT_EQ(m_exam.index, 1);
        EXPECT_EQ(dialog.Window()->focusWidget(), next);
        QTest::keyClick(next, Qt::Key_Escape);
    });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(OfficeCalls().back(), "office-exit");
}

TEST_F(StudentCztTest, ClosingTheWindowStillSavesAndShutsTheServerDown)
{
    // A window close, not a button, still records the open document's answer, stops the server and
    // shows the owner again.
    Expect("XML_STUCZT", [](HostDialog& dialog) { dialog.RequestClose(); });
    EXPECT_EQ(Run(), IDCANCEL);
    EXPECT_EQ(m_exam.list[0].da, L"a.docx");
    EXPECT_EQ(OfficeCalls().back(), "office-exit");
    EXPECT_TRUE(m_owner.isVisible());
}

} // namespace
} // namespace tallyro::testsupport
