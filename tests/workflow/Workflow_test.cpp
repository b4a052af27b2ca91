/*
 * Drives the student sequence through RunWorkflow, from loading and log-in through subject choice,
 * entrance check, notice and ready dialogs to the exam, with every dialog scripted by Expect. Each
 * Expect queues a handler for the next dialog of that layout to open. A dialog opened while a
 * handler runs, such as a message after a click, takes the next queued handler, so expectations
 * are listed in opening order with nested ones included. Handlers click, type and compare texts,
 * and tests check g_pAppContext afterwards. Further tests cover settings read before the first
 * dialog, unusual ticket numbers, each message kind and an exception from the dialogs.
 */
#include "GuiTestBase.h"

#include "context/AppContext.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"
#include "workflow/DialogSequence.h"
#include "workflow/StudMsgDlg.h"
#include "workflow/StudentNotice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStackedWidget>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <stdexcept>

using namespace tallyro;
using tallyro::testsupport::GuiTestBase;

namespace {

// Compared verbatim with message1_text of the failure message, spacing and digits included.
const wchar_t* const kLoginFailure = L"你输入的信息不正确，请重新输入：         准考证号：65246291"
                                     L"                             密码：907215";

// Hashes a file's whole contents with SHA-256; it is used only to compare two states of the
// working database for equality.
QByteArray Digest(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

class WorkflowTest : public GuiTestBase
{
protected:
    // Position 0 is the --请选择-- placeholder; 1 chooses 信息技术 and 2 chooses 通用技术, as the
    // whole-sequence and exit tests show.
    void ExpectChoice(int position)
    {
        Expect("XML_STUCHOOSE", [position](HostDialog& d) {
            d.FindChildByName<QComboBox>("cbx_subject")->setCurrentIndex(position);
            Click(d, "btn_confirm");
        });
    }

    // page is the msgtab index. It is 0 for the one-button layout with message1_text (kinds 1 and
    // 2 and the log-in failure) and 1 for the yes/no layout with message2_text (kinds 3 and 4), as
    // the MessageKinds test shows.
    void ExpectMessage(int page, const std::wstring& title, const char* button)
    {
        Expect("XML_STUMSG", [page, title, button](HostDialog& d) {
            EXPECT_EQ(d.FindChildByName<QStackedWidget>("msgtab")->currentIndex(), page);
            EXPECT_EQ(Text(d, "msgtitle_text"), title);
            Click(d, button);
        });
    }
};

} // namespace

TEST_F(WorkflowTest, WholeSequenceFromLoadingToTheExam)
{
    CreateContext();
    const QString working = DataDir() + "/info/dj/ksdb.db";
    const QString stale = DataDir() + "/info/dj/stale.txt";
    // A working tree left behind without answers: a stale file and a changed database. (One
    // with answers or a damaged database is put aside first: see the resume tests.)
    PrepareWorkingTree();
    // Changing a row makes the working database differ from the copy in info/st. The digest check
    // below then shows that the log-in press copied the database again.
    SQLite::Database(working.toStdString(), SQLite::OPEN_READWRITE).exec("update ksxx set xm = 'old'");
    QFile file(stale);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left over");
    file.close();

    Expect("XML_STULOAD", [](HostDialog&) {}); // ends itself after about two seconds
    Expect("XML_MAINWND", [this, working, stale](HostDialog& d) {
        Type(d, "user_name", "2026010001");
        Type(d, "password", "wrong");
        // The wrong password opens the failure message while this handler still runs; the STUMSG
        // handler queued next answers it.
        Click(d, "btn_login");
        // The message of kind 0 ran; the dialog stays with the texts as typed.
        EXPECT_TRUE(d.IsRunning());
        EXPECT_EQ(Text(d, "user_name"), L"2026010001");
        EXPECT_EQ(Text(d, "password"), L"wrong");
        // The press refreshed info/dj all the same: namesakes replaced, other files kept.
        EXPECT_EQ(Digest(working), Digest(DataDir() + "/info/st/ksdb.db"));
        EXPECT_TRUE(QFileInfo::exists(stale));
        // The failed press stored no ticket number.
        EXPECT_TRUE(g_pAppContext->GetZkzh().empty());
        // This press logs in, and the subject choice then opens without a click.
        Type(d, "password", "123456");
        Click(d, "btn_login");
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "msgtitle_text"), L"账号异常");
        EXPECT_EQ(Text(d, "message1_text"), kLoginFailure);
        EXPECT_EQ(Text(d, "btn_confirm"), L"关闭");
        Click(d, "btn_confirm");
    });
    // The subject choice opens by itself over the entrance check.
    Expect("XML_STUCHOOSE", [](HostDialog& d) {
        auto* subjects = d.FindChildByName<QComboBox>("cbx_subject");
        ASSERT_EQ(subjects->count(), 3);
        EXPECT_EQ(subjects->itemText(0), QString("--请选择--"));
        EXPECT_EQ(subjects->itemData(0).toInt(), 0);
        EXPECT_EQ(subjects->itemText(2), QString("通用技术"));
        EXPECT_EQ(subjects->itemData(2).toInt(), 2);
        Click(d, "btn_confirm"); // the placeholder: message of kind 1
        EXPECT_TRUE(d.IsRunning());
        subjects->setCurrentIndex(1);
        Click(d, "btn_confirm");
    });
    // Answers the kind 1 message opened by confirming the placeholder inside the choice handler.
    ExpectMessage(0, L"考试科目", "btn_confirm");
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "name_text"), L"张伟");
        EXPECT_EQ(Text(d, "username_text"), L"2026010001");
        EXPECT_EQ(Text(d, "id_text"), L"110101200801011234");
        EXPECT_EQ(Text(d, "subject_text"), L"信息技术");
        EXPECT_EQ(Text(d, "time_text"), L"90分钟");
        Click(d, "btn_ready");
    });
    Expect("XML_STUNOTICE", [this](HostDialog& d) {
        EXPECT_EQ(Text(d, "name_text"), L"张伟");
        EXPECT_EQ(Text(d, "username_text"), L"2026010001");
        EXPECT_EQ(Text(d, "subject_text"), L"信息技术");
        EXPECT_TRUE(Visible(d, "wadv"));
        EXPECT_FALSE(Visible(d, "richedit_notice"));
        EXPECT_FALSE(Text(d, "richedit_notice").empty()); // loaded, not shown yet
        Click(d, "btn_beginexam");                        // reveals the notice only
        EXPECT_FALSE(Visible(d, "wadv"));
        EXPECT_TRUE(Visible(d, "richedit_notice"));
        EXPECT_TRUE(d.IsRunning());
        SaveScreenshot(d);
        Click(d, "btn_beginexam"); // opens the ready dialog
    });
    Expect("XML_STUREADY", [](HostDialog& d) {
        Click(d, "btn_confirm"); // not ticked: message of kind 2
        EXPECT_TRUE(d.IsRunning());
        QTest::mouseClick(d.FindChildByName<QCheckBox>("check_agreenotice"), Qt::LeftButton);
        Click(d, "btn_confirm");
    });
    // Answers the kind 2 message opened by the unticked confirm above.
    ExpectMessage(0, L"开始考试", "btn_confirm");
    // State 6: the exam of the chosen subject; leaving it through the close button ends the program.
    Expect("XML_STUEXAM", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "text_undermsg"), L"信息技术：共39小题 满分110分 计时90分钟");
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), 4);
        Click(d, "btn_close");
    });
    // This is the kind 4 exit question from btn_close; yes ends RunWorkflow.
    ExpectMessage(1, L"提示", "btn_yes");

    RunWorkflow();

    // The context keeps what log-in and choice set: subject 1 with its 90-minute duration.
    EXPECT_EQ(g_pAppContext->GetZkzh(), L"2026010001");
    EXPECT_EQ(g_pAppContext->m_strXm.Get(), L"张伟");
    EXPECT_EQ(g_pAppContext->m_nKmbh.load(), 1);
    EXPECT_EQ(g_pAppContext->m_strSubject.Get(), L"信息技术");
    EXPECT_EQ(g_pAppContext->m_nDckssj.load(), 90);
}

TEST_F(WorkflowTest, ExitAndQuitLeadBackToLogIn)
{
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); }); // closed early: log-in follows
    ExpectLogin("2026010003", "654321");
    // Closing the choice leaves no subject, so the check shows an empty subject_text and btn_exit
    // returns to log-in.
    Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); }); // no choice
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "subject_text"), L"");
        Click(d, "btn_exit");
    });
    ExpectLogin("2026010003", "654321");
    ExpectChoice(1);
    // Ended with IDOK but neither confirmed nor sent back: the entrance check comes again.
    Expect("XML_STUCHECK", [](HostDialog& d) { d.EndDialog(IDOK); });
    // The choice opens again over the repeated check and this time takes position 2.
    ExpectChoice(2);
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "subject_text"), L"通用技术");
        Click(d, "btn_ready");
    });
    // The second btn_beginexam opens the ready dialog, which the STUREADY expectation below
    // closes. btn_quitexam then returns to log-in.
    Expect("XML_STUNOTICE", [](HostDialog& d) {
        Click(d, "btn_beginexam");
        Click(d, "btn_beginexam");
        Click(d, "btn_quitexam"); // after a closed ready dialog the notice is still there
    });
    Expect("XML_STUREADY", [](HostDialog& d) { Click(d, "btn_close"); });
    Expect("XML_MAINWND", [](HostDialog& d) { Click(d, "btn_close"); }); // ends the program
    RunWorkflow();
    // The last choice is kept: 2, not the 1 chosen earlier.
    EXPECT_EQ(g_pAppContext->m_nKmbh.load(), 2);
}

TEST_F(WorkflowTest, CloseAsksAndOnlyYesEnds)
{
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010001", "123456");
    ExpectChoice(1);
    Expect("XML_STUCHECK", [](HostDialog& d) {
        d.RequestClose(); // "no": stays
        EXPECT_TRUE(d.IsRunning());
        Click(d, "btn_close"); // "yes": ends
    });
    // These two answer the close request and btn_close in turn: no keeps the check running, yes
    // ends the run.
    ExpectMessage(1, L"提示", "btn_no");
    ExpectMessage(1, L"提示", "btn_yes");
    RunWorkflow();
}

TEST_F(WorkflowTest, NoticeCloseAndLogInWindowClose)
{
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010004", "a1b2c3");
    ExpectChoice(1);
    Expect("XML_STUCHECK", [](HostDialog& d) { Click(d, "btn_ready"); });
    Expect("XML_STUNOTICE", [](HostDialog& d) {
        std::wstring opened;
        SetShellOpener([&opened](const std::wstring& address) {
            opened = address;
            return true;
        });
        Click(d, "btn_link");
        EXPECT_EQ(opened, CStudNoticeDlg::LinkAddress());
        EXPECT_EQ(opened.rfind(L"https://", 0), 0u);
        // btn_close only asks: no keeps the notice running, and the window close that follows gets
        // yes and ends the run.
        Click(d, "btn_close");
        EXPECT_TRUE(d.IsRunning());
        d.RequestClose();
    });
    ExpectMessage(1, L"提示", "btn_no");
    ExpectMessage(1, L"提示", "btn_yes");
    RunWorkflow();
}

TEST_F(WorkflowTest, LogInWindowCloseStopsTheSequence)
{
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    Expect("XML_MAINWND", [](HostDialog& d) { d.RequestClose(); });
    RunWorkflow();
    EXPECT_TRUE(g_pAppContext->GetZkzh().empty());
}

TEST_F(WorkflowTest, KscommitOneLoadsParametersBeforeTheFirstDialog)
{
    struct Case
    {
        const char* kscommit;
        int dckssj;
        const wchar_t* zkzh;
    };
    // Only kscommit "1" loads the parameters before the loading dialog: dckssj becomes 90 and
    // kszkzh becomes the ticket number. "0" and an empty value leave 0 and an empty ticket.
    for (const Case& c : {Case{"1", 90, L"2026010002"}, Case{"0", 0, L""}, Case{"", 0, L""}}) {
        SCOPED_TRACE(c.kscommit);
        SetSetting("XSKTCONFIG", "kscommit", c.kscommit);
        SetSetting("XSKTCONFIG", "kszkzh", "2026010002");
        PrepareWorkingTree();
        CreateContext();
        Expect("XML_STULOAD", [c](HostDialog& d) {
            EXPECT_EQ(g_pAppContext->m_para.dckssj.load(), c.dckssj);
            d.RequestClose();
        });
        Expect("XML_MAINWND", [](HostDialog& d) { Click(d, "btn_close"); });
        RunWorkflow();
        EXPECT_EQ(g_pAppContext->GetZkzh(), c.zkzh);
        // Each case creates its own context, so the previous one is deleted and the pointer
        // cleared before the next CreateContext.
        delete g_pAppContext;
        g_pAppContext = nullptr;
    }
}

TEST_F(WorkflowTest, HostileTicketNumbersFindNothingAndChangeNothing)
{
    CreateContext();
    PrepareWorkingTree();
    const QString working = DataDir() + "/info/dj/ksdb.db";
    const QByteArray before = Digest(working);
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    Expect("XML_MAINWND", [working, before](HostDialog& d) {
        // Quotes, statement text and a trailing space are matched as plain text. None of them logs
        // in, the dialog stays open, and the database bytes match the refreshed copy.
        for (const char* zkzh : {"2026010001' OR '1'='1", "x'; DELETE FROM ksxx; --", "2026010001 "}) {
            Type(d, "user_name", zkzh);
            Type(d, "password", "123456");
            Click(d, "btn_login");
            EXPECT_TRUE(d.IsRunning()) << zkzh;
            EXPECT_EQ(Digest(working), before) << zkzh; // the database is as the refresh left it
            EXPECT_TRUE(g_pAppContext->GetZkzh().empty());
        }
        Type(d, "user_name", QString(600, '9')); // longer than the statement buffer
        Type(d, "password", "");
        Click(d, "btn_login");
        Type(d, "user_name", "2026010002"); // a quote inside the password is only a character
        Type(d, "password", "it's-me");
        Click(d, "btn_login");
    });
    // One failure message for each of the three ticket numbers above and one for the 600-digit
    // one. The last press succeeds and opens the choice.
    for (int i = 0; i < 4; ++i) {
        ExpectMessage(0, L"账号异常", "btn_confirm");
    }
    Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); });
    Expect("XML_STUCHECK", [this, working, before](HostDialog& d) {
        EXPECT_EQ(Text(d, "name_text"), L"李娜");
        EXPECT_EQ(Digest(working), before); // the refresh copied the same bytes; nothing was written
        Click(d, "btn_close");
    });
    ExpectMessage(1, L"提示", "btn_yes");
    RunWorkflow();
}

TEST_F(WorkflowTest, MessageKinds)
{
    CreateContext();
    struct Case
    {
        int kind;
        int unanswered;
        int page;
        const wchar_t* title;
        const wchar_t* text;
    };
    const Case cases[] = {
        {1, 0, 0, L"考试科目", L"请选择考试科目"},
        {2, 0, 0, L"开始考试", L"请先同意考生须知再开始考试"},
        {3, 0, 1, L"提示", L"你确定要提交答卷吗？"},
        {3, 3, 1, L"提示", L"你还有3道题未作答，确认要提交答卷吗？"},
        {4, 0, 1, L"提示", L"是否确认退出？"},
    };
    // Each kind is built directly. Closing the window answers no: DoModal returns IDCANCEL and the
    // result code is -1.
    for (const Case& c : cases) {
        CStudMsgDlg dialog(c.kind);
        // A count above 0 goes into the kind 3 text, as the case with 3 shows.
        dialog.SetUnanswered(c.unanswered);
        Expect("XML_STUMSG", [c](HostDialog& d) {
            EXPECT_EQ(d.FindChildByName<QStackedWidget>("msgtab")->currentIndex(), c.page);
            EXPECT_EQ(Text(d, "msgtitle_text"), c.title);
            EXPECT_EQ(Text(d, c.page == 0 ? "message1_text" : "message2_text"), c.text);
            d.RequestClose();
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.kind; // closing answers "no"
        EXPECT_EQ(dialog.GetResultCode(), -1);
    }

    // Hand-in: the first "yes" shows the final warning, the second confirms.
    CStudMsgDlg handIn(3);
    Expect("XML_STUMSG", [](HostDialog& d) {
        Click(d, "btn_yes");
        EXPECT_TRUE(d.IsRunning());
        EXPECT_EQ(Text(d, "message2_text"), L"最后提示：提交试卷后，你不能再答题或修改！");
        Click(d, "btn_yes");
    });
    // Two yeses end with IDOK and result code 0, and the kind has moved from 3 to 5.
    EXPECT_EQ(handIn.DoModal(), IDOK);
    EXPECT_EQ(handIn.GetResultCode(), 0);
    EXPECT_EQ(handIn.GetKind(), 5);

    CStudMsgDlg no(4);
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_no"); });
    // No is still an IDOK end, told apart from yes by result code 1.
    EXPECT_EQ(no.DoModal(), IDOK);
    EXPECT_EQ(no.GetResultCode(), 1);
}

TEST_F(WorkflowTest, AnExceptionFromTheDialogsIsReportedAndTheRunGoesOn)
{
    CreateContext();
    // Clears earlier records so that only this run's message box is counted.
    TakeMessageBoxCalls();
    AnswerNextMessageBox(IDOK);
    // The function passed to RunWorkflow throws. The run reports it in a single exclamation box
    // and returns, so the test goes on.
    RunWorkflow([]() { throw std::runtime_error("no window"); });
    const auto calls = TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, L"窗口创建失败！");
    EXPECT_EQ(calls[0].caption, L"Error");
    EXPECT_EQ(calls[0].style, MB_ICONEXCLAMATION);
}
