// The screens by keyboard alone: first focus, tab order, Enter, Space and Escape on every
// screen, the visible focus ring, and the whole sign-in path without a mouse.
#include "GuiTestBase.h"

#include "context/AppContext.h"
#include "core/LogManager.h"
#include "workflow/DialogSequence.h"
#include "workflow/EntranceDlg.h"
#include "workflow/ExamMainDlg.h"
#include "workflow/StudLoadDlg.h"
#include "workflow/StudMsgDlg.h"
#include "workflow/StudentChoose.h"
#include "workflow/StudentNotice.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <memory>

using namespace tallyro;
using tallyro::testsupport::GuiTestBase;

namespace {

// What a key did to the dialog that had the focus.
struct Outcome
{
    // A value other than 0 is the code DoModal must return.
    int endCode = 0;    // 0: still running after the key
    // Checked only when endCode is not 0.
    int result = -1;    // the dialog's result code when it ended
    // Compared with the name of the dialog the key opened, after the "layout:" prefix is added.
    const char* opened; // the layout of a dialog the key opened, "" for none
};

// The dialog is still running after the key; the test then ends it with kEndedByTest.
constexpr Outcome Stays{0, -1, ""};
constexpr Outcome Confirms{IDOK, 0, ""};     // result 0, IDOK
constexpr Outcome GoesBack{IDOK, 1, ""};     // result 1, IDOK
constexpr Outcome Closes{IDCANCEL, -1, ""};  // as the close button
constexpr Outcome Asks{0, -1, "XML_STUMSG"}; // opens a message, the dialog stays

// One dialog under test: how to build it, which control should have the focus at the start and
// after one Tab, and what each key does.
struct Screen
{
    const char* layout;
    std::function<std::unique_ptr<HostDialog>()> make;
    const char* firstFocus; // "" for none
    const char* afterTab;
    // tabEnter is the outcome of Tab followed by Enter.
    Outcome enter, space, escape, tabEnter;
};

// Ends for a "stays" outcome: the dialog is ended by the test with this code.
constexpr int kEndedByTest = 99;

class KeyboardTest : public GuiTestBase
{
protected:
    // Log lines of the run, under the workstation folder.
    void StartLog()
    {
        // Logger 0 writes into the workstation's log folder and not to the display, so LogText can
        // read the lines back.
        m_log = std::make_unique<LogManager>();
        m_log->CreateLogger("Korvain");
        m_log->SetLoggerPath(0, (Root() + "/log/").toStdString());
        m_log->SetLoggerDisplay(0, false);
        m_log->Start();
        // Installed globally, so code under test logs through this manager.
        SetLogManager(m_log.get());
    }
    QByteArray LogText() const
    {
        QByteArray text;
        const QDir dir(Root() + "/log");
        // All *.log files are concatenated in name order.
        for (const QString& name : dir.entryList({"*.log"}, QDir::Files)) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            text += file.readAll();
        }
        return text;
    }
    void TearDown() override
    {
        // The global pointer is detached before the manager is stopped, and both happen before the
        // base class deletes the context.
        SetLogManager(nullptr);
        if (m_log) {
            m_log->Stop();
        }
        GuiTestBase::TearDown();
    }

    std::unique_ptr<LogManager> m_log;
};

} // namespace

TEST_F(KeyboardTest, EnterSpaceTabAndEscapeOnEveryScreen)
{
    CreateContext();
    PrepareWorkingTree();
    // Each of the 8 screens is run once for each of the 4 key sequences, so there are 32 modal
    // runs, each with a fresh dialog.
    const Screen screens[] = {
        {"XML_STULOAD", [] { return std::make_unique<CStudLoadDlg>(); }, "", "", Stays, Stays, Stays, Stays},
        // Enter on the log-in with nothing typed: the refusal.
        {"XML_MAINWND", [] { return std::make_unique<CExamMainDlg>(); }, "user_name", "password", Asks, Stays,
         Stays, Asks},
        {"XML_STUCHECK", [] { return std::make_unique<CEntranceDlg>(); }, "btn_ready", "btn_exit", Confirms,
         Confirms, Stays, GoesBack},
        // The placeholder is chosen: the message of kind 1. Space opens the list.
        {"XML_STUCHOOSE", [] { return std::make_unique<CStudChooseDlg>(); }, "cbx_subject", "btn_confirm",
         Asks, Stays, Stays, Asks},
        // The first press of 开始考试 only reveals the notice.
        {"XML_STUNOTICE", [] { return std::make_unique<CStudNoticeDlg>(); }, "btn_beginexam", "btn_quitexam",
         Stays, Stays, Stays, GoesBack},
        // Not ticked: the message of kind 2. Space ticks.
        {"XML_STUREADY", [] { return std::make_unique<CStudReadyDlg>(); }, "check_agreenotice", "btn_confirm",
         Asks, Stays, Closes, Asks},
        {"XML_STUMSG", [] { return std::make_unique<CStudMsgDlg>(0); }, "btn_confirm", "btn_confirm",
         Confirms, Confirms, Closes, Confirms},
        // The exit confirmation starts on "no"; Tab, Enter says "yes".
        {"XML_STUMSG", [] { return std::make_unique<CStudMsgDlg>(4); }, "btn_no", "btn_yes", GoesBack,
         GoesBack, Closes, Confirms},
    };
    struct Key
    {
        const char* name;
        std::vector<Qt::Key> keys;
        // Selects which Outcome field of Screen this key sequence is checked against.
        Outcome Screen::*outcome;
    };
    const Key keys[] = {
        {"Enter", {Qt::Key_Return}, &Screen::enter},
        {"Space", {Qt::Key_Space}, &Screen::space},
        {"Escape", {Qt::Key_Escape}, &Screen::escape},
        {"Tab, Enter", {Qt::Key_Tab, Qt::Key_Return}, &Screen::tabEnter},
    };
    for (const Screen& screen : screens) {
        for (const Key& key : keys) {
            const Outcome expected = screen.*key.outcome;
            SCOPED_TRACE(std::string(screen.layout) + " " + screen.firstFocus + ": " + key.name);
            auto dialog = screen.make();
            if (std::string(screen.layout) == "XML_STUCHECK") {
                // This step is queued ahead of the screen's own step because the check screen
                // opens the subject choice before its own modal run.
                Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); }); // opens by itself first
            }
            std::string opened;
            // Captures by reference, which holds because DoModal below runs the step before the
            // loop body ends.
            Expect(screen.layout, [&](HostDialog& d) {
                QWidget* first = QApplication::focusWidget();
                EXPECT_EQ(FocusName(d), screen.firstFocus);
                if (*screen.firstFocus) {
                    EXPECT_TRUE(ShowsFocusRing(first)) << screen.firstFocus;
                }
                if (key.keys.size() > 1) {
                    Press(d, Qt::Key_Tab);
                    EXPECT_EQ(FocusName(d), screen.afterTab);
                    // The ring checks need the focus to have moved; on screens where Tab lands on
                    // the same control they are skipped.
                    if (*screen.afterTab && first != QApplication::focusWidget()) {
                        EXPECT_TRUE(ShowsFocusRing(QApplication::focusWidget())) << screen.afterTab;
                        EXPECT_FALSE(ShowsFocusRing(first)) << "the ring stays with the focus";
                    }
                }
                if (*expected.opened) {
                    // Queued before the key is pressed, so the message the key opens finds its
                    // step waiting.
                    Expect(expected.opened, [&opened](HostDialog& inner) {
                        opened = inner.LayoutName();
                        inner.RequestClose();
                    });
                }
                // For "Tab, Enter" the Tab was already pressed above, so only the last key is sent
                // here.
                Press(d, key.keys.back());
                if (auto* popup = QApplication::activePopupWidget()) {
                    popup->close(); // the subject list opened by Space
                }
                // A "stays" outcome leaves the dialog running, so it is ended with 99, the code
                // checked below.
                if (d.IsRunning()) {
                    d.EndDialog(kEndedByTest);
                }
            });
            const int code = dialog->DoModal();
            EXPECT_EQ(code, expected.endCode ? expected.endCode : kEndedByTest);
            if (expected.endCode) {
                EXPECT_EQ(dialog->GetResultCode(), expected.result);
            }
            // Empty when no dialog was expected or none opened; otherwise the full name, for
            // example "layout:XML_STUMSG".
            EXPECT_EQ(opened, *expected.opened ? std::string("layout:") + expected.opened : std::string());
            // Every queued step, including the nested one, must have been used by this run.
            EXPECT_EQ(PendingSteps(), 0u);
        }
    }
}

TEST_F(KeyboardTest, SignInByKeysAloneWithAWrongPasswordOnTheWay)
{
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) {
        // Escape must not close the loading screen.
        Press(d, Qt::Key_Escape); // the loading screen goes away by itself only
        EXPECT_TRUE(d.IsRunning());
    });
    Expect("XML_MAINWND", [](HostDialog& d) {
        EXPECT_EQ(FocusName(d), "user_name");
        Keys(d, "2026010001");
        Press(d, Qt::Key_Tab);
        Keys(d, "wrong");
        Press(d, Qt::Key_Return); // the refusal, answered with Enter
        EXPECT_TRUE(d.IsRunning());
        EXPECT_EQ(FocusName(d), "password"); // back where it was
        // Five backspaces remove the five characters of "wrong".
        for (int i = 0; i < 5; ++i) {
            Press(d, Qt::Key_Backspace);
        }
        Keys(d, "123456");
        EXPECT_EQ(Text(d, "password"), L"123456");
        Press(d, Qt::Key_Return);
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "msgtitle_text"), L"账号异常");
        EXPECT_EQ(FocusName(d), "btn_confirm");
        Press(d, Qt::Key_Return);
    });
    Expect("XML_STUCHOOSE", [](HostDialog& d) {
        EXPECT_EQ(FocusName(d), "cbx_subject");
        // Down moves from the placeholder to the first real subject.
        Press(d, Qt::Key_Down);
        EXPECT_EQ(d.FindChildByName<QComboBox>("cbx_subject")->currentText(), QString("信息技术"));
        Press(d, Qt::Key_Return);
    });
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "subject_text"), L"信息技术");
        EXPECT_EQ(FocusName(d), "btn_ready"); // given back after the subject choice
        Press(d, Qt::Key_Return);
    });
    Expect("XML_STUNOTICE", [this](HostDialog& d) {
        EXPECT_EQ(FocusName(d), "btn_beginexam");
        // The first Return only reveals the notice; the second one goes on.
        Press(d, Qt::Key_Return);
        EXPECT_TRUE(Visible(d, "richedit_notice"));
        SaveScreenshot(d);
        Press(d, Qt::Key_Return);
    });
    Expect("XML_STUREADY", [](HostDialog& d) {
        EXPECT_EQ(FocusName(d), "check_agreenotice");
        Press(d, Qt::Key_Tab);
        Press(d, Qt::Key_Space); // 确定 without the tick: the message of kind 2
        EXPECT_EQ(FocusName(d), "btn_confirm");
        // Shift+Tab goes back to the check box so that Space can tick it.
        Press(d, Qt::Key_Tab, Qt::ShiftModifier);
        Press(d, Qt::Key_Space);
        EXPECT_TRUE(d.FindChildByName<QCheckBox>("check_agreenotice")->isChecked());
        Press(d, Qt::Key_Return); // the default button: 确定
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "msgtitle_text"), L"开始考试");
        Press(d, Qt::Key_Space);
    });
    // The notice accepted: the exam; closing it, confirmed, ends the sequence.
    Expect("XML_STUEXAM", [](HostDialog& d) { Click(d, "btn_close"); });
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); });
    // The queued steps must meet the dialogs in exactly this order.
    RunWorkflow();

    // The sign-in leaves the candidate number, subject number and subject name in the context.
    EXPECT_EQ(g_pAppContext->GetZkzh(), L"2026010001");
    EXPECT_EQ(g_pAppContext->m_nKmbh.load(), 1);
    EXPECT_EQ(g_pAppContext->m_strSubject.Get(), L"信息技术");
}

TEST_F(KeyboardTest, ALongNoticeOpensAtItsTop)
{
    CreateContext();
    QString rtf = "{\\rtf1\\ansi\\ansicpg936 ";
    // 60 paragraphs are enough to make the notice scroll.
    for (int i = 1; i <= 60; ++i) {
        rtf += QString("%1. notice line\\par ").arg(i);
    }
    rtf += "}";
    // Written before the dialog is created, so the dialog loads this notice.
    QFile file(DataDir() + "/info/other/ksxz.rtf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rtf.toLatin1());
    file.close();

    CStudNoticeDlg notice;
    Expect("XML_STUNOTICE", [](HostDialog& d) {
        Press(d, Qt::Key_Return);
        auto* text = d.FindChildByName<QTextEdit>("richedit_notice");
        ASSERT_TRUE(text->isVisible());
        // Lets layout happen so that the scroll bar range reflects the text.
        QCoreApplication::processEvents();
        // A maximum above 0 shows the text overflows; a value of 0 shows it opens at the top.
        EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(text->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(text->toPlainText().startsWith("1. notice line"));
        d.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(notice.DoModal(), IDCANCEL);
}

TEST_F(KeyboardTest, LogInWithoutADataDirectoryTouchesNothingAndSaysWhy)
{
    struct Case
    {
        const char* name;
        bool settings;
        const char* logged;
    };
    const Case cases[] = {
        {"no settings file", false, "no data directory (settings not loaded), log-in refused"},
        {"data directory missing", true, "missing, log-in refused"},
    };
    // Recorded before either case runs, so the test checks that nothing changed rather than that
    // nothing exists.
    const bool rootInfoBefore = QFileInfo::exists("/info");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartLog();
        // Both cases start without a data directory; the first one also has no settings file.
        QDir(DataDir()).removeRecursively();
        CreateContext(c.settings);
        // The Return opens the refusal message, whose step is queued next; once it is answered the
        // log-in is still running and is cancelled.
        Expect("XML_MAINWND", [](HostDialog& d) {
            Keys(d, "2026010001");
            Press(d, Qt::Key_Tab);
            Keys(d, "123456");
            Press(d, Qt::Key_Return);
            EXPECT_TRUE(d.IsRunning());
            d.EndDialog(IDCANCEL);
        });
        Expect("XML_STUMSG", [](HostDialog& d) {
            EXPECT_EQ(Text(d, "msgtitle_text"), L"账号异常"); // the usual refusal
            Press(d, Qt::Key_Return);
        });
        CExamMainDlg login;
        EXPECT_EQ(login.DoModal(), IDCANCEL);
        EXPECT_TRUE(g_pAppContext->GetZkzh().empty());
        EXPECT_FALSE(QFileInfo::exists(DataDir()));            // nothing made below the workstation
        EXPECT_EQ(QFileInfo::exists("/info"), rootInfoBefore); // nor at the filesystem root
        const QByteArray log = LogText();
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        if (!c.settings) {
            EXPECT_TRUE(log.contains("settings file ./zconfig/config.tqc missing")) << log.toStdString();
        }
        // The context, log manager and log folder are reset so the second case starts clean and
        // LogText reads only its own lines.
        delete g_pAppContext;
        g_pAppContext = nullptr;
        SetLogManager(nullptr);
        m_log->Stop();
        QDir(Root() + "/log").removeRecursively();
    }
}
