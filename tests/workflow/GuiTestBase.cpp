/*
 * Implements the fixture that runs workflow dialogs under a script. SetUp takes a workstation
 * folder, either from the environment or freshly built by make-exam, loads the source tree's UI
 * resources into an application and seeds settings that point the network at an unused loopback
 * port. It also installs a modal hook and a 60-second watchdog. Tests queue steps with Expect; as
 * each dialog starts its modal run, OnModal pops the next step, checks the layout name and runs
 * the step's action on that dialog. CreateContext turns the queued settings into an INI file and
 * builds the global context inside the workstation folder. TearDown undoes all of this and fails
 * the test if any queued step never ran.
 */
#include "GuiTestBase.h"

#include "../toolkit/QtTestApp.h"
#include "context/AppContext.h"
#include "settings/IniFile.h"
#include "toolkit/Controls.h"
#include "toolkit/MessageBox.h"
#include "toolkit/Shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tallyro::testsupport {
namespace {

// A loopback port nobody listens on.
int ClosedPort()
{
    // Binding with a zeroed port lets the kernel pick a free one; once the socket is closed below,
    // nothing listens on that port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Fallback used when the socket, bind or getsockname fails.
    int port = 1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

} // namespace

void GuiTestBase::SetUp()
{
    // The QApplication must exist before any widget or timer is made below.
    EnsureQtApplication();
    ASSERT_TRUE(m_dir.isValid());
    m_previousDir = QDir::currentPath();
    // A child process given TALLYRO_TEST_WORKSTATION reuses the parent's folder and skips
    // make-exam.
    m_root = qEnvironmentVariable("TALLYRO_TEST_WORKSTATION");
    if (m_root.isEmpty()) {
        m_root = m_dir.path();
        QProcess makeExam;
        // make-exam gets the data directory (root + "/res/xsinfo") and has 60 s to finish; a
        // non-zero exit fails SetUp and reports its stderr.
        makeExam.start(TALLYRO_BIN_DIR "/make-exam", {DataDir()});
        ASSERT_TRUE(makeExam.waitForFinished(60000));
        ASSERT_EQ(makeExam.exitCode(), 0) << makeExam.readAllStandardError().toStdString();
    }

    m_resources = std::make_shared<UiResources>();
    ASSERT_TRUE(m_resources->OpenFolder(L"" TALLYRO_SOURCE_DIR "/uires"));
    m_app = std::make_unique<UiApplication>();
    m_app->AddResProvider(m_resources, "uidef:xml_init");
    m_app->ApplySkin("default");

    // The same closed port serves as both the school server port and the FTP port, so any
    // connection attempt finds no listener.
    const std::string port = std::to_string(ClosedPort());
    SetSetting("SCHOOLNET", "ip", "127.0.0.1");
    SetSetting("SCHOOLNET", "port", port);
    SetSetting("SCHOOLNET", "heart", "10");
    SetSetting("SCHOOLNET", "ftpport", port);
    SetSetting("XSKTCONFIG", "cztuptime", "30000");
    SetSetting("XSKTCONFIG", "kscommit", "0");

    // Clears any quit request left by an earlier test; otherwise new modal loops could end at
    // once.
    HostDialog::ClearQuit();
    // From here on, every dialog that starts a modal run is handed to the script.
    HostDialog::SetModalHook([this](HostDialog& dialog) { OnModal(dialog); });
    SetShellOpener([](const std::wstring&) { return true; }); // never a real browser
    // If the steps hang, the single-shot timer records a failure after 60 s and unwinds every open
    // dialog with IDCANCEL.
    m_watchdog = std::make_unique<QTimer>();
    m_watchdog->setSingleShot(true);
    QObject::connect(m_watchdog.get(), &QTimer::timeout, []() {
        ADD_FAILURE() << "the dialogs did not finish in time";
        HostDialog::QuitAll(IDCANCEL);
    });
    m_watchdog->start(60000);
}

void GuiTestBase::TearDown()
{
    // Stopped first so the watchdog cannot fire while the fixture is being torn down.
    m_watchdog.reset();
    // The variable is unset only if UseStubOffice set it.
    if (m_bStubOffice) {
        ::unsetenv("PENDREL_STUB_DIR");
    }
    HostDialog::SetModalHook(nullptr);
    HostDialog::ClearQuit();
    SetShellOpener(nullptr);
    // The result is discarded, so message box calls recorded in this test do not carry into the
    // next one.
    TakeMessageBoxCalls();
    // The context may never have been created; deleting a null pointer does nothing.
    delete g_pAppContext;
    g_pAppContext = nullptr;
    // CreateContext changed the working directory; the directory from before SetUp is restored
    // here.
    if (!m_previousDir.isEmpty()) {
        QDir::setCurrent(m_previousDir);
    }
    // The UI definition is cleared before the application that provides it is destroyed.
    SetUiDefinition(nullptr);
    m_app.reset();
    // A leftover step means the code under test opened fewer dialogs than the script expected.
    EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " dialog steps never ran, next "
                                 << (m_steps.empty() ? "" : m_steps.front().first);
}

void GuiTestBase::SetSetting(const std::string& section, const std::string& key, const std::string& value)
{
    m_settings[section][key] = value;
}

void GuiTestBase::CreateContext(bool withSettings)
{
    // No config file is written, so the context starts without settings.
    if (!withSettings) {
        ASSERT_TRUE(QDir::setCurrent(Root()));
        g_pAppContext = new CAppContext();
        g_pAppContext->Init();
        return;
    }
    QDir(Root()).mkpath("zconfig");
    std::string text;
    // m_settings is a std::map, so sections and keys come out sorted, for example [PENDREL] before
    // [SCHOOLNET] before [XSKTCONFIG].
    for (const auto& [section, keys] : m_settings) {
        text += "[" + section + "]\n";
        for (const auto& [key, value] : keys) {
            text += key + "=" + value + "\n";
        }
    }
    // The text is parsed and saved again so the file has the format the context reads; both calls
    // must return 0.
    inifile::IniFile ini;
    ASSERT_EQ(ini.loadText(text), 0);
    ASSERT_EQ(ini.save((Root() + "/zconfig/config.tqc").toStdString()), 0);

    // The context resolves its files against the working directory, as at launch.
    ASSERT_TRUE(QDir::setCurrent(Root()));
    // The validity check is made only on this path, since the path without settings leaves the
    // context invalid.
    g_pAppContext = new CAppContext();
    g_pAppContext->Init();
    ASSERT_TRUE(g_pAppContext->IsValid());
}

void GuiTestBase::PrepareWorkingTree()
{
    const QDir st(DataDir() + "/info/st");
    // QFile::copy does not overwrite, so files already in info/dj stay as they are; copy failures
    // are ignored.
    for (const QString& name : st.entryList(QDir::Files)) {
        QFile::copy(st.filePath(name), DataDir() + "/info/dj/" + name);
    }
}

void GuiTestBase::UseStubOffice()
{
    // One script serves as both office and helper; PENDREL_STUB_DIR tells it where to keep its
    // state and call log.
    const std::string stub = TALLYRO_SOURCE_DIR "/tests/office/stub_office.py";
    ::setenv("PENDREL_STUB_DIR", m_stubOffice.path().toStdString().c_str(), 1);
    m_bStubOffice = true;
    SetSetting("PENDREL", "office", stub);
    SetSetting("PENDREL", "helper", stub);
    SetSetting("PENDREL", "workdir", (m_stubOffice.path() + "/work").toStdString());
}

std::vector<std::string> GuiTestBase::OfficeCalls() const
{
    std::vector<std::string> calls;
    std::ifstream log((m_stubOffice.path() + "/calls.log").toStdString());
    std::string line;
    while (std::getline(log, line)) {
        // Lines beginning "office-" are cut at their first space, so "office-start pipe7" becomes
        // "office-start"; a line with no space is kept whole, since substr with npos takes the
        // rest.
        calls.push_back(line.rfind("office-", 0) == 0 ? line.substr(0, line.find(' ')) : line);
    }
    return calls;
}

void GuiTestBase::Expect(const std::string& layout, Action action)
{
    // The stored name carries the "layout:" prefix that HostDialog::LayoutName returns, so
    // Expect("XML_MAINWND") matches "layout:XML_MAINWND".
    m_steps.emplace_back("layout:" + layout, std::move(action));
}

void GuiTestBase::OnModal(HostDialog& dialog)
{
    // A dialog with no step left ends every modal loop rather than waiting for the watchdog.
    if (m_steps.empty()) {
        ADD_FAILURE() << "unexpected dialog " << dialog.LayoutName();
        HostDialog::QuitAll(IDCANCEL);
        return;
    }
    // The step is moved out and popped before the action runs, so a dialog the action opens meets
    // the next step rather than this one.
    auto [layout, action] = std::move(m_steps.front());
    m_steps.pop_front();
    if (layout != dialog.LayoutName()) {
        ADD_FAILURE() << "expected " << layout << ", got " << dialog.LayoutName();
        HostDialog::QuitAll(IDCANCEL);
        return;
    }
    // Keys go where the focus is once the window is the active one, as for a person at the
    // keyboard. (QWindow calls a nested window active as soon as its owner is.)
    static_cast<void>(
        QTest::qWaitFor([&]() { return QApplication::activeWindow() == dialog.Window(); }, 2000));
    SaveScreenshot(dialog);
    action(dialog);
}

void GuiTestBase::SaveScreenshot(HostDialog& dialog)
{
    // TALLYRO_SHOTS=DIR keeps a picture of every dialog as the script meets it.
    const QString folder = qEnvironmentVariable("TALLYRO_SHOTS");
    // Screenshots are taken only when TALLYRO_SHOTS is set and the dialog has a window.
    if (folder.isEmpty() || !dialog.Window()) {
        return;
    }
    QDir().mkpath(folder);
    // Pending paint events are handled first so the grab shows the dialog as it is now drawn.
    QCoreApplication::processEvents();
    // "layout:XML_STUMSG" becomes "XML_STUMSG".
    const QString name = QString::fromStdString(dialog.LayoutName()).section(':', 1);
    // The counter is padded to two digits, so the third dialog saved is "03-XML_STUMSG.png".
    const QString path = QString("%1/%2-%3.png").arg(folder).arg(++m_shots, 2, 10, QChar('0')).arg(name);
    dialog.Window()->grab().save(path);
}

void GuiTestBase::Type(HostDialog& dialog, const char* name, const QString& text)
{
    auto* edit = dialog.FindChildByName<QLineEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    // The old text is cleared first, so the field ends up holding exactly `text`.
    edit->clear();
    QTest::keyClicks(edit, text);
}

void GuiTestBase::Click(HostDialog& dialog, const char* name)
{
    auto* button = dialog.FindChildByName<QAbstractButton>(name);
    ASSERT_NE(button, nullptr) << name;
    // A hidden button fails the test instead of being clicked.
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

std::wstring GuiTestBase::Text(HostDialog& dialog, const char* name)
{
    return GetWindowText(dialog.FindChildByName<QWidget>(name));
}

bool GuiTestBase::Visible(HostDialog& dialog, const char* name)
{
    auto* widget = dialog.FindChildByName<QWidget>(name);
    // A control that is missing counts as not visible.
    return widget && widget->isVisible();
}

void GuiTestBase::Press(HostDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    ASSERT_NE(dialog.Window(), nullptr);
    // Sent to the window rather than to a widget, so the application's focus handling decides
    // which control receives the key.
    QTest::keyClick(dialog.Window()->windowHandle(), key, modifiers);
}

void GuiTestBase::Keys(HostDialog& dialog, const QString& text)
{
    ASSERT_NE(dialog.Window(), nullptr);
    for (const QChar c : text) {
        // One key press per character, using its Latin-1 code.
        QTest::keyClick(dialog.Window()->windowHandle(), c.toLatin1());
    }
}

QString GuiTestBase::FocusName(HostDialog& dialog)
{
    QWidget* focus = QApplication::focusWidget();
    // Empty when the focus is in another window, for example a message opened over this dialog.
    return focus && dialog.Window() && focus->window() == dialog.Window() ? focus->objectName() : QString();
}

bool GuiTestBase::ShowsFocusRing(QWidget* control)
{
    if (!control) {
        return false;
    }
    // The control is rendered as it currently looks, including its focus state.
    const QImage image = control->grab().toImage();
    int ring = 0;
    // Counts pixels close to the ring colour, with a wider tolerance on blue; a 100x30 control
    // needs more than 130 such pixels.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 0xf5) < 24 && std::abs(c.green() - 0x9e) < 24 &&
                std::abs(c.blue() - 0x0b) < 40) {
                ++ring;
            }
        }
    }
    // Most of a 3-pixel border round the control, not a stray pixel.
    return ring > control->width() + control->height();
}

} // namespace tallyro::testsupport
