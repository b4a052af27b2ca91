// Writes the sample exam database: the schema of an exam authority's ksdb.db and the rows of
// the sample exam, with sessions around the given date.
#pragma once

#include "CivilDate.h"
#include "SampleExam.h"

#include <string>

namespace tallyro {

// Creates `path` afresh. Columns read as UTF-8 by the client hold UTF-8; the others hold the
// ANSI code page.
bool WriteExamDatabase(const std::string& path, const SampleExam& exam, const CivilDate& date,
                       std::string& error);

} // namespace tallyro
