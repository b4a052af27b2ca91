// Two programs write the same visible document differently; a point compares what a reader
// sees. Each case is a standard and an answer part that differ only in serialisation (or,
// in the last rows, in what is seen).
#include "PackageWriter.h"

#include "examdata/ExamFixture.h"
#include "office/marquill/Points.h"

namespace tallyro::test {
namespace {

// Namespace declarations spliced into root elements; kX is the default namespace, so spreadsheet
// elements are written without a prefix.
const std::string kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
const std::string kX = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
const std::string kR = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const std::string kRelsHead =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// Prefix of every relationship type; the part kind is appended to it, as in styles, worksheet or
// sharedStrings.
const std::string kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Parts of a minimal Word package whose document relationships name styles.xml; `body` and
// `styles` are spliced in raw, so an empty `styles` gives a style part with no styles.
std::vector<std::pair<std::string, std::string>> Docx(const std::string& body, const std::string& styles)
{
    return {{"[Content_Types].xml", kContentTypes},
            {"_rels/.rels", kRels},
            {"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kRelBase +
                                                 "styles\" Target=\"styles.xml\"/></Relationships>"},
            {"word/document.xml", "<w:document " + kW + "><w:body>" + body + "</w:body></w:document>"},
            {"word/styles.xml", "<w:styles " + kW + ">" + styles + "</w:styles>"}};
}

// Parts of a one-sheet workbook whose sheet is named S, so a point can address it as S!C1. The
// sheet target is relative to xl/, while the shared strings target is absolute from the package
// root; both name parts under xl/.
std::vector<std::pair<std::string, std::string>> Xlsx(const std::string& rows, const std::string& strings)
{
    return {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kRelBase +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/_rels/workbook.xml.rels",
         kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kRelBase +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + kRelBase +
             "sharedStrings\" Target=\"/xl/sharedStrings.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook " + kX + " " + kR +
             "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + kX + "><sheetData>" + rows + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst " + kX + ">" + strings + "</sst>"}};
}

std::string P(const std::string& inner)
{
    return "<w:p>" + inner + "</w:p>";
}
// An empty `rPr` writes no properties element, and xml:space="preserve" keeps leading and trailing
// spaces, such as the one before "today".
std::string R(const std::string& rPr, const std::string& text)
{
    return "<w:r>" + (rPr.empty() ? "" : "<w:rPr>" + rPr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" +
           text + "</w:t></w:r>";
}

// `standard` and `answer` are packages given as part name and content pairs; `points` is a
// comma-separated list, and every piece in it must give `met`.
struct Case
{
    const char* what;
    std::vector<std::pair<std::string, std::string>> standard, answer;
    const char* points;
    bool met;
};

TEST(NormalisationTest, PointsCompareWhatAReaderSees)
{
    // Style H is based on B: H adds centred alignment and B adds bold, so a paragraph styled H is
    // centred and bold only through the chain, like the standard's direct formatting.
    const std::string heading =
        "<w:style w:type=\"paragraph\" w:styleId=\"H\"><w:basedOn w:val=\"B\"/>"
        "<w:pPr><w:jc w:val=\"center\"/></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:rPr><w:b/></w:rPr></w:style>";
    // w:sz counts half-points, so 24 is 12 point. With these defaults an unformatted run has the
    // same size and fonts as the standard's run that sets them itself.
    const std::string defaults12 =
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"24\"/>"
        "<w:rFonts w:ascii=\"Arial\" w:eastAsia=\"SimSun\"/></w:rPr></w:rPrDefault></w:docDefaults>";
    // In the filled-down case the group's formula is written only in C1. D3 lies one column right
    // and two rows down, so A1 becomes B3, B$1 becomes C$1, $A1 becomes $A3 and $B$1 stays, which
    // gives the answer's formula. The rows from "a theme font is not another font" on expect no
    // piece to be met.
    const Case cases[] = {
        {"runs split differently", Docx(P(R("<w:b/>", "网络安全 today")), ""),
         Docx(P(R("<w:b/><w:bCs/>", "网络") + R("<w:b w:val=\"true\"/>", "安全") +
                R("<w:b w:val=\"1\"/>", " today")),
              ""),
         "text:p1,bold:p1", true},
        {"default values written out", Docx(P(R("", "abc")), ""),
         Docx(P("<w:pPr><w:jc w:val=\"left\"/></w:pPr>" +
                R("<w:b w:val=\"0\"/><w:i w:val=\"false\"/><w:color w:val=\"auto\"/>", "abc")),
              ""),
         "bold:p1,italic:p1,color:p1,align:p1", true},
        {"formatting from a style chain",
         Docx(P("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + R("<w:b/>", "title")), ""),
         Docx(P("<w:pPr><w:pStyle w:val=\"H\"/></w:pPr>" + R("", "title")), heading), "align:p1,bold:p1",
         true},
        {"size and font from the document defaults",
         Docx(P(R("<w:sz w:val=\"24\"/><w:rFonts w:ascii=\"Arial\" w:eastAsia=\"SimSun\"/>",
                  "中文 and Latin")),
              ""),
         Docx(P(R("", "中文 and Latin")), defaults12), "size:p1,font:\"中文\",font:\"Latin\"", true},
        {"colour case and a quoted text across runs",
         Docx(P(R("", "保护") + R("<w:color w:val=\"ff0000\"/>", "个人信息") + R("", "。")), ""),
         Docx(P(R("", "保护") + R("<w:color w:val=\"FF0000\"/>", "个人") +
                R("<w:color w:val=\"FF0000\"/>", "信息") + R("", "。")),
              ""),
         "color:\"个人信息\",text:p1", true},
        {"shared and inline strings; spelled formulas; number forms",
         Xlsx("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>341</v></c>"
              "<c r=\"C1\"><f>SUM(B2:B5)</f><v>1</v></c><c r=\"D1\"><f>_xlfn.STDEV.S(A1:A3)</f></c></row>",
              "<si><t>合计</t></si>"),
         Xlsx("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>合</t></r><r><t>计</t></r></is></c>"
              "<c r=\"B1\"><v>341.0</v></c><c r=\"C1\"><f>= sum( B2:B5 )</f><v>1</v></c>"
              "<c r=\"D1\"><f>STDEV.S(A1:A3)</f></c></row>",
              ""),
         "text:A1,value:B1,formula:C1,formula:$D$1,value:S!C1", true},
        {"a filled-down formula written once for its group",
         Xlsx("<row r=\"1\"><c r=\"C1\"><f t=\"shared\" ref=\"C1:D3\" "
              "si=\"0\">A1*2+$B$1+B$1+SUM($A1:A1)</f></c></row>"
              "<row r=\"3\"><c r=\"D3\"><f t=\"shared\" si=\"0\"/></c></row>",
              ""),
         Xlsx("<row r=\"3\"><c r=\"D3\"><f>B3*2+$B$1+C$1+SUM($A3:B3)</f></c></row>", ""), "formula:D3", true},
        {"theme fonts and the names they stand for (a font set on the run stands before the "
         "theme's; the theme's before a name written beside it)",
         WordWithThemeFonts(
             P(R("", "中文 and Latin")) +
                 P(R("<w:rFonts w:asciiTheme=\"majorHAnsi\" w:eastAsiaTheme=\"majorEastAsia\"/>",
                     "标题 Title")) +
                 P(R("<w:rFonts w:ascii=\"Arial\"/>", "Arial 与中文")) +
                 P(R("<w:rFonts w:ascii=\"Times\" w:asciiTheme=\"majorHAnsi\"/>", "stale")),
             "zh-CN"),
         Docx(P(R("<w:rFonts w:ascii=\"DejaVu Sans\" w:eastAsia=\"宋体\"/>", "中文 and Latin")) +
                  P(R("<w:rFonts w:ascii=\"DejaVu Serif\" w:eastAsia=\"黑体\"/>", "标题 Title")) +
                  P(R("<w:rFonts w:ascii=\"Arial\" w:eastAsia=\"宋体\"/>", "Arial 与中文")) +
                  P(R("<w:rFonts w:ascii=\"DejaVu Serif\"/>", "stale")),
              ""),
         "font:\"中文\",font:\"Latin\",font:\"标题\",font:\"Title\",font:\"Arial\",font:\"与中文\",font:p4",
         true},
        {"a Japanese document's theme font", WordWithThemeFonts(P(R("", "中文")), "ja-JP"),
         Docx(P(R("<w:rFonts w:eastAsia=\"MS Mincho\"/>", "中文")), ""), "font:p1", true},
        {"a theme font is not another font", WordWithThemeFonts(P(R("", "中文")), "zh-CN"),
         Docx(P(R("<w:rFonts w:eastAsia=\"黑体\"/>", "中文")), ""), "font:p1", false},
        {"bold differs", Docx(P(R("<w:b/>", "x")), ""), Docx(P(R("", "x")), ""), "bold:p1", false},
        {"partly bold is not bold", Docx(P(R("<w:b/>", "ab")), ""),
         Docx(P(R("<w:b/>", "a") + R("", "b")), ""), "bold:p1", false},
        {"a string is not its formula", Xlsx("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c></row>", ""),
         Xlsx("<row r=\"1\"><c r=\"A1\"><v>2</v></c></row>", ""), "formula:A1", false},
    };
    // The same two paths serve every case; each case writes both packages and opens them before
    // the next case writes them again.
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path standard = dir.path() / "standard";
        const fs::path answer = dir.path() / "answer";
        WritePackage(standard, c.standard);
        WritePackage(answer, c.answer);
        marquill::Document s(standard.string()), a(answer.string());
        std::string points = c.points;
        // Splits on every comma, so a piece may not contain one. For "text:p1,bold:p1" the comma
        // at 7 gives "text:p1" and start 8; the next find returns npos, so comma becomes 15 and
        // gives "bold:p1", and start 16 ends the loop.
        for (size_t start = 0; start <= points.size();) {
            const size_t comma = std::min(points.find(',', start), points.size());
            const std::string piece = points.substr(start, comma - start);
            // Where a side has no value, its Why text is printed in its place in the failure
            // message.
            const marquill::PointOutcome o = marquill::ComparePoint(s, a, piece);
            EXPECT_EQ(o.met, c.met) << c.what << ": " << piece << ": \"" << o.standard.value_or(o.standardWhy)
                                    << "\" vs \"" << o.answer.value_or(o.answerWhy) << "\"";
            start = comma + 1;
        }
    }
}

// Each bad piece must give no value, a non-empty reason and no match, even when a document is
// compared with itself, so a point that fails on both sides is not met.
TEST(NormalisationTest, BadPiecesMeetNothing)
{
    TempDir dir;
    const fs::path doc = dir.path() / "d";
    WritePackage(doc, Docx(P(R("", "x")), ""));
    marquill::Document d(doc.string());
    // The pieces are empty or have no target, an unknown target or property, a paragraph beyond
    // the only one, a spreadsheet point on a Word document, xpath with no expression, an unknown
    // part or a broken expression, and text not in the document.
    for (const char* piece :
         {"", "bold", "bold:q1", "weight:p1", "bold:p9", "formula:A1", "title:s1", "xpath:word/document.xml",
          "xpath:word/none.xml:1", "xpath:word/document.xml:((", "text:\"missing\""}) {
        std::string why;
        EXPECT_FALSE(marquill::EvaluatePoint(d, piece, why)) << piece;
        EXPECT_FALSE(why.empty()) << piece;
        EXPECT_FALSE(marquill::ComparePoint(d, d, piece).met) << piece;
    }
    const fs::path sheet = dir.path() / "s";
    WritePackage(sheet, Xlsx("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", ""));
    marquill::Document s(sheet.string());
    // Cell targets that are malformed or name a sheet the workbook lacks, and a bold point with
    // only a column, must not be met either.
    for (const char* piece :
         {"value:\"x\"", "value:1A", "value:ABCD1", "value:A", "bold:B", "value:Other!A1"}) {
        EXPECT_FALSE(marquill::ComparePoint(s, s, piece).met) << piece;
    }
    EXPECT_TRUE(marquill::ComparePoint(s, s, "value:Z99").met); // an empty cell is a value
    std::string why;
    // The xpath form is part name, colon, expression; value_or(why) puts the reason into the
    // failure output when there is no value.
    EXPECT_EQ(marquill::EvaluatePoint(d, "xpath:word/document.xml:count(//w:p)", why).value_or(why), "1");
    // Spaces around the name and target and a capitalised name are accepted: the piece reads as
    // text:p1 and gives the paragraph's text "x".
    EXPECT_EQ(marquill::EvaluatePoint(d, " Text : p1 ", why).value_or(why), "x");
}

} // namespace
} // namespace tallyro::test
