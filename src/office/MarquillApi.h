// The calling contract of the grading library libmarquill.so, shared by the program and the
// library. Strings are zero-terminated wide strings; lists are a count and a pointer. The
// caller owns the requests and their strings; the library owns the result arrays it hangs on
// the requests and frees them in Sdkexit (the program reads them in the callback of event
// MQ_EVENT_DONE).
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define MQ_EXPORT __attribute__((visibility("default")))
#else
#define MQ_EXPORT
#endif

extern "C" {

struct MqStringList
{
    int32_t count;
    const wchar_t* const* items;
};

// One operation question.
struct MqRequest
{
    const wchar_t* initialDoc;  // starting document
    const wchar_t* standardDoc; // standard document
    MqStringList answers;       // exactly one: the examinee's document
    MqStringList points;        // knowledge points, one per result
    int32_t reserved1;
    float* results; // set by the library: points.count values, 1.0 met, 0.0 not met
    int32_t reserved2;
    int32_t reserved3;
    int32_t reserved4; // 0
};

struct MqRequestList
{
    int32_t count;
    MqRequest* items;
};

enum MqEvent : int32_t
{
    MQ_EVENT_BEGIN = 0, // question `question` begins
    MQ_EVENT_POINT = 3, // point `point` of question `question` is compared next
    MQ_EVENT_DONE = 6,  // question `question` finished, its results are filled
};

// Called on the thread that runs CompareOfficeResult.
typedef void (*MqRecvCallback)(int32_t question, int32_t point, MqRequest* request, void* context,
                               int32_t event);
// Receives the library's log lines (level as the client's log levels: 2 info, 3 warn, 4 error).
typedef void (*MqLogCallback)(int32_t level, const char* message);

// 0: ready. Any other value: grading is unavailable.
MQ_EXPORT int32_t Sdkinit(void);
MQ_EXPORT void SetRecvCallback(MqRecvCallback callback, void* context);
// Compares every request in order and returns when all are done.
MQ_EXPORT void CompareOfficeResult(MqRequestList* list);
MQ_EXPORT void Sdkexit(void);
// Optional: where log lines go (standard error when none is set).
MQ_EXPORT void SetLogCallback(MqLogCallback callback);
}

using MqSdkinitFn = int32_t (*)();
using MqSetRecvCallbackFn = void (*)(MqRecvCallback, void*);
using MqCompareOfficeResultFn = void (*)(MqRequestList*);
using MqSdkexitFn = void (*)();
using MqSetLogCallbackFn = void (*)(MqLogCallback);

constexpr const char* kMarquillLibraryName = "libmarquill.so";
