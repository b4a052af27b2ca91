// The program as a process: launched in a prepared workstation folder from a copy of the
// program inside the test's folder, so that <program dir>/../Vantorix stays inside it too.
#include "settings/IniFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {

class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        root.mkpath("site/zconfig");
        root.mkpath("bin");
        ASSERT_TRUE(QFile::copy(TALLYRO_BIN_DIR "/tallyro", Program()));
        QProcess makeExam;
        makeExam.start(TALLYRO_BIN_DIR "/make-exam", {Site() + "/res/xsinfo"});
        ASSERT_TRUE(makeExam.waitForFinished(60000));
        ASSERT_EQ(makeExam.exitCode(), 0);
        inifile::IniFile ini;
        ASSERT_EQ(ini.loadText(
                      "[SCHOOLNET]\nip=127.0.0.1\nport=1\nheart=10\nftpport=1\n[XSKTCONFIG]\nkscommit=0\n"),
                  0);
        ASSERT_EQ(ini.save((Site() + "/zconfig/config.tqc").toStdString()), 0);
    }

    // The layouts of the source tree as the workstation's "uires".
    void CopyUires()
    {
        const QDir source(TALLYRO_SOURCE_DIR "/uires");
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to = Site() + "/uires/" + source.relativeFilePath(from);
            QDir().mkpath(QFileInfo(to).path());
            ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
        }
    }

    QString Program() const { return m_dir.path() + "/bin/tallyro"; }
    QString Site() const { return m_dir.path() + "/site"; }

    // stdoutFd: the program's standard output instead of QProcess's channel.
    void Start(QProcess& process, int stdoutFd = -1)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        // As from a shell: a broken pipe kills unless the program says otherwise.
        process.setChildProcessModifier([stdoutFd]() {
            ::signal(SIGPIPE, SIG_DFL);
            if (stdoutFd >= 0) {
                ::dup2(stdoutFd, STDOUT_FILENO);
            }
        });
        process.setWorkingDirectory(Site());
        process.start(Program(), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // All log text below folder, as bytes.
    static QByteArray Logs(const QString& folder)
    {
        QByteArray text;
        const QDir dir(folder);
        for (const QString& name : dir.entryList({"*.log"}, QDir::Files)) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            text += file.readAll();
        }
        return text;
    }

    static bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ProgramTest, StartsItsDialogsAndLeavesCleanlyOnTermination)
{
    CopyUires();
    QProcess process;
    Start(process);
    // The first line goes to the log under the launch folder, before the folder changes. It
    // names this program's module and the entry point.
    ASSERT_TRUE(WaitFor([&]() {
        return Logs(Site() + "/log").contains("-----------------------app start------------------");
    }));
    const QByteArray first = Logs(Site() + "/log");
    EXPECT_TRUE(first.contains(
        " DEBUG tallyro Vantorix \"-----------------------app start------------------\" wWinMain (Tallyro):"))
        << first.toStdString();
    const QString vantorix = m_dir.path() + "/Vantorix";
    EXPECT_TRUE(WaitFor([&]() { return QDir(vantorix).exists(); }));
    QThread::msleep(300); // let the loading screen come up
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    // Later lines resolve ./log/ against <program dir>/../Vantorix.
    const QByteArray later = Logs(vantorix + "/log");
    EXPECT_TRUE(later.contains(
        " DEBUG tallyro Vantorix \"-----------------------app end------------------\" wWinMain (Tallyro):"))
        << later.toStdString();
    // "用户：" ... "离开登录界面" in GBK, with no admission-ticket number yet.
    EXPECT_TRUE(later.contains(
        " INFO  tallyro Vantorix \"\xd3\xc3\xbb\xa7\xa3\xba\xc0\xeb\xbf\xaa\xb5\xc7\xc2\xbc\xbd\xe7"
        "\xc3\xe6\" wWinMain (Tallyro):"));
}

TEST_F(ProgramTest, AConsoleReaderThatWentAwayDoesNotEndTheProgram)
{
    CopyUires();
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    ::close(pipeFds[0]); // the reader is gone before the program writes
    QProcess process;
    Start(process, pipeFds[1]);
    ::close(pipeFds[1]);
    ASSERT_TRUE(WaitFor([&]() { return QDir(m_dir.path() + "/Vantorix").exists(); }));
    QThread::msleep(300);
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM); // shutdown writes its lines to the console
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(
        Logs(m_dir.path() + "/Vantorix/log").contains("-----------------------app end------------------"));
}

TEST_F(ProgramTest, MissingUiResourcesGiveExitCodeOne)
{
    QProcess process;
    Start(process); // the workstation folder has no "uires"
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 1);
}
