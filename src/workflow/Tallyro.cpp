// The entry point of Tallyro: start-up, the examinee workflow and shutdown, in that order.
// Settings and "uires" are looked up in the working directory at launch; afterwards the working
// directory is <program dir>/../Vantorix. The command line is not read.
#include "context/AppContext.h"
#include "core/Encoding.h"
#include "core/FileTree.h"
#include "core/Log.h"
#include "core/LogManager.h"
#include "toolkit/UiResources.h"
#include "workflow/DialogSequence.h"
#include "workflow/QuitSignals.h"

#include <QApplication>
#include <QDir>
#include <csignal>
#include <memory>
#include <unistd.h>

using namespace tallyro;

int main(int argc, char** argv)
{
    // A console reader that went away must not end the program with the next log line.
    std::signal(SIGPIPE, SIG_IGN);

    // The toolkit objects.
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName("Tallyro");
    QuitSignals quitSignals;

    auto logManager = std::make_unique<LogManager>();
    logManager->CreateLogger("Korvain");
    logManager->Start();
    SetLogManager(logManager.get());

    auto ui = std::make_unique<UiApplication>();
    TLOG_ENTRY(LOG_LEVEL_DEBUG, "-----------------------app start------------------");

    // The context reads ./zconfig/config.tqc and starts the connection client; start-up goes
    // on whatever Init returns.
    g_pAppContext = new CAppContext();
    g_pAppContext->Init();

    auto resources = std::make_shared<UiResources>();
    if (!resources->OpenFolder(L"uires")) {
        TLOG_ENTRY(LOG_LEVEL_ERROR, "uires cannot be opened");
        ui.reset();
        delete g_pAppContext;
        g_pAppContext = nullptr;
        SetLogManager(nullptr);
        logManager.reset();
        return 1;
    }

    // From here on relative paths resolve against <program dir>/../Vantorix.
    const std::wstring appDir =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../Vantorix").toStdWString();
    CreateDirectoryTree(appDir);
    if (::chdir(WideToUtf8(appDir).c_str()) != 0) {
        TLOG_ENTRY(LOG_LEVEL_ERROR, "cannot change to " + WideToAnsi(appDir));
    }
    ui->SetAppDir(appDir);

    ui->AddResProvider(resources, "uidef:xml_init");
    ui->LoadTranslator("lang_cn"); // a missing translator is silent
    ui->LoadQtTranslation("zh_CN");
    ui->ApplySkin("default");

    RunWorkflow();

    TLOG_ENTRY(LOG_LEVEL_DEBUG, "-----------------------app end------------------");
    delete g_pAppContext; // stops the connection client and its threads
    g_pAppContext = nullptr;
    logManager->Stop();
    ui.reset();
    SetLogManager(nullptr);
    logManager.reset();
    return 0;
}
