// tallyro-resume: shows an invigilator whose answers a workstation holds — the resume record of
// the working tree and the backups of earlier examinees — without changing anything.
//
//     tallyro-resume [DATA_DIR]      (default: res/xsinfo under the working directory)

#include "core/Encoding.h"
#include "core/SysTime.h"
#include "examdata/ExamResume.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

using namespace tallyro;

// Prints, without writing anything, the resume record found under a data folder and then the names
// of the backups in that folder. The record is loaded by path; if that works, its text is printed
// and one of three "live" verdicts is chosen from IsLiveRecord, the record's state and the seconds
// left at the current local time. The backup list is printed whether or not the record loaded. The
// exit status reflects only the record: 0 when it loaded or was simply absent, 1 on any other load
// error, and 2 for wrong usage.
int main(int argc, char** argv)
{
    // Ignoring SIGPIPE keeps a closed reader such as "| head" from ending the process partway
    // through printing.
    std::signal(SIGPIPE, SIG_IGN);
    // Only a lone -h or --help asks for help; any other single argument is taken as the data
    // folder.
    if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::fprintf(argc > 2 ? stderr : stdout,
                     "usage: tallyro-resume [DATA_DIR]\n"
                     "Prints the resume record of DATA_DIR/info/dj and lists the backups "
                     "under DATA_DIR/info/backup (default DATA_DIR: res/xsinfo).\n");
        // Help goes to stdout and exits 0, while too many arguments goes to stderr and exits 2.
        return argc > 2 ? 2 : 0;
    }
    const std::wstring dataDir = Utf8ToWide(argc == 2 ? argv[1] : "res/xsinfo");
    // An empty conversion result is taken as a failed conversion, so no lookup is made with an
    // empty folder name.
    if (dataDir.empty()) {
        std::fprintf(stderr, "tallyro-resume: the folder name is not valid UTF-8\n");
        return 2;
    }

    const std::wstring path = CResumeRecord::PathIn(dataDir);
    CResumeRecord record;
    std::string error;
    const SystemTime now = GetLocalTimeNow();
    int status = 0;
    std::printf("record: %s\n", WideToUtf8(path).c_str());
    if (CResumeRecord::Load(path, record, error)) {
        std::printf("%s", record.ToText().c_str());
        const int64_t left = record.RemainingSeconds(now);
        // The not-live case is tested first, so the other two messages only appear for a live
        // record.
        if (!IsLiveRecord(record, now)) {
            std::printf("live: no (a log-in starts a fresh paper)\n");
        } else if (record.state == ResumeState::Answering && left > 0) {
            std::printf("live: yes, %lld min %02lld s left\n", static_cast<long long>(left / 60),
                        static_cast<long long>(left % 60));
        } else {
            std::printf("live: yes, the next log-in of this examinee hands in and submits\n");
        }
    } else {
        std::printf("none (%s)\n", error.c_str());
        // An absent record is a normal outcome and keeps status 0. Any other load error, such as
        // an unreadable file, sets 1, but the backups are still listed.
        status = error == "no record" ? 0 : 1;
    }

    const std::vector<std::wstring> backups = ListBackups(dataDir);
    std::printf("backups: %zu\n", backups.size());
    for (const std::wstring& name : backups) {
        std::printf("  info/backup/%s\n", WideToUtf8(name).c_str());
    }
    return status;
}
