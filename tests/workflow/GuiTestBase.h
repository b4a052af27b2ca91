// Fixture base of the workflow tests: a fresh workstation folder per test (exam data from
// make-exam under res/xsinfo, a settings file, the layouts of the source tree), the context
// created in it, and a script of steps that drives each dialog as its modal run starts.
#pragma once

#include "toolkit/HostDialog.h"
#include "toolkit/UiResources.h"

#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallyro::testsupport {

class GuiTestBase : public ::testing::Test
{
protected:
    using Action = std::function<void(HostDialog&)>;

    void SetUp() override;
    void TearDown() override;

    // Settings written to zconfig/config.tqc before the context reads them (call before
    // CreateContext); the defaults point at a closed loopback port.
    void SetSetting(const std::string& section, const std::string& key, const std::string& value);
    // Without settings the context stays invalid and has no data directory.
    void CreateContext(bool withSettings = true);

    // The next dialog to start must have `layout` ("XML_MAINWND"); `action` drives it.
    void Expect(const std::string& layout, Action action);
    // Steps not yet used.
    size_t PendingSteps() const { return m_steps.size(); }
    // The log-in with these credentials, typed and sent with btn_login.
    void ExpectLogin(const char* zkzh, const char* pass)
    {
        Expect("XML_MAINWND", [zkzh, pass](HostDialog& d) {
            Type(d, "user_name", zkzh);
            Type(d, "password", pass);
            Click(d, "btn_login");
        });
    }

    // What a user does.
    static void Type(HostDialog& dialog, const char* name, const QString& text);
    static void Click(HostDialog& dialog, const char* name);
    static std::wstring Text(HostDialog& dialog, const char* name);
    static bool Visible(HostDialog& dialog, const char* name);
    // Keys as the window system delivers them, to the control that has the focus.
    static void Press(HostDialog& dialog, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    static void Keys(HostDialog& dialog, const QString& text); // printable ASCII
    // The name of the control that has the keyboard focus in the dialog, "" for none.
    static QString FocusName(HostDialog& dialog);
    // Whether the control wears the skin's focus ring (amber #f59e0b) as it is drawn now.
    static bool ShowsFocusRing(QWidget* control);

    // Paths inside the workstation folder: a fresh one per test, or with
    // TALLYRO_TEST_WORKSTATION=DIR set the one a parent test prepared (a child process).
    QString Root() const { return m_root; }
    QString DataDir() const { return m_root + "/res/xsinfo"; }
    // With TALLYRO_SHOTS=DIR set: a picture of the dialog as it is now (also taken of every
    // dialog when the script meets it).
    void SaveScreenshot(HostDialog& dialog);

    // Copies info/st into info/dj as a log-in would.
    void PrepareWorkingTree();

    // The stub office (tests/office/stub_office.py) as office and UNO helper of the document
    // server, with its state in a folder of the test (call before CreateContext). Flag files
    // such as "no_edit" go into StubOfficeDir().
    void UseStubOffice();
    QString StubOfficeDir() const { return m_stubOffice.path(); }
    // The calls the stub saw, in order, without the office's pipe names.
    std::vector<std::string> OfficeCalls() const;

private:
    void OnModal(HostDialog& dialog);

    QTemporaryDir m_dir;
    QString m_root;
    QTemporaryDir m_stubOffice;
    bool m_bStubOffice = false;
    QString m_previousDir;
    std::map<std::string, std::map<std::string, std::string>> m_settings;
    std::deque<std::pair<std::string, Action>> m_steps;
    std::shared_ptr<UiResources> m_resources;
    std::unique_ptr<UiApplication> m_app;
    std::unique_ptr<QTimer> m_watchdog;
    int m_shots = 0;
};

} // namespace tallyro::testsupport
