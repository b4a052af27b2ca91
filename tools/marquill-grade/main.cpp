// marquill-grade STANDARD ANSWER POINTS [--marks N]
// marquill-grade --explain STANDARD
// Compares an answer document with a standard document on knowledge points written as in the
// exam database (comma-separated; "@FILE" reads them from a file), printing each point's
// value in both documents, then "met: K of P" and "marks: S of N".
// Exit codes: 0 every point met; 1 some point not met; 2 bad arguments; 3 the standard
// document (or the points file) cannot be read.
#include "office/GradingRun.h"
#include "office/marquill/Grader.h"
#include "office/marquill/MqLog.h"

#include "core/Encoding.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Usage()
{
    std::cerr << "usage: marquill-grade STANDARD ANSWER POINTS [--marks N]\n"
                 "       marquill-grade --explain STANDARD\n";
    return 2;
}

std::string Shown(const std::optional<std::string>& value, const std::string& why)
{
    if (!value) {
        return "(" + why + ")";
    }
    std::string out = "\"";
    for (char c : *value) {
        out += c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") : std::string(1, c);
    }
    return out + "\"";
}

void ToStderr(int32_t, const char* message)
{
    std::cerr << message << "\n";
}

int Explain(const std::string& path)
{
    marquill::Document doc(path);
    if (!doc.IsOpen()) {
        std::cerr << "marquill-grade: " << path << ": " << doc.Error() << "\n";
        return 3;
    }
    for (const auto& [piece, value] : marquill::ExplainDocument(doc)) {
        std::cout << piece << "\t" << Shown(value, "") << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A reader of the output that went away (| head) must not kill the tool mid-work.
    std::signal(SIGPIPE, SIG_IGN);
    marquill::SetLogSink(&ToStderr);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "--explain") {
        return Explain(args[1]);
    }
    int marks = 10;
    if (args.size() == 5 && args[3] == "--marks") {
        char* end = nullptr;
        const long n = std::strtol(args[4].c_str(), &end, 10);
        if (args[4].empty() || *end || n < 0 || n > 100000) {
            std::cerr << "marquill-grade: --marks needs a whole number from 0 to 100000\n";
            return 2;
        }
        marks = static_cast<int>(n);
        args.resize(3);
    }
    if (args.size() != 3) {
        return Usage();
    }
    std::string points = args[2];
    if (!points.empty() && points[0] == '@') {
        std::ifstream in(points.substr(1), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in) {
            std::cerr << "marquill-grade: " << points.substr(1) << ": cannot be read\n";
            return 3;
        }
        points = text.str();
        while (!points.empty() && (points.back() == '\n' || points.back() == '\r')) {
            points.pop_back();
        }
    }

    if (!marquill::Document(args[0]).IsOpen()) {
        std::cerr << "marquill-grade: " << args[0] << ": the standard document cannot be read\n";
        return 3;
    }
    marquill::Grader grader(args[0], args[1]);
    const std::vector<std::wstring> pieces = tallyro::SplitKnowledgePoints(tallyro::Utf8ToWide(points));
    std::vector<float> results;
    bool standardBroken = false;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = tallyro::WideToUtf8(pieces[i]);
        const marquill::PointOutcome o = grader.Compare(piece);
        std::cout << "point " << i + 1 << ": " << piece << "\n"
                  << "  standard: " << Shown(o.standard, o.standardWhy) << "\n"
                  << "  answer:   " << Shown(o.answer, o.answerWhy) << "\n"
                  << "  " << (o.met ? "met" : "not met") << "\n";
        results.push_back(o.met ? 1.0f : 0.0f);
        standardBroken = standardBroken || !o.standard;
    }
    int met = 0;
    for (float r : results) {
        met += r > 0 ? 1 : 0;
    }
    std::cout << "met: " << met << " of " << results.size() << "\n"
              << "marks: "
              << tallyro::QuestionMarks(marks, results.data(), static_cast<int32_t>(results.size())) << " of "
              << marks << "\n";
    if (standardBroken) {
        std::cerr << "marquill-grade: some points have no value in the standard document\n";
    }
    return met == static_cast<int>(results.size()) ? 0 : 1;
}
