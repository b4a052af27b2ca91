// Moving to the next question in the exam dialog (save the answer left, show the next question,
// load its answer) against a bare SQLite read and update of the same answer, in one run. The
// dialog runs offscreen on make-exam's paper; the benchmarks run inside its modal run.
#include "context/AppContext.h"
#include "toolkit/HostDialog.h"
#include "toolkit/UiResources.h"
#include "workflow/StudentExam.h"

#include "RawAnswerStore.h"
#include <QApplication>
#include <QRadioButton>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace tallyro;

namespace {

CStudExamDlg* g_exam = nullptr;
fs::path g_database;

// Alternates between the first two single-choice questions, changing the answer each time so
// that every step stores.
void BM_NextQuestion_ExamDialog(benchmark::State& state)
{
    CStudExamDlg& exam = *g_exam;
    int step = 0;
    for (auto _ : state) {
        const char* option = (step / 2) % 2 ? "radio_single_B" : "radio_single_C";
        exam.FindChildByName<QRadioButton>(option)->setChecked(true);
        step % 2 ? exam.OnLast() : exam.OnNext();
        ++step;
    }
    benchmark::DoNotOptimize(exam.GetCurIndex());
}

void BM_NextQuestion_RawSqlite(benchmark::State& state)
{
    tallyro::bench::RawAnswerStore store(g_database.string());
    const std::string tmbh[2] = {"1dx01", "1dx02"};
    int step = 0;
    for (auto _ : state) {
        store.Store(tmbh[step % 2], (step / 2) % 2 ? "B" : "C");
        ++step;
    }
}

BENCHMARK(BM_NextQuestion_ExamDialog);
BENCHMARK(BM_NextQuestion_RawSqlite);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    std::string pattern = (fs::temp_directory_path() / "tallyro-exambench-XXXXXX").string();
    const fs::path dir(mkdtemp(pattern.data()));
    const fs::path data = dir / "xsinfo";
    const std::string cmd = std::string(TALLYRO_BIN_DIR) + "/make-exam " + data.string() + " > /dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "make-exam failed\n");
        return 1;
    }
    fs::copy(data / "info" / "st", data / "info" / "dj",
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    g_database = data / "info" / "dj" / "ksdb.db";

    auto resources = std::make_shared<UiResources>();
    if (!resources->OpenFolder(L"" TALLYRO_SOURCE_DIR "/uires")) {
        return 1;
    }
    UiApplication ui;
    ui.AddResProvider(resources, "uidef:xml_init");
    ui.ApplySkin("default");

    CAppContext context;
    context.m_strDataDir = data.wstring();
    context.m_nKmbh = 1;
    context.m_nDckssj = 90;
    context.m_strIp = std::wstring(L"127.0.0.1");
    context.m_strFtpPort = std::wstring(L"1"); // uploads fail at once and stay off the UI thread
    g_pAppContext = &context;
    {
        CStudExamDlg exam;
        g_exam = &exam;
        HostDialog::SetModalHook([](HostDialog& dialog) {
            benchmark::RunSpecifiedBenchmarks();
            dialog.EndDialog(IDCANCEL);
        });
        exam.DoModal();
        HostDialog::SetModalHook(nullptr);
        g_exam = nullptr;
    }
    g_pAppContext = nullptr;
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
