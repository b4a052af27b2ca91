// The content of the sample exam: examinees, subjects, the paper of each subject and the
// operation documents. Texts are UTF-8 here; the database writer stores the ANSI columns in
// the ANSI code page.
#pragma once

#include "OfficeDocuments.h"

#include <string>
#include <vector>

namespace tallyro {

struct SampleExaminee
{
    std::string zkzh, pass, xm, sfzh;
};

struct SampleSubject
{
    int kmbh = 0;
    std::string subject;
};

// One question of the paper. `kind` is "dx", "pd", "tk" or "cz".
struct SampleQuestion
{
    std::string kind;
    int kmbh = 0;
    int xh = 0;
    int fz = 0;
    std::string tmbh;
    std::string tm;
    std::vector<std::string> options; // dx: A to D
    int blanks = 0;                   // tk
    std::string bzda;                 // dx, pd, tk
    // cz: file names, knowledge points, type and the documents
    std::string stwj, origdoc, standoc, zsd, type;
    OfficeDocument original, standard;
};

struct SampleExam
{
    std::string name;
    std::vector<SampleExaminee> examinees;
    std::vector<SampleSubject> subjects;
    std::vector<SampleQuestion> questions; // in the order the rows are written
    std::string notice;                    // paragraphs separated by '\n'
    int dckssj = 90;                       // duration of a session, minutes
};

SampleExam BuildSampleExam();
// Adds the subjects for edge cases: 3 a long paper (more than 21 questions of each objective
// kind), 4 a paper with empty kinds, fill-in questions with 0 and 6 blanks and empty standard
// answers, 5 only operation questions, 6 a subject without a paper.
void AddEdgeCaseSubjects(SampleExam& exam);

} // namespace tallyro
