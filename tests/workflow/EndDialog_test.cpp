// The end screen against the exam-site simulator (pack server and FTP side): final save,
// hand-in message, failure view with export and background retries, and the wait for the
// next session with the clock and the sessions given.
#include "GuiTestBase.h"
#include "LinkTestSupport.h"

#include "context/AppContext.h"
#include "core/Encoding.h"
#include "examdata/ResumeRecord.h"
#include "settings/IniFile.h"
#include "toolkit/Controls.h"
#include "toolkit/Folder.h"
#include "toolkit/MessageBox.h"
#include "toolkit/UserMessageEvent.h"
#include "transfer/ZipBridge.h"
#include "workflow/DialogSequence.h"
#include "workflow/ForceSubmitWatch.h"
#include "workflow/StudentEnd.h"
#include "workflow/StudentExam.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <SQLiteCpp/SQLiteCpp.h>
#include <json/json.h>

#include <algorithm>
#include <memory>
#include <sstream>

using namespace tallyro;
using tallyro::testsupport::GuiTestBase;

namespace {

// Examinee number written into the settings and the context, and expected back in every XSSUBMIT
// body, in the exported archive's file name and on the success view's info line.
const std::wstring kZkzh = L"2026010001";
// The end text shown while the screen waits for a later session; it is compared exactly, so it
// must match what the dialog writes character for character.
const wchar_t* const kWaitText = L"此场考试已经，等待下场考试开始中...";

SystemTime At(const wchar_t* text)
{
    // ParseDateTime's result is not checked, so a text it cannot parse still returns a value and
    // the test goes on with it.
    SystemTime st;
    ParseDateTime(text, st);
    return st;
}

KsccRecord Session(int number, const wchar_t* begin, const wchar_t* end)
{
    // Fills both the text times and the parsed times from the same strings, so code that reads
    // either form sees the same moment.
    KsccRecord record;
    record.kscc = number;
    record.begintime = begin;
    record.endtime = end;
    record.tmBegin = At(begin);
    record.tmEnd = At(end);
    return record;
}

// The answers of an exam database (question number to answer); empty when it cannot be read.
std::map<std::string, std::string> Answers(const QString& path)
{
    // Reads every row of sj keyed by tmbh; a second row with the same tmbh would overwrite the
    // first.
    std::map<std::string, std::string> answers;
    try {
        SQLite::Database db(path.toStdString());
        SQLite::Statement q(db, "SELECT tmbh, da FROM sj");
        while (q.executeStep()) {
            answers[q.getColumn(0).getString()] = q.getColumn(1).getString();
        }
    } catch (const std::exception&) {
        // A missing file or table throws; rows already read are dropped, so any failure gives an
        // empty map and never a partial one.
        answers.clear();
    }
    return answers;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives empty bytes, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under `dir`, relative name to bytes.
std::map<QString, QByteArray> Tree(const QString& dir)
{
    std::map<QString, QByteArray> files;
    // Only files are listed, recursing into subdirectories, so empty directories do not count.
    // Keys are relative to `dir`, so two trees under different roots compare equal when their
    // contents match.
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = ReadAll(path);
    }
    return files;
}

// Runs every call the worker threads post to a window itself and notes "i_text" after each,
// so each attempt text is seen however fast the attempts go.
class AttemptRecorder : public QObject
{
public:
    // The filter sits on the application object, so it sees events posted to every object in the
    // process. Its lifetime is the object's scope: construct it before the dialog runs and let it
    // die after.
    AttemptRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~AttemptRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<std::wstring> texts;

protected:
    // For a CallEvent the filter runs the posted call itself and then reads the receiver's
    // "i_text" child at once, before any later call can change it. Returning true keeps normal
    // delivery from running the call a second time. Empty texts and repeats of the last recorded
    // text are skipped, so texts A, A, B yield {A, B}. Every other event passes through untouched.
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != CallEvent::EventType()) {
            return false;
        }
        static_cast<CallEvent*>(event)->Run();
        const std::wstring text = GetWindowText(receiver->findChild<QWidget*>("i_text"));
        if (!text.empty() && (texts.empty() || texts.back() != text)) {
            texts.push_back(text);
        }
        return true;
    }
};

class EndDialogTest : public GuiTestBase
{
protected:
    void TearDown() override
    {
        // The clock, retry interval, zip library directory and queued folder answers are static
        // and outlive the fixture, so each is put back here before the base teardown.
        CStudEndDlg::SetClock(nullptr);
        CStudEndDlg::SetRetryInterval(std::chrono::milliseconds(0));
        SetZipLibraryDir("");
        // Drains folder-browse calls recorded during the test so the next test's count starts from
        // zero.
        TakeFolderBrowseCalls();
        GuiTestBase::TearDown();
    }

    // The simulator with its FTP side; the workstation's settings point at both. The exam
    // was running: kscommit "1".
    void StartSite(std::vector<std::string> extra = {})
    {
        // The FTP root is Root()/site, so an upload of the working database lands at the path
        // Uploaded() returns.
        const std::string site = (Root() + "/site").toStdString();
        QDir().mkpath(Root() + "/site");
        // The root flag goes first; flags a test passes, such as --ftp-refuse-logins, follow it.
        extra.insert(extra.begin(), {"--ftp-root", site});
        m_sim = std::make_unique<linktest::SiteSim>(Root().toStdString(), extra);
        ASSERT_TRUE(m_sim->Ready());
        Json::Value ready;
        // The simulator reports the FTP port it bound in a ready file, which is read only after
        // Ready() has succeeded.
        std::istringstream(linktest::ReadFile((Root() + "/site-sim-ready.json").toStdString())) >> ready;
        SetSetting("SCHOOLNET", "port", std::to_string(m_sim->Port()));
        SetSetting("SCHOOLNET", "ftpport", std::to_string(ready["ftp_port"].asInt()));
        SetSetting("SCHOOLNET", "heart", "1000");
        SetSetting("XSKTCONFIG", "kscommit", "1");
        SetSetting("XSKTCONFIG", "kszkzh", WideToAnsi(kZkzh));
        CreateContext();
        PrepareWorkingTree();
        // Answers the first question by (kmbh, xh) with B. ExpectUploaded later requires exactly
        // one B answer, which shows this edit reached both the working copy and the upload.
        SQLite::Database((DataDir() + "/info/dj/ksdb.db").toStdString(), SQLite::OPEN_READWRITE)
            .exec("UPDATE sj SET da = 'B' WHERE tmbh = (SELECT tmbh FROM sj ORDER BY kmbh, xh LIMIT 1)");
        // The real zip library from the build output, so packing and extraction work unless a test
        // points elsewhere.
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        g_pAppContext->SetZkzh(kZkzh);
        g_pAppContext->m_nKmbh = 1;
        // One session tomorrow, beyond the log-in window: the end screen keeps waiting.
        SetSessions({Session(1, L"2099-01-01 08:00:00", L"2099-01-01 09:30:00")}, 15, 30);
        // Blocks until the workstation has made its first connection to the simulator, so no test
        // step runs before the link exists.
        ASSERT_TRUE(m_sim->WaitCount("connections", 1, 10));
    }

    void SetSessions(KsccList sessions, int loginBefore, int tqjjsj)
    {
        // The session list is handed over as a shared const list and replaces the one StartSite
        // set; loginBefore and tqjjsj go into the same parameters the end screen reads.
        g_pAppContext->m_para.SetKsccList(std::make_shared<const KsccList>(std::move(sessions)));
        g_pAppContext->m_para.xsloginbefore = loginBefore;
        g_pAppContext->m_para.tqjjsj = tqjjsj;
    }

    // The XSSUBMIT messages the simulator received, as bytes.
    std::vector<std::string> Submissions() const
    {
        // Keeps only records whose message is an object with cmd XSSUBMIT, in the order received,
        // as raw bodies so they can be compared byte for byte with Submission().
        std::vector<std::string> bodies;
        for (const Json::Value& record : m_sim->Records()) {
            if (record["message"].isObject() && record["message"]["cmd"].asString() == "XSSUBMIT") {
                bodies.push_back(linktest::SiteSim::Body(record));
            }
        }
        return bodies;
    }

    static std::string Submission(int kind)
    {
        // For kind 1 this gives {"cmd":"XSSUBMIT","id":"2026010001","type":1} followed by a
        // newline.
        return R"({"cmd":"XSSUBMIT","id":")" + WideToAnsi(kZkzh) + R"(","type":)" + std::to_string(kind) +
               "}\n";
    }

    std::string Kscommit() const
    {
        // Reads kscommit from the configuration file on disk rather than from the context, so the
        // test sees only what was persisted; if the file does not load, the result is empty.
        inifile::IniFile settings;
        std::string value;
        if (settings.load((Root() + "/zconfig/config.tqc").toStdString()) == 0) {
            settings.getValue("XSKTCONFIG", "kscommit", value);
        }
        return value;
    }

    QString Uploaded() const { return Root() + "/site/info/dj/ksdb.db"; }

    // The site holds the examinee's answers as the working database has them.
    void ExpectUploaded() const
    {
        // Exactly one B answer confirms the StartSite edit survived; then the uploaded database
        // must hold the same answer map as the working one, and an upload that is missing or
        // unreadable gives an empty map and fails.
        const auto answers = Answers(DataDir() + "/info/dj/ksdb.db");
        EXPECT_EQ(
            std::count_if(answers.begin(), answers.end(), [](const auto& a) { return a.second == "B"; }), 1);
        EXPECT_EQ(Answers(Uploaded()), answers);
    }

    static bool WaitText(HostDialog& d, const char* name, const std::wstring& text, int ms = 15000)
    {
        // Polls until the named control shows exactly `text`, giving up after `ms` milliseconds
        // (15000 by default).
        return QTest::qWaitFor([&]() { return Text(d, name) == text; }, ms);
    }

    static void ExpectSuccessView(HostDialog& d)
    {
        // The success view: the finish picture is shown, the export controls, failure text and
        // attempt text are hidden, and the info line carries the examinee number.
        EXPECT_TRUE(Visible(d, "over_pic"));
        for (const char* name :
             {"edit_itemfile", "btn_openfile", "btn_export", "text_itemfile", "fail_text", "i_text"}) {
            EXPECT_FALSE(Visible(d, name)) << name;
        }
        EXPECT_EQ(Text(d, "infor_text"), L"准考证号:" + kZkzh);
    }

    std::unique_ptr<linktest::SiteSim> m_sim;
};

TEST_F(EndDialogTest, HandsInForEachKindAndWaits)
{
    StartSite();
    // Kinds 1, 3 and 2 in that order, each with the end text it must produce.
    const std::pair<int, const wchar_t*> kinds[] = {
        {1, L" 交卷成功!"}, {3, L" 考试时间到，自动交卷成功!"}, {2, L" 由于考试违纪，被监考人员强制收卷!"}};
    std::vector<std::string> expected;
    for (const auto& [kind, text] : kinds) {
        // A successful hand-in sets kscommit to "0" (checked below), so each round puts it back to
        // "1" to start from a running exam again.
        g_pAppContext->SetConfigValue("XSKTCONFIG", "kscommit", "1", false);
        // Removing the previous upload makes each round's uploaded file fresh evidence of that
        // round's hand-in.
        QFile::remove(Uploaded());
        g_pAppContext->m_nSubmitState = kind;
        // The simulator keeps every record, so after round n it must hold the n bodies built so
        // far, in order.
        expected.push_back(Submission(kind));
        Expect("XML_STUEND", [&, text = std::wstring(text)](HostDialog& d) {
            ASSERT_TRUE(WaitText(d, "end_text", text)) << WideToUtf8(Text(d, "end_text"));
            ExpectSuccessView(d);
            SaveScreenshot(d);
            ExpectUploaded();
            EXPECT_TRUE(QTest::qWaitFor([&]() { return Submissions() == expected; }, 5000));
            EXPECT_EQ(Kscommit(), "0");
            // Closing the dialog lets RunDialogLoopFrom return so the next round can start.
            d.RequestClose();
        });
        RunDialogLoopFrom(STATE_END);
    }
    // After all three rounds no extra submission has arrived.
    EXPECT_EQ(Submissions(), expected);
}

// A successful hand-in marks this examinee's resume record submitted: the next log-in starts
// afresh. Another examinee's record is not touched.
TEST_F(EndDialogTest, HandInMarksTheResumeRecordSubmitted)
{
    StartSite();
    g_pAppContext->m_nSubmitState = 1;
    // One record file is used; each round overwrites it with a record for a different examinee.
    const std::wstring path = CResumeRecord::PathIn(DataDir().toStdWString());
    // Another examinee's number first, then the signed-in one.
    for (const std::wstring& zkzh : {std::wstring(L"2026019999"), kZkzh}) {
        CResumeRecord record;
        record.zkzh = zkzh;
        record.kmbh = 1;
        record.start = GetLocalTimeNow();
        record.durationMinutes = 90;
        record.state = ResumeState::HandedIn;
        ASSERT_TRUE(record.Save(path));
        Expect("XML_STUEND", [](HostDialog& d) {
            ASSERT_TRUE(WaitText(d, "end_text", L" 交卷成功!")) << WideToUtf8(Text(d, "end_text"));
            d.RequestClose();
        });
        RunDialogLoopFrom(STATE_END);
        std::string error;
        ASSERT_TRUE(CResumeRecord::Load(path, record, error)) << error;
        // Only the record for the signed-in examinee goes from HandedIn to Submitted; the other
        // keeps HandedIn.
        EXPECT_EQ(record.state, zkzh == kZkzh ? ResumeState::Submitted : ResumeState::HandedIn);
    }
}

// From the exam screen: the examinee's own hand-in, the end of the time and the invigilator's
// FORCESUBMIT each lead on to the end screen with their kind.
TEST_F(EndDialogTest, FromTheExamScreenForEachKind)
{
    StartSite();
    g_pAppContext->m_strXm.Set(L"张伟");
    g_pAppContext->m_strSubject.Set(L"信息技术");
    g_pAppContext->m_nDckssj = 90;
    // Objective questions only, so the marks come at once.
    SQLite::Database((DataDir() + "/info/dj/ksdb.db").toStdString(), SQLite::OPEN_READWRITE)
        .exec("DELETE FROM sj WHERE tmbh IN (SELECT tmbh FROM czt)");
    // The value is atomic and shared so the clock can be read from whichever thread calls it while
    // the test moves it forward.
    auto later = std::make_shared<std::atomic<int>>(0); // minutes the exam clock is ahead
    CStudExamDlg::SetClock(
        [later]() { return std::chrono::steady_clock::now() + std::chrono::minutes(later->load()); });

    // Submission counts are cumulative over the three runs (1, 2, then 3), and the newest body
    // must carry the kind of the current run.
    const auto endScreen = [this](int kind, const std::wstring& text, size_t submissions) {
        Expect("XML_STUEND", [=](HostDialog& d) {
            ASSERT_TRUE(WaitText(d, "end_text", text)) << WideToUtf8(Text(d, "end_text"));
            EXPECT_TRUE(QTest::qWaitFor([&]() { return Submissions().size() == submissions; }, 5000));
            EXPECT_EQ(Submissions().back(), Submission(kind));
            d.RequestClose();
        });
    };
    const auto finish = [](HostDialog& d) {
        // The finish button appears only with the result view, after the confirmation and the
        // grading have finished.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return Visible(d, "btn_finish"); }, 10000));
        Click(d, "btn_finish");
    };

    // Handed in by the examinee: two confirmations, the marks, then on.
    Expect("XML_STUEXAM", [&](HostDialog& d) {
        // The submit click brings up the confirmation dialog, which is handled by the next
        // expectation before the finish button can show.
        Click(d, "btn_submit");
        finish(d);
    });
    Expect("XML_STUMSG", [](HostDialog& d) {
        Click(d, "btn_yes");
        Click(d, "btn_yes");
    });
    endScreen(1, L" 交卷成功!", 1);
    RunDialogLoopFrom(STATE_EXAM);

    // The time runs out.
    Expect("XML_STUEXAM", [&](HostDialog& d) {
        *later = 91;
        finish(d);
    });
    endScreen(3, L" 考试时间到，自动交卷成功!", 2);
    RunDialogLoopFrom(STATE_EXAM);
    *later = 0;

    // The invigilator collects the paper: no confirmation, no marks, straight to the end screen.
    Expect("XML_STUEXAM",
           [&](HostDialog&) { EXPECT_EQ(m_sim->Command("forcesubmit " + WideToAnsi(kZkzh)), "ok 1"); });
    endScreen(2, L" 由于考试违纪，被监考人员强制收卷!", 3);
    RunDialogLoopFrom(STATE_EXAM);
    // The exam clock is static, so it is restored here; the fixture teardown resets only the
    // end-dialog clock.
    CStudExamDlg::SetClock(nullptr);
}

TEST_F(EndDialogTest, FailedHandInIsRetriedInTheBackgroundUntilItGoesThrough)
{
    // Retries come every 300 ms so several can happen inside the test's waits.
    CStudEndDlg::SetRetryInterval(std::chrono::milliseconds(300));
    // With FTP logins refused the upload fails, and with it the first hand-in.
    StartSite({"--ftp-refuse-logins"});
    g_pAppContext->m_nSubmitState = 1;
    AttemptRecorder recorder;
    Expect("XML_STUEND", [&](HostDialog& d) {
        ASSERT_TRUE(WaitText(d, "end_text", L" 交卷失败，请联系监考员手动导出试卷!"));
        // The recorder must have seen exactly three attempt texts before the failure text
        // appeared.
        EXPECT_EQ(recorder.texts, (std::vector<std::wstring>{L"正在进行第1次尝试", L"正在进行第2次尝试",
                                                             L"正在进行第3次尝试"}));
        for (const char* name : {"edit_itemfile", "btn_openfile", "btn_export", "text_itemfile"}) {
            EXPECT_TRUE(Visible(d, name)) << name;
        }
        EXPECT_FALSE(Visible(d, "fail_text"));
        EXPECT_FALSE(Visible(d, "i_text"));
        EXPECT_FALSE(Visible(d, "over_pic"));
        // The failure view puts the focus on the browse button.
        EXPECT_EQ(d.Window()->focusWidget(), d.FindChildByName<QWidget>("btn_openfile"));
        SaveScreenshot(d);
        // Retries keep failing while the FTP side refuses: nothing announced.
        QTest::qWait(800);
        EXPECT_TRUE(Submissions().empty());
        EXPECT_EQ(Kscommit(), "1");

        // Once logins are let in, the next background retry uploads, announces and switches to the
        // success view.
        ASSERT_EQ(m_sim->Command("ftplogins on"), "ok");
        ASSERT_TRUE(WaitText(d, "end_text", L" 交卷成功!"));
        ExpectSuccessView(d);
        ExpectUploaded();
        EXPECT_TRUE(QTest::qWaitFor([&]() { return Submissions() == std::vector{Submission(1)}; }, 5000));
        EXPECT_EQ(Kscommit(), "0");
        d.RequestClose();
    });
    RunDialogLoopFrom(STATE_END);
}

TEST_F(EndDialogTest, ExportFromTheFailureViewAndRetriesGoOn)
{
    CStudEndDlg::SetRetryInterval(std::chrono::milliseconds(300));
    StartSite({"--ftp-refuse-logins"});
    g_pAppContext->m_nSubmitState = 1;
    const QString usb = Root() + "/usb";
    QDir().mkpath(usb);
    Expect("XML_STUEND", [&](HostDialog& d) {
        ASSERT_TRUE(WaitText(d, "end_text", L" 交卷失败，请联系监考员手动导出试卷!"));
        // Drops earlier message-box calls so the count checked below covers only this test's four.
        TakeMessageBoxCalls();

        // No folder chosen yet, then a folder that is not there.
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_export");
        // A folder that does not exist is shown in the edit, and exporting to it gives the second
        // warning box.
        AnswerNextFolder((Root() + "/gone").toStdWString());
        Click(d, "btn_openfile");
        EXPECT_EQ(Text(d, "edit_itemfile"), (Root() + "/gone").toStdWString());
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_export");
        // Cancelling the browse keeps the folder.
        AnswerNextFolder(L"");
        Click(d, "btn_openfile");
        EXPECT_EQ(Text(d, "edit_itemfile"), (Root() + "/gone").toStdWString());

        // The folder ends with a slash, matching the archive path that is built as folder plus
        // file name below.
        AnswerNextFolder((usb + "/").toStdWString());
        Click(d, "btn_openfile");
        // Packing fails (no zip plugin): said so, nothing written, the failure view stays.
        SetZipLibraryDir((Root() + "/nowhere").toStdString());
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_export");
        EXPECT_TRUE(QDir(usb).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        EXPECT_TRUE(Visible(d, "btn_export"));
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        AnswerNextMessageBox(IDOK);
        Click(d, "btn_export");
        // Four boxes in order: empty path, missing path, packing failure and success. The failure
        // box is checked and removed first, so the remaining three line up at indexes 0 to 2.
        auto boxes = TakeMessageBoxCalls();
        ASSERT_EQ(boxes.size(), 4u);
        EXPECT_EQ(boxes[2].text, L"压缩考生答题包失败，请重试");
        EXPECT_EQ(boxes[2].caption, L"错误");
        boxes.erase(boxes.begin() + 2);
        EXPECT_EQ(boxes[0].text, L"保存路径不能为空，请点击“浏览”进行选择");
        EXPECT_EQ(boxes[0].caption, L"警告");
        EXPECT_EQ(boxes[1].text, L"输入的文件路径不存在，请通过“浏览”按钮选择路径");
        EXPECT_EQ(boxes[1].caption, L"警告");
        EXPECT_EQ(boxes[2].text, L"压缩考生答题包成功,文件名为：" + kZkzh + L".zip");
        EXPECT_EQ(boxes[2].caption, L"提示");
        for (const MessageBoxCall& box : boxes) {
            EXPECT_EQ(box.style, MB_OK);
        }
        // Three browses were made; the first opens at the removable media folder.
        const auto browses = TakeFolderBrowseCalls();
        ASSERT_EQ(browses.size(), 3u);
        EXPECT_EQ(browses[0].title, L"请选择导出目标路径");
        EXPECT_EQ(browses[0].start, RemovableMediaFolder());

        // The archive holds the working tree, byte for byte; nothing else is left in the folder.
        EXPECT_EQ(QDir(usb).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString::fromStdWString(kZkzh) + ".zip"});
        ZipBridge bridge;
        ASSERT_TRUE(
            bridge.Extract((usb + "/").toStdWString() + kZkzh + L".zip", (Root() + "/out").toStdWString()));
        // The extracted archive must match the info/dj working tree file for file and byte for
        // byte, and that tree must not be empty.
        const auto working = Tree(DataDir() + "/info/dj");
        EXPECT_FALSE(working.empty());
        EXPECT_EQ(Tree(Root() + "/out"), working);

        // A successful export alone switches the view to success and sets kscommit to "0", while
        // no XSSUBMIT has been sent yet.
        EXPECT_EQ(Text(d, "end_text"), L" 交卷成功!");
        ExpectSuccessView(d);
        EXPECT_EQ(Kscommit(), "0");
        // The export does not stop the hand-in: it goes through once the FTP side is back.
        EXPECT_TRUE(Submissions().empty());
        ASSERT_EQ(m_sim->Command("ftplogins on"), "ok");
        EXPECT_TRUE(QTest::qWaitFor([&]() { return Submissions() == std::vector{Submission(1)}; }, 10000));
        ExpectUploaded();
        d.RequestClose();
    });
    RunDialogLoopFrom(STATE_END);
}

TEST_F(EndDialogTest, NextSessionInTheLogInWindowHandsBackToTheLogIn)
{
    StartSite();
    g_pAppContext->m_nSubmitState = 1;
    // At 09:50, session 1 ended twenty minutes earlier and session 2 starts in ten, inside the
    // 15-minute log-in window, so the end screen hands back to the main window with the examinee
    // number cleared.
    CStudEndDlg::SetClock([]() { return At(L"2026-03-02 09:50:00"); });
    SetSessions({Session(1, L"2026-03-02 08:00:00", L"2026-03-02 09:30:00"),
                 Session(2, L"2026-03-02 10:00:00", L"2026-03-02 11:30:00")},
                15, 30);
    // No close is requested: the end dialog leaves by itself, and the wait's result is not
    // checked.
    Expect("XML_STUEND", [](HostDialog& d) { WaitText(d, "end_text", L" 交卷成功!"); });
    Expect("XML_MAINWND", [](HostDialog& d) {
        EXPECT_EQ(g_pAppContext->GetZkzh(), L"");
        d.RequestClose();
    });
    RunDialogLoopFrom(STATE_END);
}

TEST_F(EndDialogTest, AfterTheLastEndingSessionTheProgramEnds)
{
    StartSite();
    g_pAppContext->m_nSubmitState = 1;
    // At 16:00 both sessions have ended and none is ahead; the list is ordered so that the latest
    // session is not the last row.
    CStudEndDlg::SetClock([]() { return At(L"2026-03-02 16:00:00"); });
    // The last row is the earlier session.
    SetSessions({Session(2, L"2026-03-02 14:00:00", L"2026-03-02 15:30:00"),
                 Session(1, L"2026-03-02 08:00:00", L"2026-03-02 09:30:00")},
                15, 30);
    bool shown = false;
    // The handler does not close the dialog; it ends on its own and the loop stops with no further
    // dialog.
    Expect("XML_STUEND", [&](HostDialog&) { shown = true; });
    RunDialogLoopFrom(STATE_END); // ends with result 3: no further dialog
    EXPECT_TRUE(shown);
}

TEST_F(EndDialogTest, TenMinutesAfterTheEndTheScreenWaitsForTheNextSession)
{
    StartSite();
    g_pAppContext->m_nSubmitState = 1;
    // Two seconds pass between samples, so the sample of 09:40:00 itself never comes.
    auto seconds = std::make_shared<std::atomic<int>>(0);
    CStudEndDlg::SetClock([seconds]() {
        // fetch_add returns 0, 1, 2, ..., so s is 57, 59, 61, ...; s / 60 carries into the minute
        // and s % 60 is the second, giving 09:39:57, 09:39:59, 09:40:01.
        const int s = 57 + 2 * seconds->fetch_add(1); // 09:39:57, :59, 09:40:01 ...
        SystemTime now = At(L"2026-03-02 09:39:00");
        now.wMinute = static_cast<uint16_t>(39 + s / 60);
        now.wSecond = static_cast<uint16_t>(s % 60);
        return now;
    });
    // Session 1 ended at 09:30 and session 2 begins at 14:00, far outside the 15-minute log-in
    // window, so ten minutes after the end the screen switches to the waiting text.
    SetSessions({Session(1, L"2026-03-02 08:00:00", L"2026-03-02 09:30:00"),
                 Session(2, L"2026-03-02 14:00:00", L"2026-03-02 15:30:00")},
                15, 30);
    Expect("XML_STUEND", [&](HostDialog& d) {
        ASSERT_TRUE(WaitText(d, "end_text", kWaitText));
        // At least three samples were taken, so the waiting state came on from a sample past 09:40
        // and not from one at exactly 09:40:00.
        EXPECT_GE(seconds->load(), 3);
        EXPECT_EQ(g_pAppContext->GetZkzh(), L"");
        EXPECT_TRUE(d.IsRunning());
        d.RequestClose();
    });
    RunDialogLoopFrom(STATE_END);
}

TEST_F(EndDialogTest, ForceSubmitFromTheSiteReachesTheWatchingDialog)
{
    StartSite();
    // A bare dialog with the message layout for the watch to attach to; its run is handled by the
    // expectation below.
    HostDialog exam("layout:XML_STUMSG");
    int forced = 0;
    Expect("XML_STUMSG", [&](HostDialog& d) {
        // The watch lives only for this handler's scope, so it is destroyed before DoModal
        // returns.
        CForceSubmitWatch watch(d, [&]() { ++forced; });
        // For someone else first, then for this examinee, then for whoever sits here.
        EXPECT_EQ(m_sim->Command("forcesubmit 2026010002"), "ok 1");
        EXPECT_EQ(m_sim->Command("forcesubmit " + WideToAnsi(kZkzh)), "ok 1");
        ASSERT_TRUE(QTest::qWaitFor([&]() { return forced == 1; }, 5000));
        EXPECT_EQ(m_sim->Command("forcesubmit"), "ok 1");
        ASSERT_TRUE(QTest::qWaitFor([&]() { return forced == 2; }, 5000));
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(exam.DoModal(), IDOK);
    // Once the watch is gone the dialog hears nothing more.
    EXPECT_EQ(m_sim->Command("forcesubmit"), "ok 1");
    QTest::qWait(300);
    EXPECT_EQ(forced, 2);
}

TEST_F(EndDialogTest, StatusTextsOfTheKinds)
{
    struct Case
    {
        int kind;
        const wchar_t* success;
        const wchar_t* failure;
    };
    // Kinds 1 to 3 each have their own success and failure texts, kind 4 gives one text for both
    // outcomes, and kinds 0 and 5 return the text passed in unchanged.
    const Case cases[] = {
        {1, L" 交卷成功!", L" 交卷失败，请联系监考员手动导出试卷!"},
        {2, L" 由于考试违纪，被监考人员强制收卷!",
         L" 由于考试违纪，被监考人员强制收卷，收卷失败，请联系监考员手动导出试卷!"},
        {3, L" 考试时间到，自动交卷成功!", L" 自动交卷失败，请联系监考员手动导出试卷!"},
        {4, L" 交卷异常，联系管理员!", L" 交卷异常，联系管理员!"},
        {0, L"as before", L"as before"},
        {5, L"as before", L"as before"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CStudEndDlg::StatusText(c.kind, true, L"as before"), c.success) << c.kind;
        EXPECT_EQ(CStudEndDlg::StatusText(c.kind, false, L"as before"), c.failure) << c.kind;
    }
}

} // namespace
