// The operation questions of the sample exam and their documents: a text document, a
// spreadsheet and a presentation whose standard documents differ from the starting documents
// in exactly the knowledge points of the question.
#pragma once

#include "SampleExam.h"

#include <string>
#include <vector>

namespace tallyro {

// Appends the operation questions of both subjects to `questions`.
void AppendOperationQuestions(std::vector<SampleQuestion>& questions);
// A paper of operation questions only (a text document and a spreadsheet) for subject kmbh.
void AppendOperationOnlyPaper(std::vector<SampleQuestion>& questions, int kmbh);

// Writes the documents of operation question `q` under `outDir`: the working copy under
// info/st and info/dj, the starting and the standard document under info/doc. Adds the
// package's files (info/st and info/doc, relative to `outDir`) to `files`.
bool WriteOperationDocuments(const std::string& outDir, const SampleQuestion& q,
                             std::vector<std::string>& files, std::string& error);

} // namespace tallyro
