// Going on after a crash: a child process answers through the exam screen and is killed with
// SIGKILL; signing in again finds every answer it left behind, on disk and on screen, and the
// true time left. Another examinee finds a fresh paper with the first one's tree put aside.
#include "GuiTestBase.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/SysTime.h"
#include "examdata/ExamResume.h"
#include "toolkit/MessageBox.h"
#include "workflow/DialogSequence.h"
#include "workflow/StudentExam.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <signal.h>
#include <vector>

using namespace tallyro;
using tallyro::testsupport::GuiTestBase;

namespace {

// The child test's full name: RunChildAndKill reruns this binary with it as the gtest filter and
// adds --gtest_also_run_disabled_tests, because the DISABLED_ prefix keeps it out of ordinary
// runs.
constexpr const char* kChildTest = "ResumeTest.DISABLED_ChildAnswersUntilKilled";

// Helpers that queue the dialogs of a first sign-in and read answers both from the exam database
// and from the exam screen's controls in one string form, so what a child process reported can be
// compared with disk and screen.
class ResumeTest : public GuiTestBase
{
protected:
    // Loading screen closed, log-in, subject 1, entrance check, notice and ready box.
    void ExpectFreshStart(const char* zkzh, const char* pass)
    {
        Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
        ExpectLogin(zkzh, pass);
        Expect("XML_STUCHOOSE", [](HostDialog& d) {
            d.FindChildByName<QComboBox>("cbx_subject")->setCurrentIndex(1);
            Click(d, "btn_confirm");
        });
        Expect("XML_STUCHECK", [](HostDialog& d) { Click(d, "btn_ready"); });
        Expect("XML_STUNOTICE", [](HostDialog& d) {
            Click(d, "btn_beginexam");
            Click(d, "btn_beginexam");
        });
        Expect("XML_STUREADY", [](HostDialog& d) {
            // The box is ticked with a real mouse click, not setChecked, so whatever the dialog
            // ties to the click runs before confirm is pressed.
            QTest::mouseClick(d.FindChildByName<QCheckBox>("check_agreenotice"), Qt::LeftButton);
            Click(d, "btn_confirm");
        });
    }

    // The exam screen's close button and "yes".
    void ExpectLeaving()
    {
        // Closing the exam screen brings up a message box; "yes" confirms leaving and ends the
        // workflow.
        Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_yes"); });
    }

    // Wide form of the data folder, as CResumeRecord::PathIn and ListBackups take it.
    std::wstring Data() const { return DataDir().toStdWString(); }
    std::string DbPath() const { return (DataDir() + "/info/dj/ksdb.db").toStdString(); }

    // Maps question number (tmbh) to stored answer (da) for subject 1. Callers index with
    // operator[], so a question missing from the table reads as "" and fails a comparison the same
    // way a lost answer would.
    std::map<std::string, std::string> Answers(const std::string& db)
    {
        // Read-write, as the program opens it: a kill amid a write leaves a journal to roll back.
        SQLite::Database database(db, SQLite::OPEN_READWRITE);
        SQLite::Statement query(database, "select tmbh, da from sj where kmbh = 1");
        std::map<std::string, std::string> answers;
        while (query.executeStep()) {
            answers[query.getColumn(0).getString()] = query.getColumn(1).getString();
        }
        return answers;
    }

    // Unchecked cast: valid only inside the XML_STUEXAM handler, where the dialog is the exam
    // screen.
    static CStudExamDlg& Exam(HostDialog& d) { return static_cast<CStudExamDlg&>(d); }

    // The question on screen and its answer as the controls hold it, in the stored form.
    static std::pair<std::string, std::string> OnScreen(HostDialog& d)
    {
        CStudExamDlg& e = Exam(d);
        const size_t at = static_cast<size_t>(e.GetCurIndex());
        std::string answer;
        switch (e.GetCurKind()) {
        case KIND_DX:
            for (char option = 'A'; option <= 'D'; ++option) {
                const std::string name = std::string("radio_single_") + option;
                if (d.FindChildByName<QRadioButton>(name.c_str())->isChecked()) {
                    answer = std::string(1, option);
                }
            }
            return {WideToUtf8(e.Manager().Dxt()[at].tmbh), answer};
        case KIND_PD:
            answer = d.FindChildByName<QRadioButton>("radio_check_true")->isChecked()    ? "T"
                     : d.FindChildByName<QRadioButton>("radio_check_false")->isChecked() ? "F"
                                                                                         : "";
            return {WideToUtf8(e.Manager().Pdt()[at].tmbh), answer};
        case KIND_TK: {
            // The question's input field holds the number of blanks; std::stoi throws if it is not
            // a number. At most four edits are read.
            const int blanks = std::stoi(WideToUtf8(e.Manager().Tkt()[at].input));
            for (int i = 1; i <= blanks && i <= 4; ++i) {
                const std::string name = "edit_complete_" + std::to_string(i);
                const std::string text = d.FindChildByName<QLineEdit>(name.c_str())->text().toStdString();
                // Blanks are joined with ';' and an empty blank becomes one space, e.g. three
                // blanks holding "x", "" and "z" give "x; ;z". A kind not listed, such as KIND_CZ,
                // gives an empty pair.
                answer += (i > 1 ? ";" : "") + (text.empty() ? std::string(" ") : text);
            }
            return {WideToUtf8(e.Manager().Tkt()[at].tmbh), answer};
        }
        default:
            return {"", ""};
        }
    }

    // Answers the question on screen through its controls; the answer in the stored form.
    static std::string AnswerOnScreen(HostDialog& d, int step)
    {
        CStudExamDlg& e = Exam(d);
        switch (e.GetCurKind()) {
        case KIND_DX: {
            const std::string name = std::string("radio_single_") + static_cast<char>('A' + step % 4);
            QTest::mouseClick(d.FindChildByName<QRadioButton>(name.c_str()), Qt::LeftButton, {},
                              QPoint(12, 12));
            return std::string(1, static_cast<char>('A' + step % 4));
        }
        case KIND_PD: {
            const bool yes = step % 2 == 0;
            QTest::mouseClick(d.FindChildByName<QRadioButton>(yes ? "radio_check_true" : "radio_check_false"),
                              Qt::LeftButton, {}, QPoint(12, 12));
            return yes ? "T" : "F";
        }
        case KIND_TK: {
            const int blanks =
                std::stoi(WideToUtf8(e.Manager().Tkt()[static_cast<size_t>(e.GetCurIndex())].input));
            std::string answer;
            for (int i = 1; i <= blanks && i <= 4; ++i) {
                const std::string name = "edit_complete_" + std::to_string(i);
                const std::string text = "s" + std::to_string(step) + "b" + std::to_string(i);
                auto* edit = d.FindChildByName<QLineEdit>(name.c_str());
                // Cleared first so the typed text replaces whatever the edit held instead of
                // adding to it.
                edit->clear();
                QTest::keyClicks(edit, QString::fromStdString(text));
                answer += (i > 1 ? ";" : "") + text;
            }
            return answer;
        }
        default:
            return "";
        }
    }
};

// What the child reported: the questions it left, with their answers, in order.
struct ChildRun
{
    // Each LEFT report as (question number, answer), in the order the child sent them.
    std::vector<std::pair<std::string, std::string>> left;
    // Set only when the child ended with CrashExit, which is what a SIGKILL yields.
    bool killed = false;
};

// Starts the child on the workstation, kills it with SIGKILL once it has left `leaveCount`
// questions (and `extraMs` later, so the kill also lands between reports), and returns what it
// reported. A negative count kills once it is done answering.
ChildRun RunChildAndKill(const QString& root, int leaveCount, int extraMs)
{
    ChildRun run;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child test skips itself unless this variable is set.
    env.insert("TALLYRO_RESUME_CHILD", "1");
    // The child gets this test's workstation root, so it writes into the same folder this process
    // checks afterwards.
    env.insert("TALLYRO_TEST_WORKSTATION", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // TMPDIR points inside the test's folder.
    env.insert("TMPDIR", root); // whatever the killed child leaves stays in the test's folder
    child.setProcessEnvironment(env);
    // The child's stderr goes straight to this process's stderr; stdout stays on the channel read
    // below, which carries only the EXAM, LEFT and DONE lines.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The same test binary, limited to the child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QString("--gtest_filter=") + kChildTest, "--gtest_also_run_disabled_tests"});
    if (!child.waitForStarted(10000)) {
        ADD_FAILURE() << "child did not start";
        return run;
    }
    // Waits at most 20 seconds and stops early if the child exits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < deadline && child.state() == QProcess::Running) {
        // readLine is called only once a whole line has arrived; until then it waits up to 100 ms
        // for more output.
        if (!child.canReadLine()) {
            child.waitForReadyRead(100);
            continue;
        }
        const QString line = QString::fromUtf8(child.readLine()).trimmed();
        const QStringList words = line.split(' ');
        // words.value(0) gives an empty string on an empty line, so stray output matches none of
        // the three reports.
        if (words.value(0) == "LEFT" && words.size() >= 2) {
            // A fill-in answer may hold spaces: everything after the number.
            run.left.emplace_back(words[1].toStdString(), line.section(' ', 2).toStdString());
            // With a negative count this never becomes true, so only DONE stops the wait.
            reached = leaveCount >= 0 && static_cast<int>(run.left.size()) >= leaveCount;
        } else if (words.value(0) == "EXAM") {
            // A count of 0 kills as soon as the exam screen reports it has opened, before any
            // answer.
            reached = leaveCount == 0;
        } else if (words.value(0) == "DONE") {
            reached = true;
        }
    }
    // On a timeout or an early exit this fails but still goes on to kill and return what arrived.
    EXPECT_TRUE(reached) << "the child did not get as far as " << leaveCount;
    if (extraMs > 0) {
        // qSleep blocks this process while the child keeps working, so the kill lands part way
        // into the next question rather than right after a report.
        QTest::qSleep(extraMs);
    }
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    run.killed = child.exitStatus() == QProcess::CrashExit;
    return run;
}

} // namespace

// The child: signs in as 张伟, answers question after question and reports each one it leaves.
TEST_F(ResumeTest, DISABLED_ChildAnswersUntilKilled)
{
    // Outside the parent's environment, e.g. when disabled tests are run by hand, the child does
    // nothing.
    if (qEnvironmentVariableIsEmpty("TALLYRO_RESUME_CHILD")) {
        GTEST_SKIP() << "runs only as the child of the kill test";
    }
    CreateContext();
    ExpectFreshStart("2026010001", "123456");
    Expect("XML_STUEXAM", [](HostDialog& d) {
        // Each report is flushed at once: stdout is a pipe here, and without the flush the parent
        // would not see the line before the kill.
        std::printf("EXAM\n");
        std::fflush(stdout);
        // Stops at the closing question kind (KIND_CZ) or after 100 steps. The question number is
        // taken before answering, since btn_next moves the screen on.
        for (int step = 0; Exam(d).GetCurKind() != KIND_CZ && step < 100; ++step) {
            const std::string tmbh = OnScreen(d).first;
            const std::string answer = AnswerOnScreen(d, step);
            QTest::qWait(15);
            Click(d, "btn_next");
            // Reported only after btn_next, so the parent checks only answers whose question was
            // actually left.
            std::printf("LEFT %s %s\n", tmbh.c_str(), answer.c_str());
            std::fflush(stdout);
        }
        std::printf("DONE\n");
        std::fflush(stdout);
        // Keeps the exam screen open for the parent's SIGKILL; EndDialog runs only if no kill
        // comes.
        QTest::qWait(30000); // killed before this ends
        d.EndDialog(IDCANCEL);
    });
    RunWorkflow();
}

// Parameter is (leaveCount, extraMs) as RunChildAndKill takes them.
class KillTest : public ResumeTest, public ::testing::WithParamInterface<std::pair<int, int>>
{
};

TEST_P(KillTest, EveryAnswerLeftSurvivesSigkillAndTheTimeGoesOn)
{
    const auto [leaveCount, extraMs] = GetParam();
    const ChildRun run = RunChildAndKill(Root(), leaveCount, extraMs);
    ASSERT_TRUE(run.killed);
    // Counts 0 and -1 set no minimum on the reports.
    if (leaveCount > 0) {
        ASSERT_GE(run.left.size(), static_cast<size_t>(leaveCount));
    }

    // On disk, before anyone signs in again.
    std::map<std::string, std::string> stored = Answers(DbPath());
    for (const auto& [tmbh, answer] : run.left) {
        EXPECT_EQ(stored[tmbh], answer) << tmbh;
    }
    CResumeRecord record;
    std::string error;
    // The resume record the child left must still load and show the first examinee mid-answer.
    ASSERT_TRUE(CResumeRecord::Load(CResumeRecord::PathIn(Data()), record, error)) << error;
    EXPECT_EQ(record.zkzh, L"2026010001");
    EXPECT_EQ(record.state, ResumeState::Answering);

    // A new context in this process on the same workstation, standing for the program started
    // again after the crash.
    CreateContext();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010001", "123456");
    // No subject choice, notice or ready box: the recorded subject goes on.
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "subject_text"), L"信息技术");
        EXPECT_EQ(Text(d, "time_text"), L"90分钟");
        Click(d, "btn_ready");
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "msgtitle_text"), L"继续考试");
        const std::wstring text = Text(d, "message1_text");
        // The minutes and seconds follow the five characters of "剩余时间：", hence at + 5.
        const size_t at = text.find(L"剩余时间：");
        ASSERT_NE(at, std::wstring::npos) << WideToUtf8(text);
        int minutes = 0;
        int seconds = 0;
        ASSERT_EQ(std::swscanf(text.c_str() + at + 5, L"%d分%d秒", &minutes, &seconds), 2);
        // The child runs at most about 20 seconds before the kill, so the time left lies between
        // 89:30 and the full 90:00; a child killed 12 s in shows about 89:48.
        EXPECT_GE(minutes * 60 + seconds, 89 * 60 + 30);
        EXPECT_LE(minutes * 60 + seconds, 90 * 60);
        Click(d, "btn_confirm");
    });
    Expect("XML_STUEXAM", [&run, &record](HostDialog& d) {
        ASSERT_TRUE(QTest::qWaitFor([&d]() { return !Text(d, "text_time").empty(); }, 3000));
        int minutes = 0;
        int seconds = 0;
        ASSERT_EQ(std::swscanf(Text(d, "text_time").c_str(), L"%d分%d秒", &minutes, &seconds), 2);
        // The record's own reckoning of the time left at this moment; the screen clock may differ
        // by up to 2 seconds.
        const int64_t truth = record.RemainingSeconds(GetLocalTimeNow());
        EXPECT_LE(std::llabs(minutes * 60 + seconds - truth), 2)
            << minutes << ":" << seconds << " vs " << truth;

        // Every answer left before the kill is on screen, the first question's included.
        std::map<std::string, std::string> shown;
        for (int step = 0; Exam(d).GetCurKind() != KIND_CZ && step < 100; ++step) {
            // insert keeps the first value seen for a question number.
            shown.insert(OnScreen(d));
            Click(d, "btn_next");
        }
        for (const auto& [tmbh, answer] : run.left) {
            EXPECT_EQ(shown[tmbh], answer) << tmbh;
        }
        Click(d, "btn_close");
    });
    ExpectLeaving();
    RunWorkflow();

    stored = Answers(DbPath());
    for (const auto& [tmbh, answer] : run.left) {
        EXPECT_EQ(stored[tmbh], answer) << tmbh;
    }
    // The same examinee went on, so no tree was put aside.
    EXPECT_TRUE(ListBackups(Data()).empty()); // nothing was put aside
}

// Killed as answering starts, amid the single choice, between reports, and when done.
INSTANTIATE_TEST_SUITE_P(KillPoints, KillTest,
                         ::testing::Values(std::make_pair(0, 0), std::make_pair(4, 0), std::make_pair(11, 25),
                                           std::make_pair(-1, 0)));

// The first examinee leaves one answer; the second signs in on the same workstation, and only a
// valid sign-in puts the first tree aside.
TEST_F(ResumeTest, AnotherExamineeFindsAFreshPaperAndTheFirstTreeIsKept)
{
    CreateContext();
    ExpectFreshStart("2026010001", "123456");
    Expect("XML_STUEXAM", [](HostDialog& d) {
        QTest::mouseClick(d.FindChildByName<QRadioButton>("radio_single_B"), Qt::LeftButton, {},
                          QPoint(12, 12));
        Click(d, "btn_next");
        Click(d, "btn_close");
    });
    ExpectLeaving();
    RunWorkflow();
    // Written to disk when the first examinee leaves.
    ASSERT_EQ(Answers(DbPath())["1dx01"], "B");

    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    // The main window is driven by hand instead of ExpectLogin, so a failed attempt can be checked
    // before the one that gets through.
    Expect("XML_MAINWND", [this](HostDialog& d) {
        // A mistyped password moves nothing aside.
        Type(d, "user_name", "2026010002");
        Type(d, "password", "wrong");
        Click(d, "btn_login");
        EXPECT_EQ(Answers(DbPath())["1dx01"], "B");
        EXPECT_TRUE(ListBackups(Data()).empty());
        Type(d, "password", "it's-me");
        Click(d, "btn_login");
    });
    // The second sign-in goes through a message box to a fresh subject choice.
    Expect("XML_STUMSG", [](HostDialog& d) { Click(d, "btn_confirm"); }); // 账号异常
    Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); });     // a fresh start
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "name_text"), L"李娜");
        Click(d, "btn_close");
    });
    ExpectLeaving();
    RunWorkflow();

    const std::vector<std::wstring> backups = ListBackups(Data());
    ASSERT_EQ(backups.size(), 1u);
    // rfind at position 0 tests for a prefix: the backup folder name starts with the first
    // examinee's number and a dash.
    EXPECT_EQ(backups[0].rfind(L"2026010001-", 0), 0u) << WideToUtf8(backups[0]);
    const QString kept = DataDir() + "/info/backup/" + QString::fromStdWString(backups[0]);
    EXPECT_EQ(Answers((kept + "/ksdb.db").toStdString())["1dx01"], "B");
    EXPECT_TRUE(QFile::exists(kept + "/resume.txt"));
    // The operation documents went along; the working tree is the pristine paper again.
    EXPECT_TRUE(QFile::exists(kept + "/成绩表.xlsx"));
    // The working database is the paper again, with no answer for 1dx01.
    EXPECT_EQ(Answers(DbPath())["1dx01"], "");
    EXPECT_FALSE(QFile::exists(DataDir() + "/info/dj/resume.txt"));
}

// The record started 91 minutes ago with 90 minutes allowed, so the time ran out 60 seconds ago.
TEST_F(ResumeTest, TimeOverHandsInAtOnceAndGoesToTheEndScreen)
{
    CreateContext();
    PrepareWorkingTree();
    // An answer written straight into the working database, to show handing in keeps it.
    SQLite::Database(DbPath(), SQLite::OPEN_READWRITE).exec("update sj set da = 'C' where tmbh = '1dx01'");
    CResumeRecord record;
    record.zkzh = L"2026010001";
    record.kmbh = 1;
    record.start = LocalTimeFromUnix(std::time(nullptr) - 91 * 60, 0);
    record.durationMinutes = 90;
    ASSERT_TRUE(record.Save(CResumeRecord::PathIn(Data())));

    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010001", "123456");
    Expect("XML_STUCHECK", [](HostDialog& d) { Click(d, "btn_ready"); });
    // The exam screen hands in by itself as it opens, without a question, and ends at once.
    Expect("XML_STUEND", [](HostDialog& d) { d.RequestClose(); });
    RunWorkflow();

    // The hand-in is marked as time-up, the record moves to HandedIn and the stored answer stays.
    EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_TIMEUP);
    std::string error;
    ASSERT_TRUE(CResumeRecord::Load(CResumeRecord::PathIn(Data()), record, error)) << error;
    EXPECT_EQ(record.state, ResumeState::HandedIn);
    EXPECT_EQ(Answers(DbPath())["1dx01"], "C");
}

// Subject 2 began 20 minutes ago with 45 allowed, so time is left, yet the HandedIn state goes
// straight to the end screen.
TEST_F(ResumeTest, HandedInRecordGoesOnToTheEndScreenOnTheRecordedSubject)
{
    CreateContext();
    PrepareWorkingTree();
    CResumeRecord record;
    record.zkzh = L"2026010001";
    record.kmbh = 2;
    record.start = LocalTimeFromUnix(std::time(nullptr) - 20 * 60, 0);
    record.durationMinutes = 45;
    record.state = ResumeState::HandedIn;
    ASSERT_TRUE(record.Save(CResumeRecord::PathIn(Data())));

    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010001", "123456");
    Expect("XML_STUCHECK", [](HostDialog& d) {
        EXPECT_EQ(Text(d, "subject_text"), L"通用技术");
        EXPECT_EQ(Text(d, "time_text"), L"45分钟");
        Click(d, "btn_ready");
    });
    Expect("XML_STUEND", [](HostDialog& d) {
        EXPECT_EQ(g_pAppContext->m_nSubmitState.load(), SUBMIT_CONFIRMED);
        d.RequestClose();
    });
    RunWorkflow(); // no exam screen

    // The context takes subject, name and duration from the record, not from a subject choice.
    EXPECT_EQ(g_pAppContext->m_nKmbh.load(), 2);
    EXPECT_EQ(g_pAppContext->m_strSubject.Get(), L"通用技术");
    EXPECT_EQ(g_pAppContext->m_nDckssj.load(), 45);
    EXPECT_TRUE(ListBackups(Data()).empty());
}

TEST_F(ResumeTest, DamagedOrHandEditedRecordsAreNoRecordAndArePutAside)
{
    const std::time_t now = std::time(nullptr);
    const std::string future = WideToUtf8(FormatDateTime(LocalTimeFromUnix(now + 3600, 0)));
    const std::string recent = WideToUtf8(FormatDateTime(LocalTimeFromUnix(now - 600, 0)));
    // Unreadable bytes, a record with no duration, and one whose start lies an hour in the future;
    // each must count as no record.
    const std::string texts[] = {
        "\x01\xfe garbage",
        "zkzh=2026010001\nkmbh=1\nstart=" + recent + "\nstate=answering\n", // no duration
        "zkzh=2026010001\nkmbh=1\nstart=" + future + "\nduration=90\nstate=answering\n",
    };
    CreateContext();
    size_t round = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Each round starts from a fresh working tree; backups from earlier rounds stay.
        PrepareWorkingTree();
        QFile file(DataDir() + "/info/dj/resume.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.close();

        Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
        ExpectLogin("2026010001", "123456");
        Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); }); // a fresh start
        Expect("XML_STUCHECK", [](HostDialog& d) { Click(d, "btn_close"); });
        ExpectLeaving();
        RunWorkflow();

        const std::vector<std::wstring> backups = ListBackups(Data());
        // Backups add up, so after round n there are exactly n.
        ASSERT_EQ(backups.size(), ++round);
        bool found = false;
        for (const std::wstring& name : backups) {
            QFile kept(DataDir() + "/info/backup/" + QString::fromStdWString(name) + "/resume.txt");
            // Some backup must hold the record byte for byte as written.
            found = found || (kept.open(QIODevice::ReadOnly) && kept.readAll().toStdString() == text);
        }
        EXPECT_TRUE(found);
        EXPECT_FALSE(QFile::exists(DataDir() + "/info/dj/resume.txt"));
    }
}

TEST_F(ResumeTest, ADamagedWorkingDatabaseIsPutAsideBeforeTheRefresh)
{
    CreateContext();
    // Nine bytes that are no SQLite database stand in the working database's place.
    QFile file(DataDir() + "/info/dj/ksdb.db");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left over");
    file.close();
    Expect("XML_STULOAD", [](HostDialog& d) { d.RequestClose(); });
    ExpectLogin("2026010001", "123456");
    Expect("XML_STUCHOOSE", [](HostDialog& d) { d.RequestClose(); });
    Expect("XML_STUCHECK", [](HostDialog& d) { Click(d, "btn_close"); });
    ExpectLeaving();
    RunWorkflow();
    const std::vector<std::wstring> backups = ListBackups(Data());
    ASSERT_EQ(backups.size(), 1u);
    QFile kept(DataDir() + "/info/backup/" + QString::fromStdWString(backups[0]) + "/ksdb.db");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The damaged file is kept unchanged in the one backup made.
    EXPECT_EQ(kept.readAll(), QByteArray("left over"));
}
