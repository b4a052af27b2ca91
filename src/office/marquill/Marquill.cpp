// The exports of libmarquill.so.
#include "Grader.h"
#include "MqLog.h"
#include "core/WidePath.h"

#include <libxml/parser.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

// Taken by SetRecvCallback, CompareOfficeResult and Sdkexit, so the callback, its context and the
// result buffers change only between whole grading runs.
std::mutex g_mutex;
MqRecvCallback g_callback = nullptr;
void* g_context = nullptr;
// Each buffer must live until Sdkexit, because the host reads request.results after
// CompareOfficeResult has returned.
std::vector<std::unique_ptr<float[]>> g_results; // hung on the requests, freed by Sdkexit

std::string Utf8(const wchar_t* text)
{
    // A null path becomes an empty string, so a request without a document still builds a Document
    // rather than failing here.
    return text ? tallyro::WidePathToUtf8(text) : std::string();
}

void Notify(int32_t question, int32_t point, MqRequest* request, int32_t event)
{
    // Runs with g_mutex held, from inside CompareOfficeResult; with no callback set, events are
    // dropped.
    if (g_callback) {
        g_callback(question, point, request, g_context, event);
    }
}

void Grade(int32_t q, MqRequest& request)
{
    // A negative count or a null item array grades no points. The buffer still gets count + 1
    // zeroed floats, e.g. 3 points give 4 floats and results[3] is never written.
    const int32_t count = request.points.count > 0 && request.points.items ? request.points.count : 0;
    std::unique_ptr<float[]> results(new float[static_cast<size_t>(count) + 1]());
    const std::string standard = Utf8(request.standardDoc);
    // Only the first answer document is graded.
    const std::string answer =
        request.answers.count > 0 && request.answers.items ? Utf8(request.answers.items[0]) : "";
    if (count > 0) {
        // Documents are opened only when there is at least one point, and then only once for all
        // of them.
        marquill::Grader grader(standard, answer);
        for (int32_t k = 0; k < count; ++k) {
            Notify(q, k, &request, MQ_EVENT_POINT);
            const std::string piece = Utf8(request.points.items[k]);
            const marquill::PointOutcome outcome = grader.Compare(piece);
            // A point scores 1 only when both sides evaluate to equal text; a failure on either
            // side scores 0.
            results[static_cast<size_t>(k)] = outcome.met ? 1.0f : 0.0f;
            // Only a standard-side failure is logged, since it means the point itself cannot be
            // graded; answer-side failures just score 0.
            if (!outcome.standard) {
                marquill::Log(marquill::kLogWarn,
                              standard + ": point \"" + piece + "\": " + outcome.standardWhy);
            }
        }
    }
    // Moving the unique_ptr does not move the array, so the raw pointer given to the host stays
    // valid while g_results owns it.
    request.results = results.get();
    g_results.push_back(std::move(results));
}

} // namespace

extern "C" {

MQ_EXPORT int32_t Sdkinit(void)
{
    // libxml2's parser is initialised once here, before any document is parsed.
    xmlInitParser();
    return 0;
}

MQ_EXPORT void SetRecvCallback(MqRecvCallback callback, void* context)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callback = callback;
    g_context = context;
}

MQ_EXPORT void CompareOfficeResult(MqRequestList* list)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // A null list or item array grades nothing and sends no events.
    const int32_t count = list && list->items ? list->count : 0;
    for (int32_t q = 0; q < count; ++q) {
        MqRequest& request = list->items[q];
        Notify(q, 0, &request, MQ_EVENT_BEGIN);
        try {
            Grade(q, request);
        } catch (const std::exception& e) {
            marquill::Log(marquill::kLogError,
                          std::string("question ") + std::to_string(q + 1) + ": " + e.what());
            // If Grade threw before handing out its buffer, the host still gets a zeroed array of
            // count + 1 floats instead of a null pointer.
            if (!request.results) {
                g_results.emplace_back(
                    new float[static_cast<size_t>(std::max(request.points.count, 0)) + 1]());
                request.results = g_results.back().get();
            }
        }
        Notify(q, 0, &request, MQ_EVENT_DONE);
    }
}

MQ_EXPORT void Sdkexit(void)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Frees every results buffer, so every request.results pointer handed out earlier becomes
    // dangling.
    g_results.clear();
    g_callback = nullptr;
    g_context = nullptr;
}

MQ_EXPORT void SetLogCallback(MqLogCallback callback)
{
    // Does not take g_mutex; the sink is an atomic in MqLog, so it may be set while grading runs.
    marquill::SetLogSink(callback);
}
}
