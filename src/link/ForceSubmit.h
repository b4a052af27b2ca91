// FORCESUBMIT: the exam-site server collects an examinee's paper for the invigilator.
#pragma once

#include <string>

class CAnalyze;

namespace tallyro {

// Whether a finished analyzer is a FORCESUBMIT meant for the signed-in examinee `zkzh`.
// An optional "zkzh" member must equal it; a message for someone else, or one whose "zkzh"
// is not a text, is logged and refused. Call it while the analyzer's text is attached.
bool AcceptForceSubmit(const CAnalyze& analyzer, const std::wstring& zkzh);

} // namespace tallyro
