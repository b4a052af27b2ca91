// make-exam OUT_DIR [--date YYYY-MM-DD] [--edge-case-subjects] [--duration MINUTES]
//          [--sessions-around now]
// Writes a sample exam-data set: OUT_DIR/info/{st,doc,other,dj} and OUT_DIR/jsdata.zip holding
// that tree, then prints one line per examinee: admission-ticket number, password, name.
// The same date always gives the same bytes. --sessions-around now places the sessions around
// the moment of the run instead: one running, one opening within the log-in window, one that
// ended ten minutes ago.
#include "CivilDate.h"
#include "Documents.h"
#include "ExamDatabase.h"
#include "OperationQuestions.h"
#include "SampleExam.h"
#include "SessionsAroundNow.h"
#include "ZipWriter.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tallyro;

namespace {

int Usage()
{
    std::cerr << "usage: make-exam OUT_DIR [--date YYYY-MM-DD] [--edge-case-subjects] [--duration MINUTES] "
                 "[--sessions-around now]\n";
    return 2;
}

bool WriteFile(const fs::path& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

bool ReadFile(const fs::path& path, std::string& data)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    data = buffer.str();
    return static_cast<bool>(in);
}

// The archive the exam-site server hands out: the info tree with its folders, the working
// folder info/dj empty.
bool WritePackage(const fs::path& outDir, const std::vector<std::string>& files, std::string& error)
{
    ZipWriter zip((outDir / "jsdata.zip").string());
    bool ok = zip.AddDirectory("info/") && zip.AddDirectory("info/dj/") && zip.AddDirectory("info/doc/") &&
              zip.AddDirectory("info/other/") && zip.AddDirectory("info/st/");
    for (const std::string& name : files) {
        std::string data;
        if (ok && !ReadFile(outDir / name, data)) {
            error = (outDir / name).string() + ": cannot be read";
            return false;
        }
        ok = ok && zip.AddFile(name, std::move(data));
    }
    ok = ok && zip.Close();
    if (!ok) {
        error = zip.Error();
    }
    return ok;
}

} // namespace

// The options that shape the exam itself; false on an option it does not know.
bool ApplyExamOption(const std::string& option, const char* value, SampleExam& exam, bool& usedValue)
{
    usedValue = false;
    if (option == "--edge-case-subjects") {
        AddEdgeCaseSubjects(exam);
        return true;
    }
    if (option == "--duration" && value) {
        usedValue = true;
        char* end = nullptr;
        const long minutes = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || minutes < 1 || minutes > 1440) {
            return false;
        }
        exam.dckssj = static_cast<int>(minutes);
        return true;
    }
    return false;
}

int main(int argc, char** argv)
{
    // A reader of the output that went away (| head) must not kill the tool mid-work.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2) {
        return Usage();
    }
    const fs::path outDir = argv[1];
    CivilDate date = TodayLocal();
    bool aroundNow = false;
    SampleExam exam = BuildSampleExam();
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--date" && value) {
            auto parsed = ParseCivilDate(value);
            if (!parsed) {
                std::cerr << "make-exam: not a date (YYYY-MM-DD): " << value << "\n";
                return 2;
            }
            date = *parsed;
            ++i;
            continue;
        }
        if (option == "--sessions-around" && value && std::string(value) == "now") {
            aroundNow = true;
            ++i;
            continue;
        }
        bool usedValue = false;
        if (!ApplyExamOption(option, value, exam, usedValue)) {
            return Usage();
        }
        i += usedValue ? 1 : 0;
    }

    std::error_code ec;
    for (const char* dir : {"info/st", "info/doc", "info/other", "info/dj"}) {
        fs::create_directories(outDir / dir, ec);
        if (ec) {
            std::cerr << "make-exam: " << (outDir / dir).string() << ": " << ec.message() << "\n";
            return 1;
        }
    }

    std::string error;
    std::vector<std::string> files; // relative to outDir, in package order
    bool ok = WriteExamDatabase((outDir / "info/st/ksdb.db").string(), exam, date, error);
    files.push_back("info/st/ksdb.db");
    ok = ok && (!aroundNow ||
                PlaceSessionsAroundNow((outDir / "info/st/ksdb.db").string(), std::time(nullptr), error));
    for (const SampleQuestion& q : exam.questions) {
        if (ok && q.kind == "cz") {
            ok = WriteOperationDocuments(outDir.string(), q, files, error);
        }
    }
    if (ok && !WriteFile(outDir / "info/other/ksxz.rtf", NoticeRtf(exam.notice))) {
        ok = false;
        error = (outDir / "info/other/ksxz.rtf").string() + ": cannot be written";
    }
    files.push_back("info/other/ksxz.rtf");
    ok = ok && WritePackage(outDir, files, error);
    if (!ok) {
        std::cerr << "make-exam: " << error << "\n";
        return 1;
    }
    for (const SampleExaminee& e : exam.examinees) {
        std::cout << e.zkzh << '\t' << e.pass << '\t' << e.xm << '\n';
    }
    return 0;
}
