/*
 * Loads the grading library for one run, builds one request per operation question from paths
 * under the data directory's info/doc and info/dj folders, and calls Sdkinit, SetRecvCallback,
 * CompareOfficeResult and Sdkexit in that order. The library reports progress through one callback
 * whose events carry a question index. A per-run GradingState turns those events into progress
 * calls and, when a question finishes, into its score from QuestionMarks. A RequestList holds
 * every string and pointer array the requests refer to, and it stays alive until the comparison
 * returns.
 */
#include "office/GradingRun.h"

#include "core/Log.h"
#include "core/TextSplit.h"
#include "office/MarquillApi.h"
#include "transfer/ZipBridge.h"

#include <dlfcn.h>
#include <memory>

namespace tallyro {
namespace {

// The plugins' folder: the program's own, as for the zip plugin.
std::string LibraryPath()
{
    return ZipLibraryDir() + "/" + kMarquillLibraryName;
}

// Library log lines go into the client's log at the library's own level; a null message is logged
// as an empty line.
void LogFromLibrary(int32_t level, const char* message)
{
    TLOG(level, message ? message : "");
}

// The library loaded for one run; all four entry points or nothing.
class CMarquillLibrary
{
public:
    CMarquillLibrary()
    {
        const std::string path = LibraryPath();
        m_hModule = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_hModule) {
            const char* why = ::dlerror();
            TLOG_ERROR("load grading library fail: " + std::string(why ? why : path));
            return;
        }
        m_pfnInit = reinterpret_cast<MqSdkinitFn>(::dlsym(m_hModule, "Sdkinit"));
        m_pfnSetCallback = reinterpret_cast<MqSetRecvCallbackFn>(::dlsym(m_hModule, "SetRecvCallback"));
        m_pfnCompare = reinterpret_cast<MqCompareOfficeResultFn>(::dlsym(m_hModule, "CompareOfficeResult"));
        m_pfnExit = reinterpret_cast<MqSdkexitFn>(::dlsym(m_hModule, "Sdkexit"));
        // When any required symbol is missing, clearing m_pfnInit alone makes IsLoaded false. The
        // module stays open until the destructor.
        if (!m_pfnInit || !m_pfnSetCallback || !m_pfnCompare || !m_pfnExit) {
            TLOG_ERROR("grading library lacks its entry points: " + path);
            m_pfnInit = nullptr;
            return;
        }
        // SetLogCallback is optional, so the library works without it and logs to standard error.
        if (auto setLog = reinterpret_cast<MqSetLogCallbackFn>(::dlsym(m_hModule, "SetLogCallback"))) {
            setLog(&LogFromLibrary);
        }
    }
    ~CMarquillLibrary()
    {
        if (m_hModule) {
            ::dlclose(m_hModule);
        }
    }
    CMarquillLibrary(const CMarquillLibrary&) = delete;
    CMarquillLibrary& operator=(const CMarquillLibrary&) = delete;

    bool IsLoaded() const { return m_pfnInit != nullptr; }

    MqSdkinitFn m_pfnInit = nullptr;
    MqSetRecvCallbackFn m_pfnSetCallback = nullptr;
    MqCompareOfficeResultFn m_pfnCompare = nullptr;
    MqSdkexitFn m_pfnExit = nullptr;

private:
    void* m_hModule = nullptr;
};

// The requests and everything their pointers refer to.
struct RequestList
{
    // Nothing is pushed beyond the reserved total, so the buffers never move and the c_str
    // pointers taken from them stay valid.
    std::vector<std::wstring> strings;                 // paths and points, never resized after
    // Slot 0 is the examinee's document and the rest are the knowledge points. Both MqStringLists
    // point into this one array.
    std::vector<std::vector<const wchar_t*>> pointers; // per request: answers, then points
    std::vector<MqRequest> requests;
    MqRequestList list{};
};

std::unique_ptr<RequestList> BuildRequests(const CztList& questions, const std::wstring& dataDir)
{
    auto out = std::make_unique<RequestList>();
    const std::wstring sep(1, L'/');
    const std::wstring doc = dataDir + sep + L"info" + sep + L"doc" + sep;
    const std::wstring dj = dataDir + sep + L"info" + sep + L"dj" + sep;
    // Each question needs three paths (starting, standard and answer document) plus one string per
    // knowledge point. For example, two questions with "a,b" and "" reserve 3+2 + 3+0 = 8.
    size_t total = 0;
    for (const CztRecord& q : questions) {
        total += 3 + SplitKnowledgePoints(q.zsd).size();
    }
    out->strings.reserve(total);
    // The outer vectors are sized once here, so references and data() pointers into them are never
    // invalidated by later growth.
    out->pointers.resize(questions.size());
    out->requests.resize(questions.size());
    for (size_t i = 0; i < questions.size(); ++i) {
        const CztRecord& q = questions[i];
        MqRequest& r = out->requests[i];
        r = MqRequest{};
        out->strings.push_back(doc + q.origdoc);
        r.initialDoc = out->strings.back().c_str();
        out->strings.push_back(doc + q.standoc);
        r.standardDoc = out->strings.back().c_str();
        std::vector<const wchar_t*>& ptrs = out->pointers[i];
        out->strings.push_back(dj + q.stwj);
        ptrs.push_back(out->strings.back().c_str());
        for (const std::wstring& point : SplitKnowledgePoints(q.zsd)) {
            out->strings.push_back(point);
            ptrs.push_back(out->strings.back().c_str());
        }
        r.answers = MqStringList{1, ptrs.data()};
        // The points list starts after the answer slot. With no knowledge points its count is 0.
        r.points = MqStringList{static_cast<int32_t>(ptrs.size() - 1), ptrs.data() + 1};
        r.results = nullptr;
        r.reserved4 = 0;
    }
    out->list = MqRequestList{static_cast<int32_t>(out->requests.size()), out->requests.data()};
    return out;
}

// What the callback works on; lives on the grading thread's stack during the run.
struct GradingState
{
    CztList* questions;
    // Scores are added to the caller's value, not written over it, so the total is whatever
    // `obtained` held before plus each finished question's marks.
    int32_t* obtained;
    const GradingProgress* progress;
    int current = 0; // the question being compared
};

void OnLibraryEvent(int32_t question, int32_t point, MqRequest* request, void* context, int32_t event)
{
    auto* state = static_cast<GradingState*>(context);
    // Any event whose question index falls outside the list is ignored, including progress events.
    if (!state || question < 0 || static_cast<size_t>(question) >= state->questions->size()) {
        return;
    }
    if (event == MQ_EVENT_BEGIN) {
        state->current = question;
    } else if (event == MQ_EVENT_POINT) {
        // Progress reports the question from the last BEGIN event, and an empty std::function is
        // skipped.
        if (*state->progress) {
            (*state->progress)(state->current, point);
        }
    } else if (event == MQ_EVENT_DONE && request) {
        CztRecord& q = (*state->questions)[static_cast<size_t>(question)];
        const int32_t n = request->points.count;
        if (n <= 0 || !request->results) {
            return; // no knowledge points: the question keeps 0
        }
        q.score = QuestionMarks(q.fz, request->results, n);
        *state->obtained += q.score;
    }
}

} // namespace

std::vector<std::wstring> SplitKnowledgePoints(const std::wstring& zsd)
{
    return zsd.empty() ? std::vector<std::wstring>() : SplitText(zsd, L',');
}

// The per-point share is added up in float and rounded after each point; the last non-zero integer
// part decides. Example: fz 10, results 1,1,0, so per = 3.333. After the first point the sum is
// 3.333: e 3, t 2, s 3. After the second it is 6.667: e 6, t 6, s 7. The third adds nothing, so 7
// is returned. A sum that stays below 1 leaves s at 0.
int32_t QuestionMarks(int32_t fz, const float* results, int32_t count)
{
    if (count <= 0) {
        return 0;
    }
    const float per = static_cast<float>(fz) / static_cast<float>(count);
    float sum = 0.0f;
    int32_t s = 0;
    for (int32_t j = 0; j < count; ++j) {
        // Results are truncated to whole numbers, so 1.0 counts and 0.0 does not.
        const int32_t r = static_cast<int32_t>(results[j]);
        sum = sum + per * static_cast<float>(r);
        const int32_t e = static_cast<int32_t>(sum);
        if (e != 0) {
            const int32_t t = static_cast<int32_t>(sum - 0.5f);
            s = t >= e ? e + 1 : e;
        }
    }
    return s;
}

std::wstring GradingProgressText(int question, int point)
{
    // For example, (0, 2) gives "第1道" and "第3个".
    return L"正在比对第" + std::to_wstring(question + 1) + L"道操作题第" + std::to_wstring(point + 1) +
           L"个知识点...";
}

int RunGrading(CztList& questions, const std::wstring& dataDir, int32_t& obtained,
               const GradingProgress& progress)
{
    // The library object unloads the module only when this function returns, which is after
    // Sdkexit.
    CMarquillLibrary library;
    if (!library.IsLoaded() || library.m_pfnInit() != 0) {
        TLOG_ERROR("grading library unavailable");
        return kGradingUnavailable;
    }
    // The requests must outlive CompareOfficeResult. The result arrays they receive are read only
    // inside the DONE callback, because Sdkexit frees them.
    std::unique_ptr<RequestList> requests = BuildRequests(questions, dataDir);
    GradingState state{&questions, &obtained, &progress};
    // The callback and its context are registered before comparing. The context is the stack
    // state, which lives until this function returns.
    library.m_pfnSetCallback(&OnLibraryEvent, &state);
    library.m_pfnCompare(&requests->list);
    library.m_pfnExit();
    TLOG_INFO("grading done: " + std::to_string(questions.size()) + " operation questions, " +
              std::to_string(obtained) + " marks");
    return kGradingDone;
}

} // namespace tallyro
