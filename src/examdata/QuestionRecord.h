// The in-memory form of the paper and of the examination sessions, as read from the exam
// database. Texts are wide; the database columns they come from are decoded per column.
#pragma once

#include "core/SysTime.h"

#include <cstdint>
#include <string>
#include <vector>

// Common head of the four question kinds.
struct QuestionRecord
{
    int32_t fz = 0;    // full marks
    int32_t score = 0; // marks obtained, set by grading
    int32_t kind = 0;  // 0 single choice, 1 fill-in, 2 true/false, 3 operation
    int32_t xh = 0;    // position in the paper
    std::wstring tm;   // question text
    std::wstring tmbh; // question number, the key of the question
    std::wstring da;   // the examinee's answer; "" means unanswered
    std::wstring bzda; // the standard answer
};

// Single choice, kind 0.
struct DxtRecord : QuestionRecord
{
    DxtRecord() { kind = 0; }
    std::wstring xxa, xxb, xxc, xxd;
};

// Fill-in, kind 1: `input` is the number of blanks as decimal text.
struct TktRecord : QuestionRecord
{
    TktRecord() { kind = 1; }
    std::wstring input;
};

// True/false, kind 2.
struct PdtRecord : QuestionRecord
{
    PdtRecord() { kind = 2; }
};

// Operation question, kind 3: documents under the data tree and the knowledge points.
struct CztRecord : QuestionRecord
{
    CztRecord() { kind = 3; }
    int32_t type = 0;     // document type for the document server
    std::wstring stwj;    // working document under info/dj (pristine copy under info/st)
    std::wstring origdoc; // initial document under info/doc
    std::wstring standoc; // standard document under info/doc
    std::wstring zsd;     // comma-separated knowledge points
};

// One examination session: the texts as stored and the local date-times parsed from them.
struct KsccRecord
{
    int32_t kscc = 0;
    std::wstring begintime;
    std::wstring endtime;
    tallyro::SystemTime tmBegin;
    tallyro::SystemTime tmEnd;
};

using DxtList = std::vector<DxtRecord>;
using TktList = std::vector<TktRecord>;
using PdtList = std::vector<PdtRecord>;
using CztList = std::vector<CztRecord>;
using KsccList = std::vector<KsccRecord>;
