/*
 * Tests the resume record kept beside the working tree and the decisions built on it. PlanResume
 * chooses Resume, HandedIn, TimeOver or Fresh from the record, the examinee and the current time.
 * WorkingTreeNeedsBackup says whether the tree holds anything worth keeping. BackupWorkingTree
 * moves info/dj under info/backup, with a name made from the record and the moment, and keeps only
 * the newest kBackupsKept. Each test starts from a table sj whose two answers are blank or only
 * separators, so only Answer() or a record makes the tree need a backup.
 */
#include "examdata/ExamResume.h"

#include "ExamFixture.h"
#include "core/Encoding.h"

#include <fstream>

using namespace tallyro;
using namespace tallyro::test;

namespace {

// All moments fall in December 2026, so the cases differ only by day and clock time.
SystemTime At(int day, int hour, int minute, int second = 0)
{
    SystemTime st;
    st.wYear = 2026;
    st.wMonth = 12;
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    return st;
}

// kmbh is fixed at 2 so the plans can be checked to carry the subject over from the record.
CResumeRecord Record(const std::wstring& zkzh, ResumeState state, const SystemTime& start, int minutes = 90)
{
    CResumeRecord r;
    r.zkzh = zkzh;
    r.kmbh = 2;
    r.start = start;
    r.durationMinutes = minutes;
    r.state = state;
    return r;
}

class ExamResumeTest : public DataTreeTest
{
protected:
    void SetUp() override
    {
        UseHandMadeData("CREATE TABLE sj (tmbh TEXT, da TEXT);"
                        "INSERT INTO sj VALUES ('dx1',''),('tk1',' ; ');");
    }
    std::wstring Data() const { return DataDir().wstring(); }
    std::wstring RecordPath() const { return CResumeRecord::PathIn(Data()); }
    void WriteRecordText(const std::string& text) const
    {
        // Writes raw text past Save, to plant damaged records.
        std::ofstream(WideToUtf8(RecordPath()), std::ios::binary) << text;
    }
    void Answer() const
    {
        SQLite::Database db(WorkingDb().string(), SQLite::OPEN_READWRITE);
        // Gives question dx1 a real answer.
        db.exec("UPDATE sj SET da='B' WHERE tmbh='dx1'");
    }
};

TEST_F(ExamResumeTest, RecordRoundTripsAndIsWrittenAtomically)
{
    const CResumeRecord saved = Record(L"2026010001", ResumeState::HandedIn, At(12, 9, 5, 7), 75);
    ASSERT_TRUE(saved.Save(RecordPath()));
    // Save leaves no "<path>.tmp" file behind.
    EXPECT_FALSE(fs::exists(WideToUtf8(RecordPath()) + ".tmp"));

    CResumeRecord loaded;
    std::string error;
    ASSERT_TRUE(CResumeRecord::Load(RecordPath(), loaded, error)) << error;
    EXPECT_EQ(loaded.ToText(), saved.ToText());
    // The exact format: a header line, keys in a fixed order, start as yyyy/MM/dd HH:mm:ss with
    // zero padding, and the state spelled handed-in.
    EXPECT_EQ(saved.ToText(), "# Tallyro resume record\nzkzh=2026010001\nkmbh=2\nstart=2026/12/12 09:05:07\n"
                              "duration=75\nstate=handed-in\n");

    // UpdateState changes the stored state, as the reload shows.
    ASSERT_TRUE(CResumeRecord::UpdateState(RecordPath(), ResumeState::Submitted));
    ASSERT_TRUE(CResumeRecord::Load(RecordPath(), loaded, error));
    EXPECT_EQ(loaded.state, ResumeState::Submitted);
}

TEST_F(ExamResumeTest, PlanFollowsExamineeStateAndTime)
{
    // Start 09:00 with 90 minutes ends at 10:30. At 09:30, 3600 seconds remain; at 10:29:59, one
    // second remains; at 10:30 time is over. HandedIn at 09:40 still reports 50 minutes.
    // Submitted, another examinee, a day later, or a moment before the start all give Fresh.
    const SystemTime start = At(12, 9, 0);
    struct Case
    {
        const char* what;
        CResumeRecord record;
        std::wstring who;
        SystemTime now;
        ResumeAction action;
        int64_t remaining;
    } cases[] = {
        {"same examinee, 30 min in", Record(L"A1", ResumeState::Answering, start), L"A1", At(12, 9, 30),
         ResumeAction::Resume, 60 * 60},
        {"same examinee, last second", Record(L"A1", ResumeState::Answering, start), L"A1",
         At(12, 10, 29, 59), ResumeAction::Resume, 1},
        {"time over", Record(L"A1", ResumeState::Answering, start), L"A1", At(12, 10, 30),
         ResumeAction::TimeOver, 0},
        {"handed in", Record(L"A1", ResumeState::HandedIn, start), L"A1", At(12, 9, 40),
         ResumeAction::HandedIn, 50 * 60},
        {"submitted", Record(L"A1", ResumeState::Submitted, start), L"A1", At(12, 9, 40), ResumeAction::Fresh,
         0},
        {"someone else", Record(L"A1", ResumeState::Answering, start), L"B2", At(12, 9, 40),
         ResumeAction::Fresh, 0},
        {"older than a day", Record(L"A1", ResumeState::Answering, start), L"A1", At(13, 9, 0),
         ResumeAction::Fresh, 0},
        {"start in the future", Record(L"A1", ResumeState::Answering, start), L"A1", At(12, 8, 59),
         ResumeAction::Fresh, 0},
    };
    for (const Case& c : cases) {
        // Each case overwrites the single record file before planning.
        ASSERT_TRUE(c.record.Save(RecordPath()));
        const ResumePlan plan = PlanResume(Data(), c.who, c.now);
        EXPECT_EQ(plan.action, c.action) << c.what;
        // Remaining time and subject are only meaningful when the record is used.
        if (c.action == ResumeAction::Resume || c.action == ResumeAction::HandedIn) {
            EXPECT_EQ(plan.remainingSeconds, c.remaining) << c.what;
            EXPECT_EQ(plan.record.kmbh, 2) << c.what;
        }
    }
}

TEST_F(ExamResumeTest, DamagedRecordIsNoRecordAndIsKept)
{
    // Empty text, binary junk, a missing state, a non-numeric kmbh, month 13, zero duration, an
    // unknown state and an empty zkzh.
    const char* damaged[] = {
        "",
        "garbage\x01\xff",
        "zkzh=A1\nkmbh=2\nstart=2026/12/12 09:00:00\nduration=90\n",                  // no state
        "zkzh=A1\nkmbh=x\nstart=2026/12/12 09:00:00\nduration=90\nstate=answering\n", // bad number
        "zkzh=A1\nkmbh=2\nstart=2026/13/12 09:00:00\nduration=90\nstate=answering\n", // month 13
        "zkzh=A1\nkmbh=2\nstart=2026/12/12 09:00:00\nduration=0\nstate=answering\n",
        "zkzh=A1\nkmbh=2\nstart=2026/12/12 09:00:00\nduration=90\nstate=paused\n",
        "zkzh=\nkmbh=2\nstart=2026/12/12 09:00:00\nduration=90\nstate=answering\n",
    };
    LogCapture log;
    for (const char* text : damaged) {
        WriteRecordText(text);
        // Every damaged record plans as Fresh, yet the tree still needs a backup, so the file is
        // kept with it.
        EXPECT_EQ(PlanResume(Data(), L"A1", At(12, 9, 30)).action, ResumeAction::Fresh) << text;
        EXPECT_TRUE(WorkingTreeNeedsBackup(Data())) << text;
    }
    const std::vector<LogLine> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().level, "ERROR");
}

TEST_F(ExamResumeTest, AnsweredTreesAndTreesWithARecordNeedBackup)
{
    // With no record and only blank answers, there is nothing to keep.
    EXPECT_FALSE(WorkingTreeNeedsBackup(Data())) << "blanks and separators are no answer";
    // A started exam is kept whatever its record says: a start in the future, submitted.
    for (const CResumeRecord& record : {Record(L"A1", ResumeState::Answering, At(31, 23, 0)),
                                        Record(L"A1", ResumeState::Submitted, At(12, 9, 0))}) {
        // Any record at all, even one starting in the future or already submitted, marks the tree
        // as needing a backup.
        ASSERT_TRUE(record.Save(RecordPath()));
        EXPECT_TRUE(WorkingTreeNeedsBackup(Data())) << record.ToText();
    }
    fs::remove(WideToUtf8(RecordPath()));
    // With the record removed, one real answer alone is enough.
    Answer();
    EXPECT_TRUE(WorkingTreeNeedsBackup(Data()));
}

TEST_F(ExamResumeTest, BackupMovesTheWholeTreeAndKeepsTheNewestTen)
{
    Answer();
    // The '/', '.', '.', '/' in this number each become '_' in the backup name.
    ASSERT_TRUE(Record(L"A1/../x", ResumeState::Answering, At(12, 9, 0)).Save(RecordPath()));
    std::ofstream(DataDir() / "info" / "dj" / "word.docx") << "doc";

    std::wstring moved;
    // Day 12, 09:45:03 becomes the suffix 20261212-094503 after the examinee number.
    ASSERT_TRUE(BackupWorkingTree(Data(), At(12, 9, 45, 3), &moved));
    // The tree is moved, not copied.
    EXPECT_FALSE(fs::exists(DataDir() / "info" / "dj"));
    const fs::path backup = DataDir() / "info" / "backup" / "A1____x-20261212-094503";
    EXPECT_EQ(fs::path(moved), backup);
    EXPECT_TRUE(fs::exists(backup / "ksdb.db"));
    EXPECT_TRUE(fs::exists(backup / "word.docx"));
    EXPECT_TRUE(fs::exists(backup / "resume.txt"));

    // Eleven more at later and equal moments: the oldest two go, the same second gets a suffix.
    for (int i = 0; i < 11; ++i) {
        // Each round backs up a fresh empty dj with no record, so the name starts with "unknown".
        fs::create_directories(DataDir() / "info" / "dj");
        // i/2 puts two backups in each minute from 10:00 to 10:04 and one at 10:05. The second
        // backup of a pair gets "-2". Of the twelve backups, 094503 and 100000 are dropped.
        ASSERT_TRUE(BackupWorkingTree(Data(), At(12, 10, i / 2)));
    }
    // The list is newest first: 100500, then 100400-2.
    const std::vector<std::wstring> kept = ListBackups(Data());
    ASSERT_EQ(kept.size(), kBackupsKept);
    EXPECT_EQ(kept.front(), L"unknown-20261212-100500");
    EXPECT_EQ(kept[1], L"unknown-20261212-100400-2");
    EXPECT_FALSE(fs::exists(backup));
}

} // namespace
