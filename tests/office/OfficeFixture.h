// Shared pieces of the grading tests: the sample data tree of make-exam with the real grading
// library, operation questions made by hand, and the grading run's progress as recorded.
#pragma once

#include "core/Encoding.h"
#include "examdata/ExamFixture.h"
#include "office/GradingRun.h"
#include "transfer/ZipBridge.h"

#include <utility>

namespace tallyro::test {

inline CztRecord Operation(const std::wstring& standoc, const std::wstring& stwj, const std::wstring& zsd,
                           int32_t fz = 10)
{
    CztRecord q;
    q.fz = fz;
    q.origdoc = standoc;
    q.standoc = standoc;
    q.stwj = stwj;
    q.zsd = zsd;
    return q;
}

class GradingTest : public DataTreeTest
{
protected:
    void SetUp() override
    {
        SetZipLibraryDir(TALLYRO_BIN_DIR);
        UseSampleData();
    }
    void TearDown() override { SetZipLibraryDir(""); }

    fs::path Doc(const std::string& name) const { return DataDir() / "info" / "doc" / fs::u8path(name); }
    fs::path Working(const std::string& name) const { return DataDir() / "info" / "dj" / fs::u8path(name); }

    // Runs the grading; records the progress calls.
    int Grade(CztList& questions)
    {
        obtained = 0;
        progress.clear();
        return RunGrading(questions, DataDir().wstring(), obtained,
                          [this](int q, int k) { progress.emplace_back(q, k); });
    }

    int32_t obtained = 0;
    std::vector<std::pair<int, int>> progress;
};

} // namespace tallyro::test
