// The exam dialog and the question board over a fresh make-exam workstation, driven through
// their controls (and in one test by keys alone).
#include "GuiTestBase.h"

#include "context/AppContext.h"
#include "toolkit/ControlState.h"
#include "toolkit/ListCtrl.h"
#include "toolkit/MessageBox.h"
#include "toolkit/TileView.h"
#include "transfer/ZipBridge.h"
#include "workflow/StudentExam.h"
#include "workflow/UserMessages.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <map>

using namespace tallyro;
using tallyro::testsupport::GuiTestBase;

namespace {

class ExamTest : public GuiTestBase
{
protected:
    void TearDown() override
    {
        // The zip library directory is static; clearing it keeps one test's setting out of the
        // next.
        SetZipLibraryDir("");
        GuiTestBase::TearDown();
    }

    // Signed in as 张伟 for 信息技术 (subject 1) with the working tree in place: the sample's
    // whole paper.
    void SignInToTheWholePaper(int duration = 90)
    {
        // Builds the context and the working tree, then signs in to subject 1 with `duration`
        // minutes on the clock; the build directory also serves as the grading library.
        CreateContext();
        PrepareWorkingTree();
        g_pAppContext->SetZkzh(L"2026010001");
        g_pAppContext->m_strXm.Set(L"张伟");
        g_pAppContext->m_nKmbh = 1;
        g_pAppContext->m_strSubject.Set(L"信息技术");
        g_pAppContext->m_nDckssj = duration;
        // The grading library of the build.
        SetZipLibraryDir(TALLYRO_BIN_DIR);
    }

    void SignIn(int duration = 90)
    {
        // Keeps twelve questions of subject 1. True/false questions get 2 marks; each fill-in gets
        // 2 marks per blank, taken from tkt.input, so a fill-in with input 3 is worth 6.
        SignInToTheWholePaper(duration);
        // A small paper of subject 1 with the marks its checks count on: three single choice
        // and three true/false of 2 marks, four fill-ins of 2 marks per blank, two operations.
        Sql("delete from sj where kmbh = 1 and tmbh not in ('1dx01', '1dx02', '1dx03', '1pd01', '1pd02',"
            " '1pd03', '1tk01', '1tk02', '1tk03', '1tk04', '1cz01', '1cz02');"
            "update sj set fz = 2 where tmbh like '1pd%';"
            "update sj set fz = 2 * (select cast(input as integer) from tkt where tkt.tmbh = sj.tmbh)"
            " where tmbh like '1tk%';");
    }

    std::string DbPath() const { return (DataDir() + "/info/dj/ksdb.db").toStdString(); }

    void Sql(const std::string& statement)
    {
        // Each call opens its own read-write connection, and exec runs every semicolon-separated
        // statement in the string.
        SQLite::Database db(DbPath(), SQLite::OPEN_READWRITE);
        db.exec(statement);
    }

    std::map<std::string, std::string> Answers()
    {
        SQLite::Database db(DbPath());
        // Read after the dialog has closed, so it shows the answers the dialog wrote for subject
        // 1, keyed by tmbh.
        SQLite::Statement query(db, "select tmbh, da from sj where kmbh = 1");
        std::map<std::string, std::string> answers;
        while (query.executeStep()) {
            answers[query.getColumn(0).getString()] = query.getColumn(1).getString();
        }
        return answers;
    }

    // The dialog passed to an exam expectation is the CStudExamDlg itself, so the downcast holds
    // there only.
    static CStudExamDlg& Exam(HostDialog& d) { return static_cast<CStudExamDlg&>(d); }
    static QRadioButton* Radio(HostDialog& d, const char* name)
    {
        return d.FindChildByName<QRadioButton>(name);
    }
    static void Check(HostDialog& d, const char* name)
    {
        // Clicks a fixed point inside the button rather than calling setChecked, so the dialog's
        // own click handling runs.
        QTest::mouseClick(Radio(d, name), Qt::LeftButton, {}, QPoint(12, 12));
    }
    // Types into a blank; Chinese text arrives as an input method commits it.
    static void Fill(HostDialog& d, int blank, const QString& text)
    {
        // Blank edits are numbered from 1.
        const std::string name = "edit_complete_" + std::to_string(blank);
        auto* edit = d.FindChildByName<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name;
        // ASCII characters go in as key clicks; any other character arrives as an input-method
        // commit, the way a Chinese input method delivers text.
        edit->clear();
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(edit, c.toLatin1());
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(c);
                QApplication::sendEvent(edit, &commit);
            }
        }
    }
    static std::wstring Cell(HostDialog& d, const char* list, int row, int column)
    {
        return d.FindChildByName<ListCtrl>(list)->GetSubItemText(row, column);
    }
    static std::wstring Pad(int spaces, const std::wstring& text)
    {
        // Result cells carry leading spaces; Pad(16, L"A") gives sixteen spaces followed by A.
        return std::wstring(static_cast<size_t>(spaces), L' ') + text;
    }

    // The hand-in confirmation: "yes" twice.
    void ExpectConfirmation(const std::wstring& question)
    {
        // The first yes must replace the question with the final warning while the dialog keeps
        // running; the second yes ends it.
        Expect("XML_STUMSG", [question](HostDialog& d) {
            EXPECT_EQ(Text(d, "message2_text"), question);
            Click(d, "btn_yes");
            EXPECT_EQ(Text(d, "message2_text"), L"最后提示：提交试卷后，你不能再答题或修改！");
            EXPECT_TRUE(d.IsRunning());
            Click(d, "btn_yes");
        });
    }
};

// One row of a result list: the cells after the number.
struct ResultRow
{
    // The question text, its marks, the standard answer, the stored answer and the score, in the
    // order of the list columns after the number.
    const wchar_t* tm;
    int fz;
    const wchar_t* bzda;
    const wchar_t* da;
    int score;
};

} // namespace

TEST_F(ExamTest, AnswersEveryKindThroughTheControlsAndShowsTheMarks)
{
    SignIn();
    // No operation questions, so marks come at once; the last true/false question has no
    // standard answer and stays unanswered.
    Sql("delete from sj where tmbh like '1cz%'; update sj set bzda = '' where tmbh = '1pd03';");

    CStudExamDlg exam;
    Expect("XML_STUEXAM", [this](HostDialog& d) {
        CStudExamDlg& e = Exam(d);
        // The first tick shows the duration less one second.
        d.PostMessage(UM_EXAMTICK);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return !Text(d, "text_time").empty(); }, 3000));
        EXPECT_EQ(Text(d, "text_time"), L"89分59秒");
        EXPECT_EQ(Text(d, "text_undermsg"), L"信息技术：共10小题 满分20分 计时90分钟");
        EXPECT_EQ(Text(d, "text_tigan"), L"一.选择题");
        EXPECT_EQ(Text(d, "text_tigan2"), L"共3小题，每题2分，共6分");
        EXPECT_EQ(Text(d, "text_single_content"), L"01.计算机中负责运算和控制的部件是：");
        EXPECT_EQ(Text(d, "radio_single_B"), L"内存");
        EXPECT_TRUE(Visible(d, "win_single_content"));
        EXPECT_FALSE(Visible(d, "win_check_content"));
        EXPECT_FALSE(Visible(d, "btn_goto"));
        EXPECT_FALSE(Visible(d, "win_tab"));

        // Going back from the first question of the paper leaves the index at 0.
        Click(d, "btn_last"); // stays on the first question
        EXPECT_EQ(e.GetCurIndex(), 0);
        Check(d, "radio_single_A");
        Click(d, "btn_next");
        // Moving on shows a question with no option checked.
        EXPECT_FALSE(Radio(d, "radio_single_A")->isChecked()); // a fresh question
        Check(d, "radio_single_B");
        Click(d, "btn_next");
        Check(d, "radio_single_C");
        Click(d, "btn_next"); // into true/false
        EXPECT_EQ(e.GetCurKind(), KIND_PD);
        EXPECT_EQ(Text(d, "text_tigan"), L"二.判断题");
        EXPECT_EQ(Text(d, "text_check_content"), L"01.断电后内存中的数据会丢失。");
        EXPECT_TRUE(Visible(d, "win_check_content"));
        EXPECT_FALSE(Visible(d, "win_single_content"));
        // Going back across a kind boundary lands on the last question of the earlier kind, with
        // its stored answer checked.
        Click(d, "btn_last"); // back to the last single choice, its answer loaded
        EXPECT_EQ(e.GetCurKind(), KIND_DX);
        EXPECT_EQ(e.GetCurIndex(), 2);
        EXPECT_TRUE(Radio(d, "radio_single_C")->isChecked());
        Click(d, "btn_next");
        Check(d, "radio_check_true");
        Click(d, "btn_next");
        Check(d, "radio_check_true");
        Click(d, "btn_next"); // the third stays unanswered
        Click(d, "btn_next"); // into fill-in
        EXPECT_EQ(e.GetCurKind(), KIND_TK);
        EXPECT_EQ(Text(d, "text_tigan"), L"三.填空题");
        EXPECT_TRUE(Visible(d, "edit_complete_1"));
        // Fill-in 01 has one blank, so only the first edit is shown; fill-in 02 shows two, and the
        // edits start empty.
        EXPECT_FALSE(Visible(d, "edit_complete_2"));
        Fill(d, 1, "1024");
        Click(d, "btn_next");
        EXPECT_TRUE(Visible(d, "edit_complete_2"));
        EXPECT_FALSE(Visible(d, "edit_complete_3"));
        EXPECT_EQ(Text(d, "edit_complete_1"), L"");
        Fill(d, 1, "万维网");
        Fill(d, 2, "x");
        Click(d, "btn_last");
        EXPECT_EQ(Text(d, "edit_complete_1"), L"1024");
        // 1pd03 was never answered, so its option stays unchecked.
        Click(d, "btn_last"); // back across the boundary to true/false
        EXPECT_EQ(e.GetCurKind(), KIND_PD);
        EXPECT_EQ(e.GetCurIndex(), 2);
        EXPECT_FALSE(Radio(d, "radio_check_true")->isChecked());
        Click(d, "btn_next");
        Click(d, "btn_next");
        EXPECT_EQ(Text(d, "edit_complete_1"), L"万维网");
        EXPECT_EQ(Text(d, "edit_complete_2"), L"x");
        // Fill-in 03 is passed without typing; its three empty blanks are stored as " ; ; " (see
        // the expected answers below).
        Click(d, "btn_next"); // the third fill-in is only passed through
        Click(d, "btn_next");
        EXPECT_EQ(e.GetCurIndex(), 3);
        // All operation questions were deleted: the pane shows the no-question text, btn_goto is
        // hidden and going on does not move past it.
        Click(d, "btn_next"); // the operation kind is empty
        EXPECT_EQ(e.GetCurKind(), KIND_CZ);
        EXPECT_EQ(Text(d, "text_tigan"), L"四.操作题");
        EXPECT_TRUE(Visible(d, "text_notx"));
        EXPECT_EQ(Text(d, "text_notx"), L"本题型没有试题");
        EXPECT_FALSE(Visible(d, "win_complete_content"));
        EXPECT_FALSE(Visible(d, "btn_goto"));
        Click(d, "btn_next"); // nothing beyond
        EXPECT_EQ(e.GetCurKind(), KIND_CZ);
        Click(d, "btn_last"); // back to the last fill-in
        EXPECT_EQ(e.GetCurKind(), KIND_TK);
        EXPECT_EQ(e.GetCurIndex(), 3);
        EXPECT_FALSE(Visible(d, "text_notx"));
        EXPECT_TRUE(Visible(d, "edit_complete_4"));

        // btn_sel opens the board modally; each board expectation below clicks the tile to jump
        // to, consumed in the order the boards open.
        Click(d, "btn_sel"); // the board: jump to true/false 01
        EXPECT_EQ(e.GetCurKind(), KIND_PD);
        EXPECT_EQ(e.GetCurIndex(), 0);
        EXPECT_TRUE(Radio(d, "radio_check_true")->isChecked());
        EXPECT_TRUE(Visible(d, "win_check_content"));
        Click(d, "btn_sel"); // the board again: fill-in 04
        EXPECT_EQ(e.GetCurKind(), KIND_TK);
        EXPECT_EQ(e.GetCurIndex(), 3);
        Fill(d, 1, "硬件");
        Fill(d, 2, "软件");
        Fill(d, 3, "数据");
        Fill(d, 4, "指令");
        SaveScreenshot(d); // a fill-in question, answered
        // Submitting runs the confirmation dialog first, from the last expectation; afterwards the
        // answering view is hidden and the state is SUBMIT_CONFIRMED.
        Click(d, "btn_submit");
        EXPECT_FALSE(Visible(d, "win_exam"));
        EXPECT_FALSE(Visible(d, "win_btn"));
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_CONFIRMED);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 5000));
        EXPECT_FALSE(Visible(d, "win_wait"));
        EXPECT_TRUE(Visible(d, "text_result"));
        // 18 is the sum of the scores below: 2 + 2 + 0, then 2 + 0 + 0, then 2 + 2 + 0 + 8.
        EXPECT_EQ(Text(d, "text_allscore"), L"18");

        const std::map<const char*, std::vector<ResultRow>> expected = {
            {"list_dx",
             {{L"计算机中负责运算和控制的部件是：", 2, L"A", L"A", 2},
              {L"用于传输文件的协议是：", 2, L"B", L"B", 2},
              {L"计算机内部采用的数制是：", 2, L"A", L"C", 0}}},
            {"list_pd",
             {{L"断电后内存中的数据会丢失。", 2, L"T", L"T", 2},
              {L"一个字节由十六个二进制位组成。", 2, L"F", L"T", 0},
              // Unanswered against an empty standard answer: no marks.
              {L"电子邮件可以同时发送给多个收件人。", 2, L"", L"", 0}}},
            {"list_tk",
             {{L"1 KB 等于____字节。", 2, L"1024", L"1024", 2},
              // One of two pieces right: 4 / 2.
              {L"网址中的 “www” 代表____，“http” 代表____。", 4, L"万维网;超文本传输协议", L"万维网;x", 2},
              {L"常见的三种程序结构是顺序、____和____；另一种常见的数据结构是____。", 6, L"分支;循环;数组",
               L" ; ; ", 0},
              {L"计算机系统由____和____组成；程序由____和____组成。", 8, L"硬件;软件;数据;指令",
               L"硬件;软件;数据;指令", 8}}},
        };
        for (const auto& [name, rows] : expected) {
            auto* list = d.FindChildByName<ListCtrl>(name);
            ASSERT_NE(list, nullptr) << name;
            // Every result list has 21 rows whatever the number of questions; rows past the last
            // question are blank in all six columns.
            ASSERT_EQ(list->rowCount(), 21) << name;
            // The marks column is padded with 15 spaces in list_tk and 16 in the other lists.
            const int fzPad = std::string(name) == "list_tk" ? 15 : 16;
            for (int row = 0; row < 21; ++row) {
                SCOPED_TRACE(std::string(name) + " row " + std::to_string(row));
                if (row < static_cast<int>(rows.size())) {
                    const ResultRow& r = rows[static_cast<size_t>(row)];
                    wchar_t number[16];
                    // The number cell is seven spaces then a two-digit number, e.g. "       01".
                    std::swprintf(number, 16, L"       %02d", row + 1);
                    EXPECT_EQ(Cell(d, name, row, 0), number);
                    EXPECT_EQ(Cell(d, name, row, 1), r.tm);
                    EXPECT_EQ(Cell(d, name, row, 2), Pad(fzPad, std::to_wstring(r.fz)));
                    EXPECT_EQ(Cell(d, name, row, 3), Pad(16, r.bzda));
                    EXPECT_EQ(Cell(d, name, row, 4), Pad(16, r.da));
                    EXPECT_EQ(Cell(d, name, row, 5), Pad(17, std::to_wstring(r.score)));
                } else {
                    for (int column = 0; column < 6; ++column) {
                        EXPECT_EQ(Cell(d, name, row, column), L"");
                    }
                }
            }
        }
        // The operation list has four columns and is blank, since the paper has no operation
        // questions.
        auto* cz = d.FindChildByName<ListCtrl>("list_cz");
        ASSERT_EQ(cz->rowCount(), 21);
        EXPECT_EQ(cz->columnCount(), 4);
        for (int row = 0; row < 21; ++row) {
            for (int column = 0; column < 4; ++column) {
                EXPECT_EQ(Cell(d, "list_cz", row, column), L"");
            }
        }
        SaveScreenshot(d);
        Click(d, "btn_finish");
    });
    Expect("XML_STUXUANTI", [](HostDialog& d) {
        // At the first board three questions are unanswered: 1pd03, 1tk03 and 1tk04.
        EXPECT_EQ(Text(d, "text_tishi"), L"提示：你还有3道题没有作答！");
        EXPECT_EQ(Text(d, "text_dxt"), L"一.单选题（6分）");
        EXPECT_EQ(Text(d, "text_pdt"), L"二.判断题（6分）");
        EXPECT_EQ(Text(d, "text_tkt"), L"三.填空题（8分）");
        EXPECT_EQ(Text(d, "text_czt"), L"四.操作题（0分）");
        auto button = [&d](const char* view, int position) {
            return d.FindChildByName<TileView>(view)->Tile(position)->findChild<QPushButton*>("btn_st");
        };
        EXPECT_EQ(d.FindChildByName<TileView>("operation_tile")->TileCount(), 0);
        ASSERT_EQ(d.FindChildByName<TileView>("complete_tile")->TileCount(), 4);
        EXPECT_EQ(button("single_tile", 2)->text(), QString("03"));
        // Answered tiles selected; unanswered choice tiles keep the template's colour; every
        // fill-in tile white; a fill-in only passed through is not answered.
        EXPECT_TRUE(IsSelected(button("single_tile", 0)));
        EXPECT_EQ(button("single_tile", 0)->property("colorText").toString(), QString("#ffffff"));
        EXPECT_FALSE(IsSelected(button("check_tile", 2)));
        EXPECT_FALSE(button("check_tile", 2)->property("colorText").isValid());
        EXPECT_TRUE(IsSelected(button("complete_tile", 1)));
        EXPECT_FALSE(IsSelected(button("complete_tile", 2)));
        EXPECT_EQ(button("complete_tile", 2)->property("colorText").toString(), QString("#ffffff"));
        EXPECT_FALSE(IsSelected(button("complete_tile", 3)));
        // The focus starts on the tile of the question on screen.
        EXPECT_EQ(d.Window()->focusWidget(), button("complete_tile", 3));
        EXPECT_EQ(button("complete_tile", 3)->property("position").toInt(), 3);
        // Clicking a tile closes the board and shows that question, here true/false 01.
        QTest::mouseClick(button("check_tile", 0), Qt::LeftButton);
    });
    Expect("XML_STUXUANTI", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "text_tishi"), L"提示：你还有3道题没有作答！");
        QTest::mouseClick(
            d.FindChildByName<TileView>("complete_tile")->Tile(3)->findChild<QPushButton*>("btn_st"),
            Qt::LeftButton);
    });
    // The confirmation expectation is registered last because it is the fourth dialog to open; by
    // then only 1pd03 and 1tk03 are unanswered.
    ExpectConfirmation(L"你还有2道题未作答，确认要提交答卷吗？");

    EXPECT_EQ(exam.DoModal(), IDOK);
    EXPECT_EQ(exam.GetResultCode(), 0);
    // Blanks are joined with ';', and a fill-in that was only passed through is stored as spaces
    // between the separators.
    const std::map<std::string, std::string> stored = {{"1dx01", "A"},     {"1dx02", "B"},
                                                       {"1dx03", "C"},     {"1pd01", "T"},
                                                       {"1pd02", "T"},     {"1pd03", ""},
                                                       {"1tk01", "1024"},  {"1tk02", "万维网;x"},
                                                       {"1tk03", " ; ; "}, {"1tk04", "硬件;软件;数据;指令"}};
    EXPECT_EQ(Answers(), stored);
}

namespace {

// A key pressed on whatever has the focus in the dialog's window. Without a window manager the
// offscreen platform does not activate a new window by itself.
void Key(HostDialog& d, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // The offscreen platform does not activate a new window by itself, so activation is requested
    // and then awaited for up to 2 s.
    if (!d.Window()->isActiveWindow()) {
        d.Window()->activateWindow();
    }
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.Window(), 2000)) << d.LayoutName();
    QWidget* target = d.Window()->focusWidget();
    // The key goes to the focus widget, or to the window when nothing has the focus.
    QTest::keyClick(target ? target : d.Window(), static_cast<Qt::Key>(key), modifiers);
}

void TypeKeys(HostDialog& d, const char* text)
{
    for (const char* c = text; *c; ++c) {
        // A tab character becomes Key_Tab; any other character is sent as the Qt key with its
        // uppercase code, which is the key code Qt uses for letters and digits.
        Key(d, *c == '\t' ? static_cast<int>(Qt::Key_Tab) : static_cast<int>(QChar(*c).toUpper().unicode()));
    }
}

} // namespace

TEST_F(ExamTest, OnePaperByKeysAlone)
{
    SignIn();
    Sql("delete from sj where tmbh like '1cz%';");
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        CStudExamDlg& e = static_cast<CStudExamDlg&>(d);
        // The exam opens with the focus on option A of the first question.
        EXPECT_EQ(d.Window()->focusWidget(), d.FindChildByName<QWidget>("radio_single_A"));
        EXPECT_NE(Text(d, "text_keys").find(L"Ctrl+Enter"), std::wstring::npos);
        TypeKeys(d, "A");
        Key(d, Qt::Key_PageDown);
        TypeKeys(d, "B");
        Key(d, Qt::Key_PageDown);
        // Pressing D checks option D and moves the focus onto it.
        TypeKeys(d, "D");
        EXPECT_TRUE(d.FindChildByName<QRadioButton>("radio_single_D")->isChecked());
        EXPECT_EQ(d.Window()->focusWidget(), d.FindChildByName<QWidget>("radio_single_D"));
        Key(d, Qt::Key_PageDown);
        EXPECT_EQ(e.GetCurKind(), KIND_PD);
        TypeKeys(d, "T");
        Key(d, Qt::Key_PageDown);
        TypeKeys(d, "F");
        Key(d, Qt::Key_PageDown);
        TypeKeys(d, "T");
        Key(d, Qt::Key_PageDown);
        EXPECT_EQ(e.GetCurKind(), KIND_TK);
        EXPECT_EQ(d.Window()->focusWidget(), d.FindChildByName<QWidget>("edit_complete_1"));
        TypeKeys(d, "1024");
        Key(d, Qt::Key_PageDown);
        // "abc" goes into blank 1, the tab moves to blank 2, and "tf" is typed there rather than
        // answering a true/false question.
        TypeKeys(d, "abc\ttf"); // letters in a blank are typing, not shortcuts
        EXPECT_EQ(Text(d, "edit_complete_2"), L"tf");
        Key(d, Qt::Key_PageDown);
        TypeKeys(d, "x\ty\tz");
        Key(d, Qt::Key_PageDown);
        // PageUp returns to fill-in 03, whose stored last blank "z" is shown again.
        Key(d, Qt::Key_PageUp);
        EXPECT_EQ(e.GetCurIndex(), 2);
        EXPECT_EQ(Text(d, "edit_complete_3"), L"z");
        // Ctrl+B opens the board; the first board expectation moves the focus to fill-in 04 and
        // presses Enter.
        Key(d, Qt::Key_B, Qt::ControlModifier); // the board: on to fill-in 04
        EXPECT_EQ(e.GetCurIndex(), 3);
        TypeKeys(d, "a\tb\tc\td");
        // The second board is left with Esc and the current question stays fill-in 04; its blanks
        // were saved as the board opened.
        Key(d, Qt::Key_B, Qt::ControlModifier); // the board once more, left with Esc
        EXPECT_EQ(e.GetCurIndex(), 3);
        EXPECT_EQ(Text(d, "edit_complete_4"), L"d");
        // Ctrl+Enter hands in through the keyboard-driven confirmation expectation.
        Key(d, Qt::Key_Return, Qt::ControlModifier); // hand in
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 5000));
        EXPECT_EQ(d.Window()->focusWidget(), d.FindChildByName<QWidget>("btn_finish"));
        // Six answers are right at 2 marks each: 12.
        EXPECT_EQ(Text(d, "text_allscore"), L"12"); // A, B, T, F, T and 1024
        Key(d, Qt::Key_Return);
    });
    Expect("XML_STUXUANTI", [](HostDialog& d) {
        auto tile = [&d](const char* view, int position) {
            return d.FindChildByName<TileView>(view)->Tile(position)->findChild<QPushButton*>("btn_st");
        };
        // The first board opens with the focus on the tile of fill-in 03, the question on screen
        // when Ctrl+B was pressed.
        EXPECT_EQ(d.Window()->focusWidget(), tile("complete_tile", 2));
        Key(d, Qt::Key_Up); // into the true/false tiles above
        EXPECT_EQ(d.Window()->focusWidget(), tile("check_tile", 2));
        Key(d, Qt::Key_Down);
        EXPECT_EQ(d.Window()->focusWidget(), tile("complete_tile", 2));
        Key(d, Qt::Key_Right);
        EXPECT_EQ(d.Window()->focusWidget(), tile("complete_tile", 3));
        Key(d, Qt::Key_Return);
    });
    Expect("XML_STUXUANTI", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "text_tishi"), L"提示：你还有0道题没有作答！"); // fill-in 04 saved on the way in
        Key(d, Qt::Key_Escape);
    });
    // Both confirmations with the keyboard: the focus onto 是, then Space twice.
    Expect("XML_STUMSG", [](HostDialog& d) {
        auto* yes = d.FindChildByName<QWidget>("btn_yes");
        // Tabs up to six times until the yes button has the focus, then Space presses it twice.
        for (int i = 0; i < 6 && d.Window()->focusWidget() != yes; ++i) {
            Key(d, Qt::Key_Tab);
        }
        ASSERT_EQ(d.Window()->focusWidget(), yes);
        Key(d, Qt::Key_Space);
        EXPECT_EQ(Text(d, "message2_text"), L"最后提示：提交试卷后，你不能再答题或修改！");
        Key(d, Qt::Key_Space);
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    EXPECT_EQ(exam.GetResultCode(), 0);
    // Tabs between blanks become the ';' separators, e.g. "x\ty\tz" is stored as "x;y;z".
    const std::map<std::string, std::string> stored = {
        {"1dx01", "A"}, {"1dx02", "B"},    {"1dx03", "D"},      {"1pd01", "T"},     {"1pd02", "F"},
        {"1pd03", "T"}, {"1tk01", "1024"}, {"1tk02", "abc;tf"}, {"1tk03", "x;y;z"}, {"1tk04", "a;b;c;d"}};
    EXPECT_EQ(Answers(), stored);
}

// The board is taller than its window: the focused tile is scrolled into sight when the board
// opens on a question far down and as the arrow keys move the focus back up.
TEST_F(ExamTest, TheBoardKeepsTheFocusedTileInSight)
{
    SignInToTheWholePaper();
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        CStudExamDlg& e = static_cast<CStudExamDlg&>(d);
        // Jumps straight to operation question 3 (index 2) and shows it, so the board opens on a
        // tile near its bottom.
        e.SetCurrent(KIND_CZ, 2);
        e.ShowPane(KIND_CZ);
        e.ShowQuestion(SHOW_CURRENT);
        Key(d, Qt::Key_B, Qt::ControlModifier);
        d.EndDialog(IDCANCEL);
    });
    Expect("XML_STUXUANTI", [](HostDialog& d) {
        auto* area = d.FindChildByName<QScrollArea>("board_scroll");
        // The board's content must be taller than its viewport, or there is nothing to scroll and
        // the checks prove nothing.
        ASSERT_GT(area->widget()->height(), area->viewport()->height())
            << "the board fits: nothing to scroll";
        // A widget is in sight when its whole rectangle, mapped into viewport coordinates, lies
        // within the viewport.
        auto inSight = [area](QWidget* w) {
            return area->viewport()->rect().contains(
                QRect(w->mapTo(area->viewport(), QPoint(0, 0)), w->size()));
        };
        auto* tile =
            d.FindChildByName<TileView>("operation_tile")->Tile(2)->findChild<QPushButton*>("btn_st");
        ASSERT_TRUE(QTest::qWaitFor([&d, tile]() { return d.Window()->focusWidget() == tile; }, 2000));
        EXPECT_TRUE(inSight(tile));
        for (int row = 0; row < 4; ++row) { // fill-in, true/false, single-choice rows 2 and 1
            Key(d, Qt::Key_Up);
        }
        QWidget* top = d.Window()->focusWidget();
        EXPECT_EQ(top,
                  d.FindChildByName<TileView>("single_tile")->Tile(2)->findChild<QPushButton*>("btn_st"));
        EXPECT_TRUE(inSight(top));
        Key(d, Qt::Key_Escape);
    });
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
}

// A question longer than the screen is never cut off: the question scrolls, and the option the
// examinee picks by key is brought into sight whole.
TEST_F(ExamTest, ALongQuestionScrollsToThePickedOption)
{
    SignIn();
    // Forty extra lines make the question text taller than the screen.
    std::string text = "很长的题目";
    for (int line = 0; line < 40; ++line) {
        text += "\n第" + std::to_string(line) + "行";
    }
    // The text is spliced into a SQL literal, which works only because it holds no quote
    // characters.
    Sql("update dxt set tm = '" + text + "' where tmbh = '1dx01';");
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        // The whole text has its room, however little of it is in sight at once.
        auto* text = d.FindChildByName<QLabel>("text_single_content");
        // The label is given at least the height its text needs at its width, so no line is cut
        // off.
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        TypeKeys(d, "D");
        auto* option = d.FindChildByName<QRadioButton>("radio_single_D");
        ASSERT_EQ(d.Window()->focusWidget(), option);
        EXPECT_TRUE(option->isChecked());
        // The option's visible region must be its whole rectangle, and the rectangle must lie
        // within the screen's available area.
        EXPECT_EQ(option->visibleRegion().boundingRect(), option->rect());
        const QRect onScreen(option->mapToGlobal(QPoint(0, 0)), option->size());
        EXPECT_TRUE(d.Window()->screen()->availableGeometry().contains(onScreen));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
}

namespace {

// A monotonic clock the test moves by hand.
struct ManualClock
{
    // Each read of the installed clock returns `now`; tests move time forward by adding to it.
    CStudExamDlg::Clock::time_point now = CStudExamDlg::Clock::time_point(std::chrono::hours(1000));
    void Install()
    {
        // The clock captures this object, so the clock object must outlive every call; each test
        // declares it before the dialog, so it is destroyed after the dialog.
        CStudExamDlg::SetClock([this]() { return now; });
    }
    ~ManualClock() { CStudExamDlg::SetClock(nullptr); }
};

} // namespace

TEST_F(ExamTest, TimeUpHandsInAtTheDeadlineEvenWithLateTicks)
{
    // A 2-minute exam.
    SignIn(2);
    // No grading library in Root(), so grading after the hand-in fails with an error box.
    SetZipLibraryDir(Root().toStdString()); // no grading library there
    ManualClock clock;
    clock.Install();
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [&clock](HostDialog& d) {
        using std::chrono::milliseconds;
        // Until the first tick, no time is shown.
        EXPECT_EQ(Text(d, "text_time"), L"");
        clock.now += milliseconds(1000);
        d.PostMessage(UM_EXAMTICK);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Text(d, "text_time") == L"01分59秒"; }, 3000));
        Check(d, "radio_single_A"); // on screen, not yet left
        // After 60.5 s of the 120 s, 59.5 s remain and show as 01分00秒, so the display rounds the
        // remainder up to whole seconds.
        clock.now += milliseconds(59500);
        d.PostMessage(UM_EXAMTICK);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Text(d, "text_time") == L"01分00秒"; }, 3000));
        EXPECT_TRUE(Visible(d, "win_exam"));
        // The UI thread was busy past the deadline: the next tick hands in all the same.
        AnswerNextMessageBox(IDOK);
        // A single jump far past the deadline: the time shows zero and the hand-in is of the
        // time-up kind.
        clock.now += milliseconds(300000);
        d.PostMessage(UM_EXAMTICK);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 3000));
        EXPECT_EQ(Text(d, "text_time"), L"00分00秒");
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_TIMEUP);
        // Grading unavailable: the error message, no marks, and the examinee can still leave.
        const std::vector<MessageBoxCall> boxes = TakeMessageBoxCalls();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, L"检测到系统运行环境支持不足，请确认是否已安装相关软件！");
        EXPECT_EQ(boxes[0].caption, L"错误");
        EXPECT_FALSE(Visible(d, "text_result"));
        EXPECT_EQ(d.FindChildByName<ListCtrl>("list_dx")->rowCount(), 0);
        EXPECT_TRUE(Visible(d, "btn_finish"));
        // ClickButton drives the hidden next button directly; the index stays at 0.
        d.ClickButton("btn_next"); // hidden with the answering view, and it would move nothing
        EXPECT_EQ(static_cast<CStudExamDlg&>(d).GetCurIndex(), 0);
        Click(d, "btn_finish");
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    EXPECT_EQ(exam.GetResultCode(), 0);
    // The checked option was stored even though the examinee never moved off the question.
    EXPECT_EQ(Answers()["1dx01"], "A");
}

// The deadline passes while the board is open: the board goes away and the hand-in shows.
TEST_F(ExamTest, TimeUpWithTheBoardOpenEndsTheBoard)
{
    SignIn(2);
    SetZipLibraryDir(Root().toStdString());
    ManualClock clock;
    clock.Install();
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [this, &clock, &exam](HostDialog& d) {
        Check(d, "radio_single_B");
        // The board expectation is registered inside the exam handler, before the board opens; it
        // moves the clock past the 2-minute deadline and posts the tick to the exam dialog, not to
        // the board.
        Expect("XML_STUXUANTI", [&clock, &exam](HostDialog&) {
            AnswerNextMessageBox(IDOK); // grading unavailable here
            clock.now += std::chrono::minutes(3);
            exam.PostMessage(UM_EXAMTICK);
        });
        // The click returns only once the board has ended, after which the result view must
        // appear.
        Click(d, "btn_sel"); // returns once the board's run has ended
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 3000));
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_TIMEUP);
        Click(d, "btn_finish");
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    EXPECT_EQ(Answers()["1dx01"], "B");
}

TEST_F(ExamTest, NoDurationNoCountdown)
{
    SignIn(0);
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        // With a duration of 0, ticks change nothing on screen and the answering view stays.
        d.PostMessage(UM_EXAMTICK);
        d.PostMessage(UM_EXAMTICK);
        QTest::qWait(50);
        EXPECT_EQ(Text(d, "text_time"), L"");
        EXPECT_TRUE(Visible(d, "win_exam"));
        d.RequestClose();
    });
    // Closing asks once; a single yes cancels the exam with result -1 and leaves the state
    // SUBMIT_OPEN.
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); });
    EXPECT_EQ(exam.DoModal(), IDCANCEL);
    EXPECT_EQ(exam.GetResultCode(), -1);
    EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_OPEN);
}

TEST_F(ExamTest, ResumedExamCountsToItsDeadlineAndShowsStoredAnswers)
{
    SignIn(90);
    ManualClock clock;
    clock.Install();
    Sql("update sj set da = 'C' where tmbh = '1dx01';");
    CStudExamDlg::StartOptions resume;
    // The resume deadline, ten minutes from the clock's now, sets the countdown instead of the
    // 90-minute duration.
    resume.deadline = clock.now + std::chrono::minutes(10);
    resume.showStoredAnswers = true;
    CStudExamDlg exam(resume);
    Expect("XML_STUEXAM", [](HostDialog& d) {
        EXPECT_TRUE(d.FindChildByName<QRadioButton>("radio_single_C")->isChecked());
        d.PostMessage(UM_EXAMTICK);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Text(d, "text_time") == L"10分00秒"; }, 3000));
        // Forced by the server: no questions asked.
        static_cast<CStudExamDlg&>(d).HandIn(SUBMIT_FORCED);
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_FORCED);
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 5000));
        Click(d, "btn_finish");
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
}

TEST_F(ExamTest, EmptyKindsAndAnOperationOnlyPaper)
{
    // No office on this workstation: the operation window still shows the task.
    SetSetting("PENDREL", "office", "/nonexistent/soffice");
    SignIn();
    // Only the operation questions are left, so the exam opens on the operation kind.
    Sql("delete from sj where kmbh = 1 and tmbh not like '1cz%';");
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        CStudExamDlg& e = static_cast<CStudExamDlg&>(d);
        EXPECT_EQ(e.GetCurKind(), KIND_CZ);
        EXPECT_TRUE(Visible(d, "win_operation_content"));
        EXPECT_FALSE(Visible(d, "win_single_content"));
        EXPECT_TRUE(Visible(d, "btn_goto"));
        EXPECT_FALSE(Visible(d, "btn_again"));
        EXPECT_EQ(Text(d, "text_tigan"), L"四.操作题");
        EXPECT_EQ(Text(d, "text_operation_content"), L"01.试题要求");
        EXPECT_EQ(Text(d, "edit_operation_content"), e.Manager().Czt()[0].tm);
        EXPECT_FALSE(e.Manager().Czt()[0].tm.empty());
        Click(d, "btn_next");
        Click(d, "btn_next"); // stays on the last operation question
        EXPECT_EQ(e.GetCurIndex(), 1);
        Click(d, "btn_last");
        // Going back from the first operation question steps through each empty kind one press at
        // a time, each showing index -1 and the no-question text.
        Click(d, "btn_last"); // back into the empty kinds, one press each
        const struct
        {
            int kind;
            const wchar_t* title;
        } empties[] = {{KIND_TK, L"三.填空题"}, {KIND_PD, L"二.判断题"}};
        for (const auto& empty : empties) {
            EXPECT_EQ(e.GetCurKind(), empty.kind);
            EXPECT_EQ(e.GetCurIndex(), -1);
            EXPECT_EQ(Text(d, "text_tigan"), empty.title);
            EXPECT_TRUE(Visible(d, "text_notx"));
            EXPECT_FALSE(Visible(d, "win_operation_content"));
            EXPECT_FALSE(Visible(d, "btn_goto"));
            Click(d, "btn_last");
        }
        EXPECT_EQ(e.GetCurKind(), KIND_DX);
        Click(d, "btn_last"); // the start of the paper
        EXPECT_EQ(e.GetCurKind(), KIND_DX);
        // From the empty start, three presses pass single choice, true/false and fill-in to reach
        // operation question 01.
        for (int press = 0; press < 3; ++press) {
            Click(d, "btn_next");
        }
        EXPECT_EQ(e.GetCurKind(), KIND_CZ);
        EXPECT_EQ(e.GetCurIndex(), 0);
        EXPECT_TRUE(Visible(d, "btn_goto"));
        EXPECT_FALSE(Visible(d, "text_notx"));
        // btn_goto opens the operation dialog, handled by the expectation below, and on return the
        // button is still shown.
        Click(d, "btn_goto");
        EXPECT_TRUE(Visible(d, "btn_goto"));
        Click(d, "btn_submit");
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 5000));
        EXPECT_EQ(Text(d, "text_allscore"), L"0"); // the documents as handed out
        Click(d, "btn_finish");
    });
    Expect("XML_STUCZT", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "text_tmyq"), L"01.试题要求");
        EXPECT_FALSE(Text(d, "richedit_czt").empty());
        Click(d, "btn_return");
    });
    // Both operation questions count as unanswered at the confirmation.
    ExpectConfirmation(L"你还有2道题未作答，确认要提交答卷吗？");
    EXPECT_EQ(exam.DoModal(), IDOK);
}

TEST_F(ExamTest, LongKindsShowTwentyOneRowsAndManyBlanksRepeatTheFourth)
{
    SignIn();
    // 25 single-choice questions, a fill-in with six blanks and one with none.
    std::string sql =
        "delete from sj where tmbh like '1cz%'; update tkt set input = '6' where tmbh = '1tk04';"
        "update tkt set input = '0' where tmbh = '1tk01';";
    // Adds 22 single-choice questions, 1dx104 to 1dx125. Their xh values run from -36 to -15,
    // below those of the existing questions, so they come first when ordered by xh.
    for (int i = 4; i <= 25; ++i) {
        const std::string tmbh = "1dx" + std::to_string(i + 100);
        sql += "insert into sj (tmbh, xh, fz, bzda, da, kmbh) values ('" + tmbh + "', " +
               std::to_string(i - 40) + ", 2, 'A', '', 1); insert into dxt values ('" + tmbh + "', '题" +
               std::to_string(i) + "', 'a', 'b', 'c', 'd');";
    }
    Sql(sql);
    CStudExamDlg exam;
    Expect("XML_STUEXAM", [](HostDialog& d) {
        CStudExamDlg& e = static_cast<CStudExamDlg&>(d);
        EXPECT_EQ(e.Count(KIND_DX), 25);
        e.SetCurrent(KIND_TK, 0);
        e.ShowPane(KIND_TK);
        // Fill-in 01 now has zero blanks, so all four edits are hidden.
        e.ShowQuestion(SHOW_CURRENT); // no blanks: all four edits hidden
        for (const char* edit :
             {"edit_complete_1", "edit_complete_2", "edit_complete_3", "edit_complete_4"}) {
            EXPECT_FALSE(Visible(d, edit)) << edit;
        }
        Click(d, "btn_next");
        Click(d, "btn_next");
        Click(d, "btn_next"); // six blanks: the edits stay as they were (three shown)
        EXPECT_EQ(e.GetCurIndex(), 3);
        // Fill-in 04 has six blanks but only three edits are shown, so the fourth is shown by hand
        // to type into it.
        d.FindChildByName<QWidget>("edit_complete_4")->setVisible(true);
        Fill(d, 1, "a");
        Fill(d, 4, "d");
        Click(d, "btn_last");
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_submit");
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return Visible(d, "win_tab"); }, 3000));
        auto* list = d.FindChildByName<ListCtrl>("list_dx");
        ASSERT_EQ(list->rowCount(), 21);
        // Of 25 single-choice questions only 21 rows are listed; the last is numbered 21.
        EXPECT_EQ(list->GetSubItemText(20, 0), L"       21");
        EXPECT_EQ(list->GetSubItemText(0, 1), L"题4"); // the added questions come first by xh
        Click(d, "btn_finish");
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        Click(d, "btn_yes");
        Click(d, "btn_yes");
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    // With six blanks, blanks 2 and 3 are empty and blanks 5 and 6 repeat the fourth edit's text;
    // a fill-in with no blanks stores an empty answer.
    EXPECT_EQ(Answers()["1tk04"], "a; ; ;d;d;d");
    EXPECT_EQ(Answers()["1tk01"], "");
}
