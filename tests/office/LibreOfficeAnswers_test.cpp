// The sample exam's tasks done in LibreOffice (headless, through UNO) meet every knowledge
// point against make-exam's standard documents; the untouched starting documents meet none.
#include "OfficeFixture.h"
#include "PackageWriter.h"

#include "examdata/DaKsDBRes.h"
#include "link/LinkTestSupport.h"
#include "office/marquill/Points.h"

#include <chrono>

namespace tallyro::test {
namespace {

using namespace std::chrono_literals;

class LibreOfficeAnswersTest : public GradingTest
{
protected:
    // Runs tests/office/apply_tasks.py against a private office instance; the answers land in
    // `out`, named after the question (1cz01.docx ...).
    void MakeAnswers(const fs::path& out)
    {
        const fs::path work = m_dir.path() / "office";
        fs::create_directories(work / "py");
        fs::create_directories(out);
        const std::string pipe = "marquill" + std::to_string(::getpid());
        linktest::ChildProcess office(
            work.string(), {"/usr/bin/soffice", "-env:UserInstallation=file://" + (work / "profile").string(),
                            "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
                            "--nofirststartwizard", "--accept=pipe,name=" + pipe + ";urp;"});
        linktest::ChildProcess script((work / "py").string(),
                                      {"/usr/bin/python3", TALLYRO_SOURCE_DIR "/tests/office/apply_tasks.py",
                                       pipe, (DataDir() / "info" / "doc").string(), out.string()});
        ASSERT_EQ(script.Wait(120s), 0) << script.Err();
        EXPECT_NE(office.Wait(30s), -1) << "the office did not end";
    }

    // The document saved again by LibreOffice with `filter`, as a file of the same name under
    // convert/out; an empty path (and a failure) when that did not work.
    fs::path Resave(const fs::path& document, const char* filter)
    {
        const fs::path work = m_dir.path() / "convert";
        fs::create_directories(work / "out");
        fs::copy_file(document, work / document.filename(), fs::copy_options::overwrite_existing);
        linktest::ChildProcess convert(
            work.string(), {"/usr/bin/soffice", "-env:UserInstallation=file://" + (work / "profile").string(),
                            "--headless", "--norestore", "--convert-to", filter, "--outdir",
                            (work / "out").string(), (work / document.filename()).string()});
        EXPECT_EQ(convert.Wait(90s), 0) << convert.Err();
        const fs::path resaved = work / "out" / document.filename();
        EXPECT_TRUE(fs::exists(resaved)) << convert.Out();
        return fs::exists(resaved) ? resaved : fs::path();
    }

    CztList Questions(int kmbh)
    {
        m_context->m_nKmbh = kmbh;
        CDaKsDBRes db;
        return db.GetCzt();
    }
};

TEST_F(LibreOfficeAnswersTest, TasksDoneInLibreOfficeMeetEveryPoint)
{
    const fs::path answers = m_dir.path() / "answers";
    MakeAnswers(answers);

    for (int kmbh : {1, 2}) {
        // Untouched working copies: every point is one the task changes, so none is met.
        CztList untouched = Questions(kmbh);
        ASSERT_FALSE(untouched.empty());
        ASSERT_EQ(Grade(untouched), kGradingDone);
        for (const CztRecord& q : untouched) {
            EXPECT_EQ(q.score, 0) << WideToUtf8(q.tmbh);
        }
        EXPECT_EQ(obtained, 0);

        CztList done = Questions(kmbh);
        for (const CztRecord& q : done) {
            const fs::path made =
                answers / (WideToUtf8(q.tmbh) + fs::u8path(WideToUtf8(q.stwj)).extension().string());
            fs::copy_file(made, Working(WideToUtf8(q.stwj)), fs::copy_options::overwrite_existing);
        }
        ASSERT_EQ(Grade(done), kGradingDone);
        size_t points = 0;
        for (const CztRecord& q : done) {
            EXPECT_EQ(q.score, q.fz) << WideToUtf8(q.tmbh);
            points += SplitKnowledgePoints(q.zsd).size();
        }
        EXPECT_EQ(progress.size(), points);
    }
}

// The standard documents saved again by LibreOffice (other runs, attributes written out,
// its own styles) still meet every point against make-exam's standard documents.
TEST_F(LibreOfficeAnswersTest, StandardsResavedByLibreOfficeMeetEveryPoint)
{
    const std::pair<const char*, const char*> filters[] = {{".docx", "docx:MS Word 2007 XML"},
                                                           {".xlsx", "xlsx:Calc MS Excel 2007 XML"},
                                                           {".pptx", "pptx:Impress MS PowerPoint 2007 XML"}};
    CztList questions = Questions(1);
    ASSERT_EQ(questions.size(), 3u);
    for (CztRecord& q : questions) {
        const fs::path standard = Doc(WideToUtf8(q.standoc));
        const char* filter = nullptr;
        for (const auto& [ext, name] : filters) {
            filter = standard.extension() == ext ? name : filter;
        }
        ASSERT_NE(filter, nullptr);
        const fs::path resaved = Resave(standard, filter);
        ASSERT_FALSE(resaved.empty());
        ASSERT_NE(linktest::ReadFile(resaved.string()), linktest::ReadFile(standard.string()));
        fs::copy_file(resaved, Working(WideToUtf8(q.stwj)), fs::copy_options::overwrite_existing);
    }
    ASSERT_EQ(Grade(questions), kGradingDone);
    for (const CztRecord& q : questions) {
        EXPECT_EQ(q.score, q.fz) << WideToUtf8(q.tmbh);
    }
}

// A question author's document from Word names its fonts by the theme; LibreOffice, where the
// examinee works, writes the names the theme stands for. The untouched text keeps its fonts.
TEST_F(LibreOfficeAnswersTest, AWordDocumentsThemeFontsSurviveASaveInLibreOffice)
{
    const fs::path word = m_dir.path() / "theme.docx";
    WritePackage(
        word, WordWithThemeFonts("<w:p><w:r><w:t>中文 and Latin</w:t></w:r></w:p><w:p><w:r><w:rPr>"
                                 "<w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\"/>"
                                 "</w:rPr><w:t>标题 Title</w:t></w:r></w:p>",
                                 "zh-CN"));
    const fs::path resaved = Resave(word, "docx:MS Word 2007 XML");
    ASSERT_FALSE(resaved.empty());
    marquill::Document standard(word.string()), answer(resaved.string());
    for (const char* point :
         {"font:\"中文\"", "font:\"Latin\"", "font:\"标题\"", "font:\"Title\"", "text:p2"}) {
        const marquill::PointOutcome o = marquill::ComparePoint(standard, answer, point);
        EXPECT_TRUE(o.met) << point << ": \"" << o.standard.value_or(o.standardWhy) << "\" vs \""
                           << o.answer.value_or(o.answerWhy) << "\"";
    }
}

} // namespace
} // namespace tallyro::test
