/*
 * Builds the sample operation questions and writes their documents into the exam output tree. Each
 * question carries a starting and a standard OfficeDocument that differ only where its task text
 * asks. Operation fills the fields shared by all three question types; TextQuestion, SheetQuestion
 * and SlidesQuestion add the document contents, and the Append functions add the questions to a
 * list.
 */
#include "OperationQuestions.h"

namespace tallyro {
namespace {

SampleQuestion Operation(int kmbh, int xh, const char* tmbh, const char* type, const char* stwj,
                         const char* ext, const char* tm, const char* zsd)
{
    // Every operation question is worth 10 and has kind cz, which WriteExamDatabase sends to the
    // czt table.
    SampleQuestion q;
    q.kind = "cz";
    q.kmbh = kmbh;
    q.xh = xh;
    q.fz = 10;
    q.tmbh = tmbh;
    q.tm = tm;
    q.stwj = stwj;
    // The document names derive from tmbh and the extension, for example "1cz01_orig.docx" and
    // "1cz01_stand.docx"; the extension later chooses the writer in WriteOfficeDocument.
    q.origdoc = std::string(tmbh) + "_orig" + ext;
    q.standoc = std::string(tmbh) + "_stand" + ext;
    q.zsd = zsd;
    q.type = type;
    return q;
}

DocRun Plain(const char* text)
{
    // An empty format leaves every property at the document defaults.
    return DocRun{text, {}};
}

SampleQuestion TextQuestion(int kmbh, int xh, const char* tmbh, const char* stwj)
{
    SampleQuestion q = Operation(
        kmbh, xh, tmbh, "1", stwj, ".docx",
        "打开文档完成以下操作：将第一段（标题）设为黑体、18磅、加粗、居中；将第二段中的“个人信息”设为红色（FF"
        "0000）、"
        "倾斜；将第三段改为“数据安全人人有责。”；将纸张方向改为横向。",
        "font:p1,size:p1,bold:p1,align:p1,color:\"个人信息\",italic:\"个人信息\",text:p3,orientation");
    TextDocument& from = q.original.text;
    from.paragraphs = {{{Plain("网络安全")}, ""},
                       {{Plain("上网时要保护个人信息，不随意点击陌生链接。")}, ""},
                       {{Plain("请在此处输入结论。")}, ""}};
    TextDocument& to = q.standard.text;
    RunFormat heading;
    heading.bold = true;
    // 36 half points is the 18 points the task asks for.
    heading.halfPoints = 36;
    heading.font = "黑体";
    RunFormat marked;
    marked.italic = true;
    marked.color = "FF0000";
    to.paragraphs = {{{{"网络安全", heading}}, "center"},
                     {{Plain("上网时要保护"), {"个人信息", marked}, Plain("，不随意点击陌生链接。")}, ""},
                     {{Plain("数据安全人人有责。")}, ""}};
    to.landscape = true;
    return q;
}

SheetCell Text(const char* ref, const char* text, bool bold = false)
{
    // Field order follows SheetCell: ref, text, number, formula, bold.
    return SheetCell{ref, text, 0, "", bold};
}
SheetCell Number(const char* ref, double number)
{
    return SheetCell{ref, "", number, "", false};
}

SampleQuestion SheetQuestion(int kmbh, int xh, const char* tmbh, const char* stwj)
{
    SampleQuestion q = Operation(kmbh, xh, tmbh, "2", stwj, ".xlsx",
                                 "打开工作表“成绩”完成以下操作：在B4中输入88；在A6中输入“合计”；"
                                 "在B6中用公式=SUM(B2:B5)求和；将A1设为加粗。",
                                 "value:B4,text:A6,formula:B6,value:B6,bold:A1");
    // The starting sheet lacks B4, A6 and B6, and A1 is not bold.
    q.original.sheet = {"成绩",
                        {Text("A1", "姓名"), Text("B1", "成绩"), Text("A2", "张伟"), Number("B2", 85),
                         Text("A3", "李娜"), Number("B3", 92), Text("A4", "王芳"), Text("A5", "刘洋"),
                         Number("B5", 76)}};
    // The standard sheet adds B4, A6 and the B6 formula and bolds A1; B6's cached 341 is
    // 85+92+88+76, the sum of B2:B5 once B4 holds 88.
    q.standard.sheet = {"成绩",
                        {Text("A1", "姓名", true), Text("B1", "成绩"), Text("A2", "张伟"), Number("B2", 85),
                         Text("A3", "李娜"), Number("B3", 92), Text("A4", "王芳"), Number("B4", 88),
                         Text("A5", "刘洋"), Number("B5", 76), Text("A6", "合计"),
                         SheetCell{"B6", "", 341, "SUM(B2:B5)", false}}};
    return q;
}

SampleQuestion SlidesQuestion(int kmbh, int xh, const char* tmbh, const char* stwj)
{
    SampleQuestion q =
        Operation(kmbh, xh, tmbh, "34", stwj, ".pptx",
                  "打开演示文稿完成以下操作：将第1张幻灯片的标题改为“信息社会”；将第2张幻灯片的标题设为加粗；"
                  "将第2张幻灯片正文第一段“网络购物”设为居中。",
                  "title:s1,bold:s2/title,align:s2/p2");
    q.original.slides.slides = {
        {{"标题", false, ""}, {{"信息社会的特点", false, ""}}},
        {{"数字化生活", false, ""}, {{"网络购物", false, ""}, {"在线学习", false, ""}}}};
    // The standard deck differs in slide 1's title text, slide 2's title bold flag and the
    // alignment of slide 2's first body paragraph.
    q.standard.slides.slides = {
        {{"信息社会", false, ""}, {{"信息社会的特点", false, ""}}},
        {{"数字化生活", true, ""}, {{"网络购物", false, "ctr"}, {"在线学习", false, ""}}}};
    return q;
}

} // namespace

void AppendOperationQuestions(std::vector<SampleQuestion>& questions)
{
    // Neighbours differ in type, so the document server is changed at every step; one working
    // file has a Chinese name.
    questions.push_back(SlidesQuestion(1, 13, "1cz03", "1cz03.pptx"));
    questions.push_back(TextQuestion(1, 11, "1cz01", "1cz01.docx"));
    questions.push_back(SheetQuestion(1, 12, "1cz02", "成绩表.xlsx"));
    questions.push_back(SheetQuestion(2, 11, "2cz01", "2cz01.xlsx"));
    questions.push_back(TextQuestion(2, 12, "2cz02", "2cz02.docx"));
}

void AppendOperationOnlyPaper(std::vector<SampleQuestion>& questions, int kmbh)
{
    // Names derive from the subject number: kmbh 3 gives tmbh 3cz01 and 3cz02 with working files
    // 3cz01.docx and 3cz02.xlsx.
    const std::string k = std::to_string(kmbh);
    questions.push_back(TextQuestion(kmbh, 1, (k + "cz01").c_str(), (k + "cz01.docx").c_str()));
    questions.push_back(SheetQuestion(kmbh, 2, (k + "cz02").c_str(), (k + "cz02.xlsx").c_str()));
}

bool WriteOperationDocuments(const std::string& outDir, const SampleQuestion& q,
                             std::vector<std::string>& files, std::string& error)
{
    const std::string info = outDir + "/info/";
    // The starting document is written twice under the working file name, in st/ and dj/, then the
    // orig and standard copies go into doc/; the first failure stops the rest and leaves its
    // error.
    if (!WriteOfficeDocument(info + "st/" + q.stwj, q.original, error) ||
        !WriteOfficeDocument(info + "dj/" + q.stwj, q.original, error) ||
        !WriteOfficeDocument(info + "doc/" + q.origdoc, q.original, error) ||
        !WriteOfficeDocument(info + "doc/" + q.standoc, q.standard, error)) {
        return false;
    }
    // Only three of the four written paths are listed; the dj/ copy is not added to files.
    files.push_back("info/st/" + q.stwj);
    files.push_back("info/doc/" + q.origdoc);
    files.push_back("info/doc/" + q.standoc);
    return true;
}

} // namespace tallyro
