/*
 * Exercises HostDialog, which loads a `.ui` XML layout by resource name and runs it modally, along
 * with the toolkit helpers around it: hooked message boxes and folder pickers, messages and calls
 * posted from other threads, RTF loading, tile views, key handling and placement on the screen.
 * Before each test the fixture writes the layouts into a temporary `uires` folder, opens that
 * folder as `UiResources` and registers it with the `UiApplication`. `Run` installs a one-shot
 * modal hook, so a test's drive function runs inside `DoModal`'s loop once the dialog is on
 * screen. The drive function ends the dialog or asks it to close, and `DoModal` returns the end
 * code. `TearDown` drops any leftover hook and drains the recorded message-box calls, so that
 * state does not leak into the next test.
 */
#include "QtTestApp.h"
#include "toolkit/Controls.h"
#include "toolkit/Folder.h"
#include "toolkit/HostDialog.h"
#include "toolkit/LinkObserverWindow.h"
#include "toolkit/MessageBox.h"
#include "toolkit/RichText.h"
#include "toolkit/ScreenFit.h"
#include "toolkit/TileView.h"
#include "toolkit/UiResources.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace tallyro;

namespace {

// A 320 x 200 frameless dialog. `btn_ok` and `btn_cancel` carry id properties 1 and 2, which the
// host turns into end codes. `btn_plain` has neither an id nor a handler, and `TestDlg` binds a
// handler to `btn_bound` by name.
const char* const kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>XML_TEST</class>
 <widget class="QWidget" name="XML_TEST">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>200</height></rect></property>
  <property name="windowTitle"><string>测试</string></property>
  <property name="frameless" stdset="0"><bool>true</bool></property>
  <layout class="QVBoxLayout" name="box">
   <item><widget class="QLabel" name="text_msg"><property name="text"><string>你好</string></property></widget></item>
   <item><widget class="QLineEdit" name="edit_in"/></item>
   <item><widget class="QPushButton" name="btn_ok"><property name="id" stdset="0"><number>1</number></property></widget></item>
   <item><widget class="QPushButton" name="btn_cancel"><property name="id" stdset="0"><number>2</number></property></widget></item>
   <item><widget class="QPushButton" name="btn_plain"/></item>
   <item><widget class="QPushButton" name="btn_bound"/></item>
  </layout>
 </widget>
</ui>
)";

// The `tileLayout` property names the template layout by its resource name, and `columns` sets how
// many tiles go in each grid row.
const char* const kBoardLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>XML_BOARD</class>
 <widget class="QWidget" name="XML_BOARD">
  <property name="geometry"><rect><x>0</x><y>0</y><width>400</width><height>300</height></rect></property>
  <layout class="QVBoxLayout" name="box">
   <item><widget class="TileView" name="single_tile">
    <property name="tileLayout" stdset="0"><string>layout:XML_TILE</string></property>
    <property name="columns" stdset="0"><number>3</number></property>
   </widget></item>
  </layout>
 </widget>
</ui>
)";

// The template that each tile is built from: a single button named `btn_st`, which the adapter
// finds and fills in.
const char* const kTileLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>XML_TILE</class>
 <widget class="QWidget" name="XML_TILE">
  <layout class="QVBoxLayout" name="box"><item><widget class="QPushButton" name="btn_st"/></item></layout>
 </widget>
</ui>
)";

// A screen of the exam: covers the screen, never smaller than 1024 x 768 by its layout.
const char* const kFullLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>XML_FULL</class>
 <widget class="QWidget" name="XML_FULL">
  <property name="geometry"><rect><x>0</x><y>0</y><width>1024</width><height>768</height></rect></property>
  <property name="minimumSize"><size><width>1024</width><height>768</height></size></property>
  <property name="frameless" stdset="0"><bool>true</bool></property>
  <property name="fillScreen" stdset="0"><bool>true</bool></property>
  <layout class="QVBoxLayout" name="box">
   <item><widget class="QPushButton" name="btn_close"><property name="id" stdset="0"><number>2</number></property></widget></item>
   <item><spacer name="gap"><property name="orientation"><enum>Qt::Vertical</enum></property></spacer></item>
  </layout>
 </widget>
</ui>
)";

// Keyboard: a first focus, a tab order, a default button, Escape as the close button.
const char* const kKeysLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>XML_KEYS</class>
 <widget class="QWidget" name="XML_KEYS">
  <property name="geometry"><rect><x>0</x><y>0</y><width>320</width><height>200</height></rect></property>
  <property name="frameless" stdset="0"><bool>true</bool></property>
  <property name="firstFocus" stdset="0"><string>edit_in</string></property>
  <property name="escapeCloses" stdset="0"><bool>true</bool></property>
  <layout class="QVBoxLayout" name="box">
   <item><widget class="QPushButton" name="btn_default"><property name="default"><bool>true</bool></property></widget></item>
   <item><widget class="QPushButton" name="btn_other"/></item>
   <item><widget class="QLineEdit" name="edit_in"/></item>
  </layout>
 </widget>
 <tabstops><tabstop>edit_in</tabstop><tabstop>btn_other</tabstop><tabstop>btn_default</tabstop></tabstops>
</ui>
)";

// A message number the tests post and then compare on arrival; only its order and identity matter
// here.
constexpr uint32_t UM_TEST = 0x5F0;

// Counts `OnInitDialog` calls and records every user message. Tests set `onInit` and `onMessage`
// to act from inside a run.
class TestDlg : public HostDialog
{
public:
    explicit TestDlg(const std::string& layout = "layout:XML_TEST") : HostDialog(layout)
    {
        // Bound by object name before any window exists. A click stores 5 as the result code and
        // ends the run with 9.
        BindCommand("btn_bound", [this]() {
            m_nResult = 5;
            EndDialog(9);
        });
    }
    void SetDestroyOnClose(bool on) { m_destroyOnClose = on; }
    int initCount = 0;
    std::vector<uint32_t> messages;
    std::function<void()> onMessage;
    std::function<void()> onInit;

protected:
    void OnInitDialog() override
    {
        ++initCount;
        if (onInit) {
            onInit();
        }
    }
    // With destroy-on-close set, the window is torn down without an end code, so `DoModal` gives
    // -1. Otherwise the base handling ends the run with `IDCANCEL`, as the case table expects.
    void OnCloseRequest() override
    {
        if (m_destroyOnClose) {
            DestroyWindow();
        } else {
            HostDialog::OnCloseRequest();
        }
    }
    void OnUserMessage(uint32_t msg, uintptr_t, intptr_t) override
    {
        messages.push_back(msg);
        if (onMessage) {
            onMessage();
        }
    }

private:
    bool m_destroyOnClose = false;
};

class HostDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testsupport::EnsureQtApplication();
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("uires/layout");
        QDir(m_dir.path()).mkpath("uires/skin");
        // Each layout is written as `<name>.ui` under `uires/layout`, which is where a name such
        // as `layout:XML_TEST` resolves.
        for (const auto& [name, text] :
             {std::pair{"XML_TEST", kLayout}, std::pair{"XML_BOARD", kBoardLayout},
              std::pair{"XML_TILE", kTileLayout}, std::pair{"XML_FULL", kFullLayout},
              std::pair{"XML_KEYS", kKeysLayout}}) {
            QFile file(m_dir.path() + "/uires/layout/" + name + ".ui");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        m_resources = std::make_shared<UiResources>();
        ASSERT_TRUE(m_resources->OpenFolder((m_dir.path() + "/uires").toStdWString()));
        // Registering the opened resources with the application is what lets a `HostDialog` find
        // its layout by name.
        m_app.AddResProvider(m_resources, "uidef:xml_init");
        // A quit left set by an earlier test would make every `DoModal` return at once, so it is
        // cleared before each test.
        HostDialog::ClearQuit();
    }

    void TearDown() override
    {
        HostDialog::SetModalHook(nullptr);
        TakeMessageBoxCalls();
    }

    // Runs the dialog with `drive` called once it is on screen.
    int Run(HostDialog& dialog, std::function<void(HostDialog&)> drive)
    {
        // The hook removes itself before calling `drive`, so a nested `DoModal` inside `drive`
        // does not run `drive` again. Tests that nest set their own hook for the inner dialog.
        HostDialog::SetModalHook([drive](HostDialog& d) {
            HostDialog::SetModalHook(nullptr);
            drive(d);
        });
        return dialog.DoModal();
    }

    QTemporaryDir m_dir;
    std::shared_ptr<UiResources> m_resources;
    UiApplication m_app;
};

} // namespace

TEST_F(HostDialogTest, EndCodesOfModalRuns)
{
    struct Case
    {
        const char* action;
        int endCode;
        int result;
    };
    // Each case runs a fresh dialog. `GetResultCode` stays -1 unless a handler sets it, as
    // `btn_bound` does.
    const Case cases[] = {
        {"btn_ok", IDOK, -1},         // id 1: the common default ends with IDOK
        {"btn_cancel", IDCANCEL, -1}, // id 2: IDCANCEL
        {"btn_bound", 9, 5},          // a handler bound by name
        {"close", IDCANCEL, -1},      // the close request's default
        {"destroy", -1, -1},          // window destroyed without ending
    };
    for (const Case& c : cases) {
        TestDlg dialog;
        EXPECT_EQ(dialog.GetResultCode(), -1);
        EXPECT_EQ(dialog.FindChildByName<QLabel>("text_msg"), nullptr); // no window yet
        dialog.SetDestroyOnClose(std::string(c.action) == "destroy");
        const int code = Run(dialog, [&](HostDialog& d) {
            EXPECT_TRUE(d.Window()->isVisible());
            // btn_plain has no id and no handler: nothing happens.
            QTest::mouseClick(d.FindChildByName<QPushButton>("btn_plain"), Qt::LeftButton);
            if (std::string(c.action) == "close" || std::string(c.action) == "destroy") {
                d.RequestClose();
            } else {
                QTest::mouseClick(d.FindChildByName<QPushButton>(c.action), Qt::LeftButton);
            }
        });
        EXPECT_EQ(code, c.endCode) << c.action;
        EXPECT_EQ(dialog.GetResultCode(), c.result) << c.action;
        // `OnInitDialog` runs once per run, and the window is destroyed by the time `DoModal`
        // returns, which leaves `Window()` null.
        EXPECT_EQ(dialog.initCount, 1);
        EXPECT_EQ(dialog.Window(), nullptr); // the window went with the run
    }
}

TEST_F(HostDialogTest, MissingLayoutGivesZero)
{
    // A layout that cannot be found, or a name without the `layout:` kind, makes `DoModal` return
    // 0 without initialising anything.
    TestDlg dialog("layout:XML_NOWHERE");
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.initCount, 0);
    TestDlg badName("XML_TEST");
    EXPECT_EQ(badName.DoModal(), 0);
}

TEST_F(HostDialogTest, ControlsByNameAndKind)
{
    TestDlg dialog;
    Run(dialog, [](HostDialog& d) {
        EXPECT_NE(d.FindChildByName<QLabel>("text_msg"), nullptr);
        // A lookup must match both the object name and the requested widget type; the label is not
        // a `QLineEdit`, so the result is null.
        EXPECT_EQ(d.FindChildByName<QLineEdit>("text_msg"), nullptr); // wrong kind
        EXPECT_EQ(d.FindChildByName<QLabel>("no_such"), nullptr);
        EXPECT_EQ(GetWindowText(d.FindChildByName<QLabel>("text_msg")), L"你好");
        QTest::keyClicks(d.FindChildByName<QLineEdit>("edit_in"), "65246291");
        // `GetWindowText` reads an edit's typed text through a plain `QWidget` pointer, just as it
        // reads a label.
        EXPECT_EQ(GetWindowText(d.FindChildByName<QWidget>("edit_in")), L"65246291");
        EXPECT_TRUE(SetWindowText(d.FindChildByName<QWidget>("btn_ok"), L"确定"));
        EXPECT_FALSE(SetWindowText(nullptr, L"x"));
        EXPECT_EQ(d.Window()->windowTitle(), QString("测试"));
        // The layout's `frameless` dynamic property becomes `Qt::FramelessWindowHint` on the
        // window.
        EXPECT_TRUE(d.Window()->windowFlags() & Qt::FramelessWindowHint);
        d.EndDialog(IDOK);
    });
}

TEST_F(HostDialogTest, NestedRunsAndQuit)
{
    TestDlg outer;
    int innerCode = 0;
    bool innerWasOwned = false;
    const int code = Run(outer, [&](HostDialog& o) {
        TestDlg inner;
        // The inner dialog's hook replaces the one `Run` just cleared. It checks that the inner
        // window's parent is the outer window, then quits every run with `IDCANCEL`.
        HostDialog::SetModalHook([&](HostDialog& i) {
            HostDialog::SetModalHook(nullptr);
            innerWasOwned = i.Window()->parentWidget() == o.Window();
            HostDialog::QuitAll(IDCANCEL);
        });
        innerCode = inner.DoModal();
    });
    EXPECT_EQ(innerCode, IDCANCEL);
    EXPECT_EQ(code, IDCANCEL);
    EXPECT_TRUE(innerWasOwned);
    TestDlg later;
    // While the quit stays set, a new `DoModal` returns `IDCANCEL` at once without building a
    // window; `ClearQuit` resets the quit for later tests.
    EXPECT_EQ(later.DoModal(), IDCANCEL); // quitting: no window at all
    EXPECT_EQ(later.initCount, 0);
    HostDialog::ClearQuit();
}

TEST_F(HostDialogTest, MessagesPostedFromAnotherThread)
{
    TestDlg dialog;
    WindowRef handle;
    // Ends the run from inside the handler once both posted messages have arrived.
    dialog.onMessage = [&]() {
        if (dialog.messages.size() == 2) {
            dialog.EndDialog(IDOK);
        }
    };
    const int code = Run(dialog, [&](HostDialog& d) {
        handle = d.Handle();
        // The worker holds only a copy of the `WindowRef`. Posting from it queues the messages,
        // which are delivered on the dialog's thread in the order they were posted.
        std::thread worker([handle]() {
            EXPECT_TRUE(IsWindow(handle));
            EXPECT_TRUE(PostMessage(handle, UM_TEST));
            EXPECT_TRUE(PostMessage(handle, UM_TEST + 1, 1, 2));
        });
        worker.join();
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_EQ(dialog.messages, (std::vector<uint32_t>{UM_TEST, UM_TEST + 1}));
    // Once the window is gone posts are dropped, from any thread.
    EXPECT_FALSE(IsWindow(handle));
    std::thread late([handle]() { EXPECT_FALSE(PostMessage(handle, UM_TEST)); });
    late.join();
    EXPECT_FALSE(IsWindow(WindowRef()));
    EXPECT_FALSE(PostMessage(WindowRef(), UM_TEST));
    // Pumping events here shows that no late post reached the handler; the count stays at 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.messages.size(), 2u);
}

TEST_F(HostDialogTest, MessageBoxHookAnswersTheNextBox)
{
    // The queued answer is returned by the next box without showing it, and the call is recorded.
    // `TakeMessageBoxCalls` hands back the record and empties it.
    AnswerNextMessageBox(IDNO);
    EXPECT_EQ(ShowMessageBox(L"是否继续？", L"提示", MB_YESNO | MB_ICONQUESTION), IDNO);
    const auto calls = TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, L"是否继续？");
    EXPECT_EQ(calls[0].caption, L"提示");
    EXPECT_EQ(calls[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_TRUE(TakeMessageBoxCalls().empty());
}

// The connection client's threads hand status boxes to a dialog's observer window: the call
// returns at once and the box comes up on the dialog's own thread, over the dialog.
TEST_F(HostDialogTest, LinkStatusBoxesArePostedToTheDialogsThread)
{
    HostDialog dialog("layout:XML_TEST");
    std::unique_ptr<CLinkObserverWindow> observerWindow;
    std::vector<MessageBoxCall> calls;
    bool returnedAtOnce = false;
    const int code = Run(dialog, [&](HostDialog& d) {
        // Built inside the run so that it is tied to the live dialog.
        observerWindow = std::make_unique<CLinkObserverWindow>(d);
        EXPECT_TRUE(observerWindow->IsLiveWindow());
        AnswerNextMessageBox(IDOK);
        // Posted from a worker thread; the call returns before any box is shown, so the record is
        // still empty right after `join`.
        std::thread report([&] { observerWindow->ShowStatusBox(5, L"网络存在问题,请检查网络.", L"Error"); });
        report.join();
        returnedAtOnce = TakeMessageBoxCalls().empty(); // queued for this thread, not shown yet
        // Pumps the dialog thread's events for up to 5 seconds until the queued box has been shown
        // and recorded.
        QDeadlineTimer deadline(5000);
        while (calls.empty() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            calls = TakeMessageBoxCalls();
        }
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(code, IDOK);
    EXPECT_TRUE(returnedAtOnce);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, L"网络存在问题,请检查网络.");
    EXPECT_EQ(calls[0].caption, L"Error");
    // Status boxes are shown as `MB_OK | MB_ICONEXCLAMATION` with the given text and caption.
    EXPECT_EQ(calls[0].style, MB_OK | MB_ICONEXCLAMATION);
    // Once the dialog is gone nothing is shown any more.
    EXPECT_FALSE(observerWindow->IsLiveWindow());
    // The dialog is gone, so the status box is dropped; processing events afterwards records
    // nothing.
    observerWindow->ShowStatusBox(5, L"x", L"Error");
    QCoreApplication::processEvents();
    EXPECT_TRUE(TakeMessageBoxCalls().empty());
}

TEST_F(HostDialogTest, ResourcesTranslatorAndSkin)
{
    // `PathOf` maps `kind:name` to `Root()/kind/name` with an extension chosen by kind: `.ui` for
    // layouts, `.qm` for translators.
    EXPECT_EQ(m_resources->PathOf("layout:XML_TEST"), m_resources->Root() + "layout/XML_TEST.ui");
    EXPECT_EQ(m_resources->PathOf("translator:lang_cn"), m_resources->Root() + "translator/lang_cn.qm");
    // A name that climbs out of the root, or a string without a colon, maps to an empty path.
    EXPECT_TRUE(m_resources->PathOf("layout:../../etc/passwd").isEmpty());
    EXPECT_TRUE(m_resources->PathOf("nocolon").isEmpty());
    EXPECT_TRUE(m_resources->Exists("layout:XML_TEST"));
    // No translator file was written, so loading simply returns false.
    EXPECT_FALSE(m_app.LoadTranslator("lang_cn")); // missing is silent
    // Qt's own dialogs (the export folder picker) in Chinese; a locale Qt lacks installs nothing.
    EXPECT_FALSE(m_app.LoadQtTranslation("xx_XX"));
    // Qt's own `zh_CN` catalogue loads, and strings from `QFileDialog` and `QPlatformTheme` come
    // back translated.
    ASSERT_TRUE(m_app.LoadQtTranslation("zh_CN"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString("查找范围："));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));

    QFile skin(m_resources->Root() + "skin/default.qss");
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    // `@UIRES@` in a skin is replaced with the resource root when the skin is applied.
    skin.write("QLabel { background-image: url(@UIRES@/image/x.png); }");
    skin.close();
    ASSERT_TRUE(m_app.ApplySkin("default"));
    EXPECT_TRUE(qApp->styleSheet().contains(m_resources->Root() + "image/x.png"));
    // Clears the application style sheet so later tests run unstyled.
    qApp->setStyleSheet(QString());

    UiResources missing;
    EXPECT_FALSE(missing.OpenFolder(L"no-such-folder-here"));
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(HostDialogTest, RtfStreamsIntoRichEdit)
{
    QTextEdit edit;
    const QString path = m_dir.path() + "/ksxz.rtf";
    EXPECT_FALSE(StreamRtfFile(path.toStdWString(), &edit)); // missing file: nothing loaded
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "{\\rtf1\\ansicpg936 {\\b\\fs36 \\'bf\\'bc\\'c9\\'fa\\'d0\\'eb\\'d6\\'aa}\\par \\ul x\\ulnone\\par}");
    file.close();
    ASSERT_TRUE(StreamRtfFile(path.toStdWString(), &edit));
    EXPECT_EQ(edit.toPlainText(), QString("考生须知\nx"));
    QTextCursor cursor(edit.document());
    // `charFormat` gives the format of the character before the cursor, so the cursor first steps
    // past the first character.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_DOUBLE_EQ(cursor.charFormat().fontPointSize(), 18.0);
    cursor.movePosition(QTextCursor::NextBlock);
    // Moves into the second block and past its first character, to read the format of the `x`.
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_TRUE(cursor.charFormat().fontUnderline());
}

TEST_F(HostDialogTest, WorkerThreadsChangeControlsThroughPostedCalls)
{
    TestDlg dialog;
    WindowRef handle;
    QThread* uiThread = QThread::currentThread();
    const int code = Run(dialog, [&](HostDialog& d) {
        handle = d.Handle();
        std::thread worker([&]() {
            // The lambda is queued rather than run in the worker, so it runs on the UI thread
            // during the dialog's loop, where it may touch controls.
            EXPECT_TRUE(PostCall(handle, [&]() {
                EXPECT_EQ(QThread::currentThread(), uiThread);
                SetWindowText(d.FindChildByName<QLabel>("text_msg"), L"提交成功");
                d.EndDialog(IDOK);
            }));
        });
        worker.join();
    });
    EXPECT_EQ(code, IDOK);
    // With the window gone, `PostCall` returns false and drops the call. The `processEvents` after
    // it would trigger `ADD_FAILURE` if the call had been queued anyway.
    EXPECT_FALSE(PostCall(handle, []() { ADD_FAILURE() << "ran after the window was gone"; }));
    QCoreApplication::processEvents();
}

namespace {

// Supplies five tiles, labels each with its one-based position in two digits, and records the
// zero-based position of a clicked tile.
class NumberAdapter : public TileAdapter
{
public:
    int GetCount() override { return 5; }
    void GetView(int position, QWidget* tile) override
    {
        auto* button = tile->findChild<QPushButton*>("btn_st");
        ASSERT_NE(button, nullptr);
        button->setText(QString::asprintf("%02d", position + 1));
        // Connected once per tile as the tile is built, so each button reports its own position.
        QObject::connect(button, &QPushButton::clicked, [this, position]() { clicked = position; });
    }
    int clicked = -1;
};

} // namespace

TEST_F(HostDialogTest, TileViewBuildsTilesFromTheTemplate)
{
    HostDialog board("layout:XML_BOARD");
    auto adapter = std::make_shared<NumberAdapter>();
    Run(board, [&](HostDialog& d) {
        auto* view = d.FindChildByName<TileView>("single_tile");
        ASSERT_NE(view, nullptr);
        // The `columns` dynamic property from the layout is read into the view.
        EXPECT_EQ(view->Columns(), 3);
        view->SetAdapter(adapter);
        // `SetAdapter` builds one tile from the template for each of the `GetCount` items.
        ASSERT_EQ(view->TileCount(), 5);
        auto* fourth = view->Tile(3)->findChild<QPushButton*>("btn_st");
        EXPECT_EQ(fourth->text(), QString("04"));
        int row = -1, column = -1, span = 0;
        auto* grid = static_cast<QGridLayout*>(view->widget()->layout());
        // With 3 columns, tile index 4 lands in row 4/3 = 1 and column 4%3 = 1. The same variable
        // receives both spans, since they are not checked.
        grid->getItemPosition(grid->indexOf(view->Tile(4)), &row, &column, &span, &span);
        EXPECT_EQ(row, 1);
        EXPECT_EQ(column, 1);
        QTest::mouseClick(fourth, Qt::LeftButton);
        EXPECT_EQ(adapter->clicked, 3);
        // The view drops its tiles and builds them again, so there are still 5, and `Tile(5)` is
        // past the end and null.
        view->NotifyDataSetChanged(); // rebuilt, not added to
        EXPECT_EQ(view->TileCount(), 5);
        EXPECT_EQ(view->Tile(5), nullptr);
        d.EndDialog(IDOK);
    });
}

TEST_F(HostDialogTest, FolderHookAnswersTheNextBrowse)
{
    // Answers are used in the order they were queued; an empty answer stands for a cancelled
    // picker.
    AnswerNextFolder(L"/媒体/U盘");
    AnswerNextFolder(L"");
    EXPECT_EQ(BrowseForFolder(L"选择导出文件夹"), L"/媒体/U盘");
    EXPECT_EQ(BrowseForFolder(L"选择导出文件夹", nullptr, L"/media"), L""); // cancelled
    // Each browse is recorded with its title and start folder; the second browse started at
    // `/media`.
    const std::vector<FolderBrowseCall> calls = TakeFolderBrowseCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].title, L"选择导出文件夹");
    EXPECT_EQ(calls[1].start, L"/media");
    EXPECT_TRUE(TakeFolderBrowseCalls().empty());
    // Removable media where the system mounts them, else the home folder: a folder either way.
    EXPECT_TRUE(QFileInfo(QString::fromStdWString(RemovableMediaFolder())).isDir());
}

TEST_F(HostDialogTest, ExportsStartWhereRemovableMediaAppear)
{
    const QByteArray user = qgetenv("USER");
    // A fixed user name makes the per-user media folders predictable; the original value is put
    // back at the end.
    qputenv("USER", "kaosheng");
    struct Case
    {
        std::vector<QString> folders; // made under the root
        QString start;                // under the root; empty: the home folder
    };
    // The most specific folder wins: `run/media/<user>` over `media/<user>` over `media`. Another
    // user's folder alone falls back to the home folder.
    const Case cases[] = {
        {{}, ""},
        {{"/media"}, "/media"},
        {{"/media", "/media/kaosheng"}, "/media/kaosheng"},
        {{"/media", "/media/kaosheng", "/run/media/kaosheng"}, "/run/media/kaosheng"},
        {{"/run/media/someone"}, ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        for (const QString& folder : c.folders) {
            ASSERT_TRUE(QDir().mkpath(root.path() + folder));
        }
        const QString expected = c.start.isEmpty() ? QDir::homePath() : root.path() + c.start;
        EXPECT_EQ(RemovableMediaFolder(root.path().toStdWString()), expected.toStdWString())
            << c.start.toStdString();
    }
    // Unsets `USER` if it was absent before the test, rather than leaving it set to an empty
    // value.
    if (user.isNull()) {
        qunsetenv("USER");
    } else {
        qputenv("USER", user);
    }
}

namespace {

// Keys as the window system delivers them: to the control that has the focus.
void Press(HostDialog& dialog, Qt::Key key)
{
    // Sending to the `QWindow` lets Qt route the key to the focus widget, as the window system
    // would, instead of to a widget the test picks.
    QTest::keyClick(dialog.Window()->windowHandle(), key);
}

// A nested window counts as active for QWindow while its owner is; the keyboard goes to it
// only once the application made it the active window.
bool WaitUntilActive(HostDialog& dialog)
{
    return QTest::qWaitFor([&]() { return QApplication::activeWindow() == dialog.Window(); }, 2000);
}

QString FocusName(HostDialog& dialog)
{
    QWidget* focus = QApplication::focusWidget();
    // Returns an empty name when the focus is in another window, so focus in a stray window never
    // matches.
    return focus && focus->window() == dialog.Window() ? focus->objectName() : QString();
}

// Records the bound buttons in the order they were pressed, so the tests can tell which button a
// key reached.
class KeysDlg : public HostDialog
{
public:
    KeysDlg() : HostDialog("layout:XML_KEYS")
    {
        BindCommand("btn_default", [this]() { pressed.push_back("btn_default"); });
        BindCommand("btn_other", [this]() { pressed.push_back("btn_other"); });
    }
    std::vector<std::string> pressed;
};

} // namespace

TEST_F(HostDialogTest, EnterPressesTheFocusedButtonElseTheDefault)
{
    struct Case
    {
        int tabs; // Tab presses from the first focus (edit_in)
        Qt::Key key;
        const char* focus;   // the focus before the key
        const char* pressed; // the button the key pressed, "" for none
        int endCode;         // 99: still running after the key
    };
    // Worked case: with two Tabs from `edit_in` the focus reaches `btn_default` by the layout's
    // tab order, and Return presses it. Three Tabs wrap round to `edit_in`, where Space is typed
    // into the edit.
    const Case cases[] = {
        {0, Qt::Key_Return, "edit_in", "btn_default", 99}, // no button has the focus
        {0, Qt::Key_Enter, "edit_in", "btn_default", 99},
        {1, Qt::Key_Return, "btn_other", "btn_other", 99}, // the focused one, not the default
        {1, Qt::Key_Space, "btn_other", "btn_other", 99},
        {2, Qt::Key_Return, "btn_default", "btn_default", 99},
        {3, Qt::Key_Space, "edit_in", "", 99}, // Tab wraps round; Space types
        {1, Qt::Key_Escape, "btn_other", "", IDCANCEL},
    };
    for (const Case& c : cases) {
        KeysDlg dialog;
        const int code = Run(dialog, [&](HostDialog& d) {
            // The layout's `firstFocus` puts the focus on `edit_in` once the window is active.
            ASSERT_TRUE(WaitUntilActive(d));
            EXPECT_EQ(FocusName(d), "edit_in");
            for (int i = 0; i < c.tabs; ++i) {
                Press(d, Qt::Key_Tab);
            }
            EXPECT_EQ(FocusName(d), c.focus);
            Press(d, c.key);
            // Keys that do not end the run leave it running; ending it with 99 marks that case.
            if (d.IsRunning()) {
                d.EndDialog(99);
            }
        });
        EXPECT_EQ(code, c.endCode) << c.focus << " " << c.key;
        const std::vector<std::string> expected =
            *c.pressed ? std::vector<std::string>{c.pressed} : std::vector<std::string>{};
        EXPECT_EQ(dialog.pressed, expected) << c.focus << " " << c.key;
    }
}

// `XML_TEST` does not set `escapeCloses`, so Escape must leave the dialog running.
TEST_F(HostDialogTest, EscapeLeavesAScreenWithoutEscapeClosesAlone)
{
    TestDlg dialog;
    const int code = Run(dialog, [](HostDialog& d) {
        ASSERT_TRUE(WaitUntilActive(d));
        Press(d, Qt::Key_Escape);
        EXPECT_TRUE(d.IsRunning());
        d.EndDialog(IDOK);
    });
    EXPECT_EQ(code, IDOK);
}

TEST_F(HostDialogTest, AfterANestedRunTheOwnerHasTheKeyboardAgain)
{
    KeysDlg outer;
    Run(outer, [&](HostDialog& o) {
        ASSERT_TRUE(WaitUntilActive(o));
        Press(o, Qt::Key_Tab); // btn_other
        TestDlg inner;
        // The inner dialog must become the active window itself before it ends.
        HostDialog::SetModalHook([](HostDialog& i) {
            HostDialog::SetModalHook(nullptr);
            EXPECT_TRUE(WaitUntilActive(i));
            i.EndDialog(IDOK);
        });
        EXPECT_EQ(inner.DoModal(), IDOK);
        // After the inner run the outer window is active again and keeps the focus it had, so
        // Return presses `btn_other`.
        ASSERT_TRUE(WaitUntilActive(o));
        EXPECT_EQ(FocusName(o), "btn_other");
        Press(o, Qt::Key_Return);
        o.EndDialog(IDOK);
    });
    EXPECT_EQ(outer.pressed, std::vector<std::string>{"btn_other"});
}

TEST_F(HostDialogTest, PlacementOnTheScreen)
{
    struct Case
    {
        QSize wanted, minimum;
        QRect area;
        bool fill;
        QRect geometry;
        QSize fittedMinimum;
    };
    const Case cases[] = {
        // A full-screen layout takes the whole area of a large screen ...
        {{1024, 768}, {1024, 768}, {0, 0, 1280, 900}, true, {0, 0, 1280, 900}, {1024, 768}},
        // ... and fits a screen smaller than its layout instead of running off it.
        {{1024, 768}, {1024, 768}, {0, 0, 800, 600}, true, {0, 0, 800, 600}, {800, 600}},
        {{1024, 768}, {1024, 768}, {100, 50, 800, 600}, false, {100, 50, 800, 600}, {800, 600}},
        // A small box is centred.
        {{480, 260}, {0, 0}, {0, 0, 1280, 900}, false, {400, 320, 480, 260}, {0, 0}},
        // No screen: sizes kept.
        {{480, 260}, {500, 100}, QRect(), false, {0, 0, 500, 260}, {500, 100}},
    };
    for (const Case& c : cases) {
        const WindowPlacement place = PlaceWindow(c.wanted, c.minimum, c.area, c.fill);
        EXPECT_EQ(place.geometry, c.geometry) << c.area.width() << "x" << c.area.height();
        EXPECT_EQ(place.minimum, c.fittedMinimum);
    }
}

TEST_F(HostDialogTest, FullScreenWindowsFitTheScreenAndDoNotMove)
{
    // The drag a mouse makes on an empty spot of the window; each event is made when it is sent,
    // as the device's points are shared between events.
    const auto drag = [](QWidget* window) {
        // Starts 5 pixels above the bottom edge at the centre, below the layout's controls, and
        // moves by (50, 40).
        const QPoint from = window->mapToGlobal(QPoint(window->width() / 2, window->height() - 5));
        const QPoint to = from + QPoint(50, 40);
        const auto send = [window](QEvent::Type type, QPoint global, Qt::MouseButton button,
                                   Qt::MouseButtons buttons) {
            QMouseEvent event(type, window->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(window, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents(); // a platform window reports its move back
    };
    HostDialog full("layout:XML_FULL");
    Run(full, [&](HostDialog& d) {
        const QRect area = d.Window()->screen()->availableGeometry();
        // The offscreen screen (800 x 800) is narrower than the layout.
        EXPECT_EQ(d.Window()->geometry(), area);
        // Marked full screen, so that a window manager's own moves (Alt+drag) leave it too.
        EXPECT_TRUE(d.Window()->windowState() & Qt::WindowFullScreen);
        const QPoint before = d.Window()->pos();
        drag(d.Window());
        // A full-screen window stays where it is when dragged.
        EXPECT_EQ(d.Window()->pos(), before);
        d.EndDialog(IDOK);
    });
    TestDlg box; // frameless, not full-screen: dragged along
    Run(box, [&](HostDialog& d) {
        EXPECT_FALSE(d.Window()->windowState() & Qt::WindowFullScreen);
        const QPoint before = d.Window()->pos();
        drag(d.Window());
        // The platform window reports its move asynchronously, so the test waits up to 2 seconds
        // for the full (50, 40) offset.
        EXPECT_TRUE(QTest::qWaitFor([&]() { return d.Window()->pos() == before + QPoint(50, 40); }, 2000));
        d.EndDialog(IDOK);
    });
}

TEST_F(HostDialogTest, AnExceptionFromInitialisationLeavesNoRunBehind)
{
    {
        TestDlg failing;
        failing.onInit = []() { throw std::runtime_error("no controls"); };
        // The exception escapes `DoModal` and leaves no run and no window behind, so the same
        // object can run again.
        EXPECT_THROW(failing.DoModal(), std::runtime_error);
        EXPECT_FALSE(failing.IsRunning());
        EXPECT_EQ(failing.Window(), nullptr);
        // The same object runs again once its initialisation works.
        failing.onInit = nullptr;
        EXPECT_EQ(Run(failing, [](HostDialog& d) { d.EndDialog(IDOK); }), IDOK);
        failing.onInit = []() { throw std::runtime_error("no controls"); };
        EXPECT_THROW(failing.DoModal(), std::runtime_error);
    } // destroyed: a quit must not reach it
    TestDlg next;
    // The failing dialog has been destroyed; a later `QuitAll` must still end the running dialog
    // with `IDCANCEL`.
    const int code = Run(next, [](HostDialog&) { HostDialog::QuitAll(IDCANCEL); });
    EXPECT_EQ(code, IDCANCEL);
    HostDialog::ClearQuit();
}

TEST_F(HostDialogTest, QuitEndsMessageBoxesAndFolderPickers)
{
    struct Case
    {
        const char* what;
        std::function<void()> open;
    };
    std::vector<Case> cases;
    int answer = 0;
    std::wstring folder = L"unset";
    cases.push_back({"message box", [&]() { answer = ShowMessageBox(L"继续？", L"提示", MB_OKCANCEL); }});
    cases.push_back({"folder picker", [&]() { folder = BrowseForFolder(L"选择导出文件夹"); }});
    for (const Case& c : cases) {
        TestDlg dialog;
        QWidget* shown = nullptr;
        const int code = Run(dialog, [&](HostDialog&) {
            // The termination signal arrives while the box is up.
            QTimer::singleShot(50, [&]() {
                shown = QApplication::activeModalWidget();
                HostDialog::QuitAll(IDCANCEL);
            });
            // Blocks inside the box's loop until `QuitAll` closes it; `Run`'s `DoModal` then ends
            // with `IDCANCEL`.
            c.open();
        });
        EXPECT_EQ(code, IDCANCEL) << c.what;
        EXPECT_NE(shown, nullptr) << c.what; // it was really up
        // Later boxes and pickers do not show at all while the program quits.
        QTimer guard;
        guard.setSingleShot(true);
        // If a box shows anyway, the guard fails the test after 2 seconds and quits again so that
        // it is closed and the test does not hang.
        QObject::connect(&guard, &QTimer::timeout, [&]() {
            ADD_FAILURE() << c.what << " shown while quitting";
            HostDialog::ClearQuit();
            HostDialog::QuitAll(IDCANCEL);
        });
        guard.start(2000);
        c.open();
        guard.stop();
        HostDialog::ClearQuit();
    }
    // A box ended by the quit answers `IDCANCEL`, and a picker ended by it returns an empty
    // folder.
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(folder, L"");
}

TEST_F(HostDialogTest, ALongRichTextStartsAtItsTop)
{
    QString rtf = "{\\rtf1\\ansi ";
    // Sixty paragraphs in a 300 x 200 edit give a vertical scroll range above zero.
    for (int i = 1; i <= 60; ++i) {
        rtf += QString("line %1\\par ").arg(i);
    }
    rtf += "}";
    const QString path = m_dir.path() + "/long.rtf";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(rtf.toLatin1());
    file.close();
    QTextEdit edit;
    edit.resize(300, 200);
    edit.show();
    ASSERT_TRUE(StreamRtfFile(path.toStdWString(), &edit));
    QCoreApplication::processEvents();
    EXPECT_GT(edit.verticalScrollBar()->maximum(), 0);
    // After loading, the view and the text cursor are both at the very start, even though the text
    // runs past the visible area.
    EXPECT_EQ(edit.verticalScrollBar()->value(), 0);
    EXPECT_EQ(edit.textCursor().position(), 0);
}
