// Grading a paper of three operation documents (text, spreadsheet, presentation) through the
// grading library, against the floor of that work: unpacking the parts the grader reads from
// the standard and the answer documents and parsing them with libxml2. Two papers: the sample
// exam's, and one whose text document and spreadsheet are large.
#include "office/MarquillApi.h"
#include "office/marquill/Points.h"

#include "TimesReporter.h"
#include <SQLiteCpp/SQLiteCpp.h>

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <libxml/parser.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Question
{
    std::string standard, answer;
    std::vector<std::string> points;
    std::vector<std::string> parts; // what grading reads, the same in both documents
};

std::wstring Wide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

// Scans comma-separated fields with <= so a trailing empty field is kept: "a,b" gives "a","b";
// "a," gives "a",""; an empty string gives one empty element.
std::vector<std::string> Split(const std::string& zsd)
{
    std::vector<std::string> out;
    for (size_t start = 0; start <= zsd.size();) {
        const size_t comma = std::min(zsd.find(',', start), zsd.size());
        out.push_back(zsd.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

// Entries are added from in-memory buffers and libzip writes them when the archive is closed, so
// `parts` must stay alive until zip_close returns; the map's key order is the entry order.
void WriteZip(const fs::path& path, const std::map<std::string, std::string>& parts)
{
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, data] : parts) {
        zip_file_add(zip, name.c_str(), zip_source_buffer(zip, data.data(), data.size(), 0), 0);
    }
    zip_close(zip);
}

// Reads every entry into a map keyed by entry name, each buffer sized from the entry's stat size;
// if the archive cannot be opened the loop condition stops at once and the map comes back empty.
std::map<std::string, std::string> ReadZip(const fs::path& path)
{
    std::map<std::string, std::string> parts;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        parts[st.name] = data;
    }
    // Nothing was changed, so the archive is discarded rather than closed.
    zip_discard(zip);
    return parts;
}

// Copies of a sample document with `count` more paragraphs (or rows) appended to its main part.
fs::path Enlarge(const fs::path& from, const fs::path& to, int count)
{
    // An archive with word/document.xml is taken as a text document; any other is treated as a
    // spreadsheet whose first sheet gets the rows.
    auto parts = ReadZip(from);
    if (parts.count("word/document.xml")) {
        std::string& xml = parts["word/document.xml"];
        std::string more;
        for (int i = 0; i < count; ++i) {
            // Each paragraph is justified, with a bold run "段落 N" (N counting from 0) followed by
            // a run of body text.
            more += "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>段落 " +
                    std::to_string(i) +
                    "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> "
                    "正文文字，正文文字，正文文字。</w:t></w:r></w:p>";
        }
        // The paragraphs go before the section properties so they stay inside the body; if
        // "<w:sectPr>" is absent, find returns npos and std::string::insert throws out_of_range.
        xml.insert(xml.find("<w:sectPr>"), more);
    } else {
        std::string& xml = parts["xl/worksheets/sheet1.xml"];
        std::string more;
        for (int i = 0; i < count; ++i) {
            // Rows are numbered from 10. For i = 2 the row is 12: A12 holds shared string 0, B12
            // is 6, and C12 is the formula B12*2 with cached value 12. That cached value is i*6,
            // which matches the formula.
            const std::string r = std::to_string(10 + i);
            more += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"s\"><v>0</v></c><c r=\"B" + r + "\"><v>" +
                    std::to_string(i * 3) + "</v></c><c r=\"C" + r + "\"><f>B" + r + "*2</f><v>" +
                    std::to_string(i * 6) + "</v></c></row>";
        }
        xml.insert(xml.find("</sheetData>"), more);
    }
    WriteZip(to, parts);
    return to;
}

// Built once, this holds both papers and the grading library's entry points, which are resolved by
// dlsym after dlopen.
struct Fixture
{
    fs::path dir;
    std::vector<Question> sample, large;
    void* library = nullptr;
    MqSdkinitFn init = nullptr;
    MqCompareOfficeResultFn compare = nullptr;
    MqSdkexitFn exit = nullptr;

    Fixture()
    {
        // mkdtemp rewrites the XXXXXX in place, so it needs the writable buffer of `pattern`.
        std::string pattern = (fs::temp_directory_path() / "office-bench-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        const std::string command =
            std::string(TALLYRO_BIN_DIR) + "/make-exam '" + dir.string() + "' >/dev/null";
        // If make-exam exits nonzero, the whole benchmark run ends.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "make-exam failed\n");
            std::exit(1);
        }
        const fs::path doc = dir / "info" / "doc";
        SQLite::Database db((dir / "info" / "st" / "ksdb.db").string());
        // Selects the questions of subject kmbh 1, in sj.xh order: the standard document, the
        // answer document and the comma-separated point list.
        SQLite::Statement q(db,
                            "SELECT czt.standoc, czt.origdoc, czt.zsd FROM czt, sj WHERE sj.tmbh = czt.tmbh "
                            "AND sj.kmbh = 1 ORDER BY sj.xh");
        while (q.executeStep()) {
            Question one{(doc / q.getColumn(0).getString()).string(),
                         (doc / q.getColumn(1).getString()).string(),
                         Split(q.getColumn(2).getString()),
                         {}};
            // The sample paper gets the question before `one` is changed for the large paper.
            sample.push_back(one);
            // Presentations stay as they are. Text documents and spreadsheets get 5000 paragraphs
            // or rows in both the standard and the answer. These are written as large_stand.<ext>
            // and large_orig.<ext>, so a .docx and an .xlsx do not collide.
            if (one.standard.find(".pptx") == std::string::npos) {
                one.standard = Enlarge(
                    one.standard, dir / ("large_stand" + fs::path(one.standard).extension().string()), 5000);
                one.answer = Enlarge(one.answer,
                                     dir / ("large_orig" + fs::path(one.answer).extension().string()), 5000);
            }
            large.push_back(one);
        }
        // Every point is evaluated against the standard document only for its side effect on the
        // document's part record; the reason text and result are dropped.
        for (auto* paper : {&sample, &large}) {
            for (Question& question : *paper) {
                marquill::Document d(question.standard);
                for (const std::string& p : question.points) {
                    std::string why;
                    marquill::EvaluatePoint(d, p, why);
                }
                question.parts = d.Parts().PartsRead();
            }
        }
        // RTLD_NOW resolves all of the library's symbols at load time, before any benchmark runs.
        library = dlopen((std::string(TALLYRO_BIN_DIR) + "/" + kMarquillLibraryName).c_str(), RTLD_NOW);
        init = reinterpret_cast<MqSdkinitFn>(dlsym(library, "Sdkinit"));
        compare = reinterpret_cast<MqCompareOfficeResultFn>(dlsym(library, "CompareOfficeResult"));
        exit = reinterpret_cast<MqSdkexitFn>(dlsym(library, "Sdkexit"));
        // A callback that does nothing is installed, so the library's log lines are dropped.
        reinterpret_cast<MqSetLogCallbackFn>(dlsym(library, "SetLogCallback"))([](int32_t, const char*) {});
    }
    ~Fixture()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The function-local static builds the fixture on the first call only.
Fixture& F()
{
    static Fixture f;
    return f;
}

// Builds the request list once, outside the timed loop; each iteration then times init, compare
// and exit together.
void GradePaper(benchmark::State& state, const std::vector<Question>& paper)
{
    // The request list as the program builds it.
    std::vector<std::wstring> strings;
    // Requests hold c_str pointers into these strings, so the vector must not reallocate. Each
    // question adds 2 + points strings, so three questions stay within the capacity of 160 as long
    // as no question has more than 30 points.
    strings.reserve(64 + paper.size() * 32);
    std::vector<std::vector<const wchar_t*>> pointers(paper.size());
    std::vector<MqRequest> requests(paper.size());
    for (size_t i = 0; i < paper.size(); ++i) {
        strings.push_back(Wide(paper[i].standard));
        // The initial and standard document both point at the standard path.
        requests[i].initialDoc = requests[i].standardDoc = strings.back().c_str();
        strings.push_back(Wide(paper[i].answer));
        pointers[i].push_back(strings.back().c_str());
        for (const std::string& p : paper[i].points) {
            strings.push_back(Wide(p)); // the sample points are ASCII apart from quoted texts
            pointers[i].push_back(strings.back().c_str());
        }
        // pointers[i][0] is the answer path, and the rest are the points. With 4 points the vector
        // has 5 entries, answers is {1, data}, and points is {4, data + 1}.
        requests[i].answers = {1, pointers[i].data()};
        requests[i].points = {static_cast<int32_t>(pointers[i].size() - 1), pointers[i].data() + 1};
    }
    MqRequestList list{static_cast<int32_t>(requests.size()), requests.data()};
    for (auto _ : state) {
        F().init();
        F().compare(&list);
        F().exit();
    }
    // kIsIterationInvariantRate turns the document count into documents per second, and kInvert
    // turns that into seconds per document: 3 documents at 30 ms per iteration report 10 ms.
    state.counters["per_document"] =
        benchmark::Counter(static_cast<double>(paper.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// This is the floor for grading. Each iteration opens the standard and the answer archive of every
// question, reads each recorded part and parses it with libxml2, then frees the tree at once.
void ParseParts(benchmark::State& state, const std::vector<Question>& paper)
{
    for (auto _ : state) {
        for (const Question& q : paper) {
            for (const std::string& path : {q.standard, q.answer}) {
                zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
                for (const std::string& part : q.parts) {
                    zip_stat_t st;
                    // A part absent from this archive is skipped.
                    if (zip_stat(zip, part.c_str(), 0, &st) != 0) {
                        continue;
                    }
                    std::string data(st.size, '\0');
                    zip_file_t* f = zip_fopen(zip, part.c_str(), 0);
                    zip_fread(f, data.data(), st.size);
                    zip_fclose(f);
                    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while
                    // parsing.
                    xmlFreeDoc(xmlReadMemory(data.data(), static_cast<int>(data.size()), part.c_str(),
                                             nullptr, XML_PARSE_NONET));
                }
                zip_discard(zip);
            }
        }
    }
    state.counters["per_document"] =
        benchmark::Counter(static_cast<double>(paper.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each benchmark takes its paper from the fixture that main built before the run.
void BM_Grade_SamplePaper(benchmark::State& state)
{
    GradePaper(state, F().sample);
}
void BM_Parse_SamplePaper(benchmark::State& state)
{
    ParseParts(state, F().sample);
}
void BM_Grade_LargePaper(benchmark::State& state)
{
    GradePaper(state, F().large);
}
void BM_Parse_LargePaper(benchmark::State& state)
{
    ParseParts(state, F().large);
}
// Medians of five runs: a single run of the small paper swings by a third from run to run.
BENCHMARK(BM_Grade_SamplePaper)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Parse_SamplePaper)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// The large paper is reported in milliseconds, the sample paper in microseconds.
BENCHMARK(BM_Grade_LargePaper)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Parse_LargePaper)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

class RatioReporter : public tallyro::bench::TimesReporter
{
public:
    // For each paper this divides grading time by parsing time, both real and CPU. The positive
    // checks skip a paper whose times were not found and avoid division by zero.
    void PrintRatios() const
    {
        for (const char* paper : {"SamplePaper", "LargePaper"}) {
            const Times grade = Find(std::string("BM_Grade_") + paper);
            const Times parse = Find(std::string("BM_Parse_") + paper);
            if (grade.realMs > 0 && parse.realMs > 0 && parse.cpuMs > 0) {
                std::printf("ratio grade/parse %-12s = %.3f real, %.3f cpu\n", paper,
                            grade.realMs / parse.realMs, grade.cpuMs / parse.cpuMs);
            }
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Builds the fixture before any benchmark, so make-exam, enlarging, point evaluation and
    // dlopen stay outside every timed region.
    F();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios are printed after all results are in.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
