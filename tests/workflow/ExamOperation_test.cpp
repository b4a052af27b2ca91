// The exam dialog with its operation questions, over a fresh make-exam workstation: the
// operation window opened by F8 / btn_goto with the stub office as document server, redoing a
// question, a hand-in that ends a running operation window, and the grading at hand-in by the
// grading library of the build on make-exam's documents.
#include "GuiTestBase.h"

#include "../office/OfficeTestSupport.h"
#include "context/AppContext.h"
#include "toolkit/ListCtrl.h"
#include "toolkit/MessageBox.h"
#include "workflow/StudentExam.h"

#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <cstdlib>

namespace tallyro::testsupport {
namespace {

namespace fs = std::filesystem;

class ExamOperationTest : public GuiTestBase
{
protected:
    // Signed in for subject 1 with only its three operation questions: a text document, a
    // spreadsheet and a presentation, so every step changes the document type.
    void SetUp() override
    {
        GuiTestBase::SetUp();
        UseStubOffice();
        CreateContext();
        PrepareWorkingTree();
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        g_pAppContext->SetZkzh(L"2026010001");
        g_pAppContext->m_nKmbh = 1;
        g_pAppContext->m_strSubject.Set(L"信息技术");
        g_pAppContext->m_nDckssj = 90;
        SQLite::Database db(Db(), SQLite::OPEN_READWRITE);
        db.exec("delete from sj where kmbh = 1 and tmbh not like '1cz%';");
    }
    void TearDown() override
    {
        SetZipLibraryDir("");
        GuiTestBase::TearDown();
    }

    std::string Db() const { return (DataDir() + "/info/dj/ksdb.db").toStdString(); }
    std::string Doc(const char* tree, const std::string& name) const
    {
        return (DataDir() + "/info/" + tree + "/").toStdString() + name;
    }
    std::string StoredAnswer(const char* tmbh) const
    {
        SQLite::Database db(Db());
        SQLite::Statement query(db, "select da from sj where tmbh = ?");
        query.bind(1, tmbh);
        return query.executeStep() ? query.getColumn(0).getString() : "<no row>";
    }
    // A key as the window system delivers it to the active window.
    static void Key(HostDialog& d, Qt::Key key)
    {
        d.Window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.Window(), 2000));
        Press(d, key);
    }
    void ExpectHandInConfirmed()
    {
        Expect("XML_STUMSG", [](HostDialog& d) {
            Click(d, "btn_yes");
            Click(d, "btn_yes");
        });
    }
};

CStudExamDlg& Exam(HostDialog& d)
{
    return static_cast<CStudExamDlg&>(d);
}

TEST_F(ExamOperationTest, F8OpensTheOperationWindowAndEditedDocumentsAreAnsweredAndRedone)
{
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [this](HostDialog& d) {
        CStudExamDlg& e = Exam(d);
        ASSERT_EQ(e.GetCurKind(), KIND_CZ);
        EXPECT_FALSE(Visible(d, "btn_again"));
        Key(d, Qt::Key_F8);

        // Back after the walk: on the second question, both documents answered.
        EXPECT_TRUE(d.Window()->isVisible());
        EXPECT_EQ(e.GetCurIndex(), 1);
        EXPECT_EQ(Text(d, "text_operation_content"), L"02.试题要求");
        EXPECT_TRUE(Visible(d, "btn_again"));
        EXPECT_EQ(StoredAnswer("1cz01"), "1cz01.docx");
        EXPECT_EQ(StoredAnswer("1cz02"), "成绩表.xlsx");
        EXPECT_EQ(e.Manager().Czt()[1].da, L"成绩表.xlsx");
        const std::vector<std::string> calls{
            "office-start", "open 1cz01.docx",  "close 1cz01.docx",  "exit", "office-exit",
            "office-start", "open 成绩表.xlsx", "close 成绩表.xlsx", "exit", "office-exit"};
        EXPECT_EQ(OfficeCalls(), calls);
        const std::string edited = test::Slurp(Doc("dj", "成绩表.xlsx"));
        EXPECT_NE(edited, test::Slurp(Doc("st", "成绩表.xlsx")));

        // Redo: "no" keeps everything, "yes" restores the document as handed out.
        AnswerNextMessageBox(IDNO);
        Click(d, "btn_again");
        EXPECT_TRUE(Visible(d, "btn_again"));
        EXPECT_EQ(test::Slurp(Doc("dj", "成绩表.xlsx")), edited);
        AnswerNextMessageBox(IDYES);
        Click(d, "btn_again");
        const std::vector<MessageBoxCall> boxes = TakeMessageBoxCalls();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, L"重做此题将会删除已答信息，确认重做？");
        EXPECT_EQ(boxes[1].caption, L"提示");
        EXPECT_EQ(boxes[1].style, static_cast<uint32_t>(MB_YESNO | MB_ICONQUESTION));
        EXPECT_FALSE(Visible(d, "btn_again"));
        EXPECT_EQ(test::Slurp(Doc("dj", "成绩表.xlsx")), test::Slurp(Doc("st", "成绩表.xlsx")));
        EXPECT_EQ(e.Manager().Czt()[1].da, L"");
        EXPECT_EQ(StoredAnswer("1cz02"), "");
        Click(d, "btn_last"); // the first keeps its answer
        EXPECT_TRUE(Visible(d, "btn_again"));
        Click(d, "btn_next");
        EXPECT_FALSE(Visible(d, "btn_again"));
        d.RequestClose();
    });
    Expect("XML_STUCZT", [&exam](HostDialog& d) {
        EXPECT_FALSE(exam.Window()->isVisible()); // the exam's content is hidden meanwhile
        EXPECT_EQ(Text(d, "text_tmyq"), L"01.试题要求");
        EXPECT_EQ(Text(d, "richedit_czt"), exam.Manager().Czt()[0].tm);
        Click(d, "btn_next"); // a text document to a spreadsheet: the server is changed
        EXPECT_EQ(Text(d, "text_tmyq"), L"02.试题要求");
        EXPECT_EQ(Text(d, "richedit_czt"), exam.Manager().Czt()[1].tm);
        Click(d, "btn_return");
    });
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); }); // leaving the exam
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
}

TEST_F(ExamOperationTest, ReturningWithoutAnEditLeavesTheQuestionUnanswered)
{
    std::ofstream((StubOfficeDir() + "/no_edit").toStdString()) << "";
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [this](HostDialog& d) {
        Click(d, "btn_goto");
        EXPECT_FALSE(Visible(d, "btn_again"));
        EXPECT_EQ(Exam(d).Manager().Czt()[0].da, L"");
        EXPECT_EQ(StoredAnswer("1cz01"), "");
        const std::vector<std::string> calls{"office-start", "open 1cz01.docx", "close 1cz01.docx", "exit",
                                             "office-exit"};
        EXPECT_EQ(OfficeCalls(), calls);
        d.RequestClose();
    });
    Expect("XML_STUCZT", [](HostDialog& d) { Click(d, "btn_return"); });
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); });
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
}

// An answer stored before the dialog opened shows btn_again at once; redoing it without the
// pristine document says so and leaves the working copy alone.
TEST_F(ExamOperationTest, RedoWithoutThePristineDocumentSaysSo)
{
    {
        SQLite::Database db(Db(), SQLite::OPEN_READWRITE);
        db.exec("update sj set da = '1cz01.docx' where tmbh = '1cz01';");
    }
    fs::remove(fs::u8path(Doc("st", "1cz01.docx")));
    const std::string working = test::Slurp(Doc("dj", "1cz01.docx"));
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [this, &working](HostDialog& d) {
        AnswerNextMessageBox(IDYES);
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_again");
        const std::vector<MessageBoxCall> boxes = TakeMessageBoxCalls();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, L"文件 " + DataDir().toStdWString() + L"/info/st/1cz01.docx 不存在！");
        EXPECT_EQ(boxes[1].caption, L"错误");
        EXPECT_EQ(boxes[1].style, static_cast<uint32_t>(MB_OK));
        EXPECT_FALSE(Visible(d, "btn_again"));
        EXPECT_EQ(StoredAnswer("1cz01"), "");
        EXPECT_EQ(test::Slurp(Doc("dj", "1cz01.docx")), working);
        d.RequestClose();
    });
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); });
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
}

// The server forces the hand-in while the examinee works in a document: the document is saved
// and answered before anything is marked.
TEST_F(ExamOperationTest, AHandInEndsTheOperationWindowFirst)
{
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        Click(d, "btn_goto");
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 5000));
        Click(d, "btn_finish");
    });
    Expect("XML_STUCZT", [this, &exam](HostDialog&) {
        exam.HandIn(SUBMIT_FORCED);
        EXPECT_EQ(OfficeCalls().back(), "office-exit");
        EXPECT_EQ(StoredAnswer("1cz01"), "1cz01.docx");
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    EXPECT_EQ(exam.Manager().Czt()[0].da, L"1cz01.docx");
}

TEST_F(ExamOperationTest, HandInGradesTheDocumentsAndShowsTheProgressAndTheMarks)
{
    // The text document and the spreadsheet done as the standard documents; the presentation
    // left as handed out.
    for (const auto& [tmbh, stwj] : {std::pair<std::string, std::string>{"1cz01", "1cz01.docx"},
                                     std::pair<std::string, std::string>{"1cz02", "成绩表.xlsx"}}) {
        fs::copy_file(fs::u8path(Doc("doc", tmbh + "_stand" + fs::u8path(stwj).extension().string())),
                      fs::u8path(Doc("dj", stwj)), fs::copy_options::overwrite_existing);
    }
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        Click(d, "btn_submit");
        EXPECT_FALSE(Visible(d, "win_exam"));
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 10000));
        // The last progress line of the grading, in the waiting view.
        EXPECT_EQ(Text(d, "text_wait"), L"正在比对第3道操作题第3个知识点...");
        EXPECT_TRUE(Visible(d, "text_result"));
        EXPECT_EQ(Text(d, "text_allscore"), L"20");
        auto* list = d.FindChildByName<ListCtrl>("list_cz");
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->rowCount(), 21);
        const int marks[3] = {10, 10, 0};
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(row);
            wchar_t number[16];
            std::swprintf(number, 16, L"       %02d", row + 1);
            EXPECT_EQ(list->GetSubItemText(row, 0), number);
            EXPECT_EQ(list->GetSubItemText(row, 1), Exam(d).Manager().Czt()[static_cast<size_t>(row)].tm);
            EXPECT_EQ(list->GetSubItemText(row, 2), std::wstring(16, L' ') + L"10");
            EXPECT_EQ(list->GetSubItemText(row, 3), std::wstring(17, L' ') + std::to_wstring(marks[row]));
        }
        EXPECT_EQ(list->GetSubItemText(3, 0), L"");
        Click(d, "btn_finish");
    });
    ExpectHandInConfirmed();
    EXPECT_EQ(exam.DoModal(), IDOK);
}

} // namespace
} // namespace tallyro::testsupport
