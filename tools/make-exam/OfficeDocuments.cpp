/*
 * Writes .docx, .xlsx and .pptx packages by assembling each XML part as a string and handing the
 * list of named parts to ZipWriter through WriteParts. ContentTypes and Relationships build the
 * package plumbing shared by all three formats. Relationship ids come from each entry's position,
 * so the order of every relationship list must match the rId values that the main parts refer to.
 * WriteOfficeDocument picks one writer from the path's extension and passes it only the matching
 * member of the OfficeDocument.
 */
#include "OfficeDocuments.h"

#include "ZipWriter.h"

#include <cstdio>
#include <map>

namespace tallyro {
namespace {

constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* kNsP = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr const char* kNsX = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kTypeBase = "application/vnd.openxmlformats-officedocument.";

// Escapes the four characters that would end a text node or a double-quoted attribute early;
// apostrophes stay as they are because Attr always uses double quotes. Bytes are copied one by
// one, so UTF-8 text passes through unchanged.
std::string Esc(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Attr(const char* name, const std::string& value)
{
    // The leading space lets calls be appended straight after an element name or another
    // attribute, as in "<w:sz" + Attr(...).
    return std::string(" ") + name + "=\"" + Esc(value) + "\"";
}

// [Content_Types].xml: `overrides` maps part names (with leading '/') to the type after kTypeBase.
std::string ContentTypes(const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::string xml = std::string(kXmlHead) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" "
                      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    // Every part that the .rels and .xml defaults do not cover needs an Override; kTypeBase is
    // prefixed to the short type given.
    for (const auto& [part, type] : overrides) {
        xml += "<Override" + Attr("PartName", part) + Attr("ContentType", kTypeBase + type) + "/>";
    }
    return xml + "</Types>";
}

// A relationships part; each entry is (type after kRelBase, target), numbered rId1, rId2 ...
std::string Relationships(const std::vector<std::pair<std::string, std::string>>& rels)
{
    std::string xml =
        std::string(kXmlHead) +
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 0;
    for (const auto& [type, target] : rels) {
        // Ids follow the vector position, so the first entry is always rId1; WriteXlsx, WritePptx
        // and the slide master rely on this when they refer to rId1 directly.
        xml += "<Relationship" + Attr("Id", "rId" + std::to_string(++id)) + Attr("Type", kRelBase + type) +
               Attr("Target", target) + "/>";
    }
    return xml + "</Relationships>";
}

using Parts = std::vector<std::pair<std::string, std::string>>; // name, content

bool WriteParts(const std::string& path, const Parts& parts, std::string& error)
{
    ZipWriter zip(path);
    bool ok = true;
    for (const auto& [name, data] : parts) {
        // Once one AddFile fails, the && stops further adds and skips Close, and the writer's
        // error text is reported.
        ok = ok && zip.AddFile(name, data);
    }
    ok = ok && zip.Close();
    if (!ok) {
        error = zip.Error();
    }
    return ok;
}

// --- text document ---

std::string RunProperties(const RunFormat& f)
{
    // Returns an empty string when no property is set, so the run gets no empty w:rPr. Children
    // are emitted in the order rFonts, b, i, color, sz, the order in which the WordprocessingML
    // schema's sequence lists them.
    std::string pr;
    if (!f.font.empty()) {
        // One font name fills the ascii, eastAsia and hAnsi slots, so Chinese and Latin text in
        // the run use the same face.
        pr += "<w:rFonts" + Attr("w:ascii", f.font) + Attr("w:eastAsia", f.font) + Attr("w:hAnsi", f.font) +
              "/>";
    }
    if (f.bold) {
        pr += "<w:b/>";
    }
    if (f.italic) {
        pr += "<w:i/>";
    }
    if (!f.color.empty()) {
        pr += "<w:color" + Attr("w:val", f.color) + "/>";
    }
    if (f.halfPoints > 0) {
        pr += "<w:sz" + Attr("w:val", std::to_string(f.halfPoints)) + "/>";
    }
    return pr.empty() ? pr : "<w:rPr>" + pr + "</w:rPr>";
}

std::string DocumentXml(const TextDocument& document)
{
    std::string xml =
        std::string(kXmlHead) + "<w:document" + Attr("xmlns:w", kNsW) + Attr("xmlns:r", kNsR) + "><w:body>";
    // Each paragraph becomes one w:p and each run one w:r; a paragraph with no runs still yields
    // an empty w:p.
    for (const DocParagraph& p : document.paragraphs) {
        xml += "<w:p>";
        if (!p.align.empty()) {
            xml += "<w:pPr><w:jc" + Attr("w:val", p.align) + "/></w:pPr>";
        }
        for (const DocRun& r : p.runs) {
            // xml:space="preserve" keeps leading and trailing spaces of the run text.
            xml += "<w:r>" + RunProperties(r.format) + "<w:t xml:space=\"preserve\">" + Esc(r.text) +
                   "</w:t></w:r>";
        }
        xml += "</w:p>";
    }
    // A4 with the usual margins; landscape swaps the sides.
    xml += document.landscape ? "<w:sectPr><w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"
                              : "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>";
    // Page sizes and margins are in twentieths of a point; the sectPr closes the body as its last
    // child.
    xml += "<w:pgMar w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\" w:header=\"851\" "
           "w:footer=\"992\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
    return xml;
}

std::string DocStylesXml()
{
    // The document defaults set the body fonts and size 21 half points, that is 10.5 points, which
    // stay in force for any run whose format is empty.
    return std::string(kXmlHead) + "<w:styles" + Attr("xmlns:w", kNsW) +
           "><w:docDefaults><w:rPrDefault><w:rPr>"
           "<w:rFonts w:ascii=\"Times New Roman\" w:eastAsia=\"宋体\" w:hAnsi=\"Times New Roman\"/>"
           "<w:sz w:val=\"21\"/><w:lang w:val=\"en-US\" w:eastAsia=\"zh-CN\"/></w:rPr></w:rPrDefault>"
           "<w:pPrDefault/></w:docDefaults>"
           "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
           "w:val=\"Normal\"/></w:style>"
           "</w:styles>";
}

bool WriteDocx(const std::string& path, const TextDocument& document, std::string& error)
{
    // document.xml.rels holds only the styles relationship, and the package root points at
    // word/document.xml as officeDocument.
    const std::string main = "wordprocessingml.document.main+xml";
    return WriteParts(
        path,
        {{"[Content_Types].xml",
          ContentTypes({{"/word/document.xml", main}, {"/word/styles.xml", "wordprocessingml.styles+xml"}})},
         {"_rels/.rels", Relationships({{"officeDocument", "word/document.xml"}})},
         {"word/_rels/document.xml.rels", Relationships({{"styles", "styles.xml"}})},
         {"word/document.xml", DocumentXml(document)},
         {"word/styles.xml", DocStylesXml()}},
        error);
}

// --- spreadsheet ---

std::string FormatNumber(double value)
{
    char buf[32];
    // %.15g prints at most 15 significant digits without trailing zeros, so 341 becomes "341" and
    // 0.5 becomes "0.5".
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return buf;
}

bool WriteXlsx(const std::string& path, const Spreadsheet& sheet, std::string& error)
{
    std::vector<std::string> strings;
    std::map<std::string, size_t> index;
    // Returns the shared-string index of s and adds s on first sight; repeated texts share one
    // entry, and indexes follow first appearance, which is also the order sst is written in.
    auto shared = [&](const std::string& s) {
        auto it = index.find(s);
        if (it == index.end()) {
            it = index.emplace(s, strings.size()).first;
            strings.push_back(s);
        }
        return it->second;
    };

    std::string rows;
    // row holds the number of the open <row> element; empty means no row is open yet.
    std::string row; // current row number as text
    for (const SheetCell& c : sheet.cells) {
        // The row number is everything from the ref's first digit, so "B6" gives "6". A new <row>
        // opens whenever this differs from the previous cell's, which is why cells must arrive
        // grouped row by row.
        const std::string r = c.ref.substr(c.ref.find_first_of("0123456789"));
        if (r != row) {
            rows += (row.empty() ? "" : "</row>") + std::string("<row") + Attr("r", r) + ">";
            row = r;
        }
        // s="1" selects the second cellXfs entry in styles below, the one with the bold font.
        rows += "<c" + Attr("r", c.ref) + (c.bold ? " s=\"1\"" : "");
        if (!c.formula.empty()) {
            // A formula with cached text is typed str and stores that text as its value; without
            // text the cached value is the number, as for B6 with SUM(B2:B5) and 341.
            rows += c.text.empty() ? ">" : " t=\"str\">";
            rows += "<f>" + Esc(c.formula) + "</f><v>" +
                    (c.text.empty() ? FormatNumber(c.number) : Esc(c.text)) + "</v></c>";
        } else if (!c.text.empty()) {
            // Text cells hold an index into sharedStrings.xml instead of the text.
            rows += " t=\"s\"><v>" + std::to_string(shared(c.text)) + "</v></c>";
        } else {
            // A cell with neither text nor formula is a number, including 0 when nothing was set.
            rows += "><v>" + FormatNumber(c.number) + "</v></c>";
        }
    }
    // Closes the last row; with no cells, no row is written and sheetData stays empty.
    if (!row.empty()) {
        rows += "</row>";
    }

    std::string sst = std::string(kXmlHead) + "<sst" + Attr("xmlns", kNsX) +
                      Attr("count", std::to_string(strings.size())) +
                      Attr("uniqueCount", std::to_string(strings.size())) + ">";
    for (const std::string& s : strings) {
        sst += "<si><t>" + Esc(s) + "</t></si>";
    }
    sst += "</sst>";

    // r:id="rId1" refers to the worksheet because the worksheet is the first entry of
    // workbook.xml.rels below.
    const std::string workbook = std::string(kXmlHead) + "<workbook" + Attr("xmlns", kNsX) +
                                 Attr("xmlns:r", kNsR) + "><sheets><sheet" + Attr("name", sheet.sheetName) +
                                 " sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const std::string worksheet =
        std::string(kXmlHead) + "<worksheet" + Attr("xmlns", kNsX) + Attr("xmlns:r", kNsR) + "><sheetData>" +
        rows + "</sheetData><pageSetup paperSize=\"9\" orientation=\"portrait\"/></worksheet>";
    // Font 0 and font 1 differ only by bold; cellXfs entry 0 is the default style and entry 1
    // applies font 1 for bold cells.
    const std::string styles =
        std::string(kXmlHead) + "<styleSheet" + Attr("xmlns", kNsX) +
        "><fonts count=\"2\"><font><sz val=\"11\"/><name val=\"宋体\"/></font>"
        "<font><b/><sz val=\"11\"/><name val=\"宋体\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
        "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
        "builtinId=\"0\"/></cellStyles></styleSheet>";
    return WriteParts(
        path,
        {{"[Content_Types].xml",
          ContentTypes({{"/xl/workbook.xml", "spreadsheetml.sheet.main+xml"},
                        {"/xl/worksheets/sheet1.xml", "spreadsheetml.worksheet+xml"},
                        {"/xl/styles.xml", "spreadsheetml.styles+xml"},
                        {"/xl/sharedStrings.xml", "spreadsheetml.sharedStrings+xml"}})},
         {"_rels/.rels", Relationships({{"officeDocument", "xl/workbook.xml"}})},
         {"xl/_rels/workbook.xml.rels", Relationships({{"worksheet", "worksheets/sheet1.xml"},
                                                       {"styles", "styles.xml"},
                                                       {"sharedStrings", "sharedStrings.xml"}})},
         {"xl/workbook.xml", workbook},
         {"xl/worksheets/sheet1.xml", worksheet},
         {"xl/styles.xml", styles},
         {"xl/sharedStrings.xml", sst}},
        error);
}

// --- presentation ---

std::string Namespaces()
{
    return Attr("xmlns:a", kNsA) + Attr("xmlns:r", kNsR) + Attr("xmlns:p", kNsP);
}

// Group-shape header that opens every spTree written here; it takes shape id 1, so the TextShape
// ids start at 2.
constexpr const char* kGroupHead =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/>";

std::string TextShape(int id, const char* name, const char* placeholder, long y, long cy,
                      const std::vector<SlideParagraph>& paragraphs)
{
    // Every text shape has the same x offset and width in EMU; only y and cy vary, and the p:ph
    // element passed in marks it as a title or body placeholder.
    std::string xml = "<p:sp><p:nvSpPr><p:cNvPr" + Attr("id", std::to_string(id)) + Attr("name", name) +
                      "/><p:cNvSpPr><a:spLocks noGrp=\"1\"/></p:cNvSpPr><p:nvPr>" + placeholder +
                      "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\"" +
                      Attr("y", std::to_string(y)) + "/><a:ext cx=\"8229600\"" +
                      Attr("cy", std::to_string(cy)) +
                      "/></a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>";
    for (const SlideParagraph& p : paragraphs) {
        xml += "<a:p>";
        if (!p.align.empty()) {
            xml += "<a:pPr" + Attr("algn", p.align) + "/>";
        }
        // Each paragraph holds exactly one run, bold only when p.bold is set; the text is escaped
        // but carries no other formatting.
        xml += "<a:r><a:rPr lang=\"zh-CN\" altLang=\"en-US\"" + std::string(p.bold ? " b=\"1\"" : "") +
               "/><a:t>" + Esc(p.text) + "</a:t></a:r></a:p>";
    }
    return xml + "</p:txBody></p:sp>";
}

std::string SlideXml(const Slide& slide)
{
    // The title is wrapped as a one-paragraph list so that both shapes go through TextShape; the
    // shapes take ids 2 and 3.
    return std::string(kXmlHead) + "<p:sld" + Namespaces() + "><p:cSld><p:spTree>" + kGroupHead +
           TextShape(2, "Title 1", "<p:ph type=\"title\"/>", 274638, 1143000, {slide.title}) +
           TextShape(3, "Content 2", "<p:ph idx=\"1\"/>", 1600200, 4525963, slide.body) +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

std::string ThemeXml()
{
    // The twelve scheme colours are written in the order listed, each as an sRGB value.
    std::string colors;
    const std::pair<const char*, const char*> scheme[] = {
        {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F497D"},     {"lt2", "EEECE1"},
        {"accent1", "4F81BD"}, {"accent2", "C0504D"}, {"accent3", "9BBB59"}, {"accent4", "8064A2"},
        {"accent5", "4BACC6"}, {"accent6", "F79646"}, {"hlink", "0000FF"},   {"folHlink", "800080"}};
    for (const auto& [name, rgb] : scheme) {
        colors += std::string("<a:") + name + "><a:srgbClr" + Attr("val", rgb) + "/></a:" + name + ">";
    }
    // Each of the four style lists receives three copies of one simple entry that uses the
    // placeholder colour phClr.
    const std::string fill = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    const std::string line = "<a:ln w=\"9525\">" + fill + "</a:ln>";
    const std::string effect = "<a:effectStyle><a:effectLst/></a:effectStyle>";
    return std::string(kXmlHead) + "<a:theme" + Attr("xmlns:a", kNsA) +
           " name=\"Office\"><a:themeElements><a:clrScheme name=\"Office\">" + colors +
           "</a:clrScheme><a:fontScheme name=\"Office\">"
           "<a:majorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs "
           "typeface=\"\"/></a:majorFont>"
           "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs "
           "typeface=\"\"/></a:minorFont>"
           "</a:fontScheme><a:fmtScheme name=\"Office\"><a:fillStyleLst>" +
           fill + fill + fill + "</a:fillStyleLst><a:lnStyleLst>" + line + line + line +
           "</a:lnStyleLst><a:effectStyleLst>" + effect + effect + effect +
           "</a:effectStyleLst><a:bgFillStyleLst>" + fill + fill + fill +
           "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

bool WritePptx(const std::string& path, const Presentation& presentation, std::string& error)
{
    std::vector<std::pair<std::string, std::string>> overrides = {
        {"/ppt/presentation.xml", "presentationml.presentation.main+xml"},
        {"/ppt/slideMasters/slideMaster1.xml", "presentationml.slideMaster+xml"},
        {"/ppt/slideLayouts/slideLayout1.xml", "presentationml.slideLayout+xml"},
        {"/ppt/theme/theme1.xml", "theme+xml"}};
    // The slide master and the theme take rId1 and rId2, so slides get rId3 onward;
    // presentation.xml refers to the master as rId1.
    std::vector<std::pair<std::string, std::string>> rels = {{"slideMaster", "slideMasters/slideMaster1.xml"},
                                                             {"theme", "theme/theme1.xml"}};
    std::string ids;
    Parts slides;
    for (size_t i = 0; i < presentation.slides.size(); ++i) {
        const std::string name = "slide" + std::to_string(i + 1) + ".xml";
        overrides.push_back({"/ppt/slides/" + name, "presentationml.slide+xml"});
        rels.push_back({"slide", "slides/" + name});
        // r:id is read after the push_back, so it is the rId of this slide's own relationship: the
        // first slide gets rId3 and id 256, the second rId4 and id 257.
        ids += "<p:sldId" + Attr("id", std::to_string(256 + i)) +
               Attr("r:id", "rId" + std::to_string(rels.size())) + "/>";
        slides.push_back({"ppt/slides/" + name, SlideXml(presentation.slides[i])});
        // Every slide links to the single layout.
        slides.push_back({"ppt/slides/_rels/" + name + ".rels",
                          Relationships({{"slideLayout", "../slideLayouts/slideLayout1.xml"}})});
    }
    const std::string clrMap =
        "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
        "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
        "accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>";
    // The master and the layout carry no shapes beyond the group header.
    const std::string emptyTree = std::string("<p:cSld><p:spTree>") + kGroupHead + "</p:spTree></p:cSld>";
    // With no slides, sldIdLst is written empty and only the fixed parts go into the package.
    Parts parts = {
        {"[Content_Types].xml", ContentTypes(overrides)},
        {"_rels/.rels", Relationships({{"officeDocument", "ppt/presentation.xml"}})},
        {"ppt/presentation.xml",
         std::string(kXmlHead) + "<p:presentation" + Namespaces() +
             "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
             "r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>" +
             ids +
             "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\" type=\"screen4x3\"/>"
             "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", Relationships(rels)},
        {"ppt/slideMasters/slideMaster1.xml", std::string(kXmlHead) + "<p:sldMaster" + Namespaces() + ">" +
                                                  emptyTree + clrMap +
                                                  "<p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
                                                  "r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>"},
        {"ppt/slideMasters/_rels/slideMaster1.xml.rels",
         Relationships(
             {{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}})},
        {"ppt/slideLayouts/slideLayout1.xml", std::string(kXmlHead) + "<p:sldLayout" + Namespaces() +
                                                  " type=\"obj\">" + emptyTree + "</p:sldLayout>"},
        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
         Relationships({{"slideMaster", "../slideMasters/slideMaster1.xml"}})},
        {"ppt/theme/theme1.xml", ThemeXml()},
    };
    // Slide parts follow the fixed parts in the archive.
    parts.insert(parts.end(), slides.begin(), slides.end());
    return WriteParts(path, parts, error);
}

bool EndsWith(const std::string& s, const char* tail)
{
    const std::string t(tail);
    // The comparison is case-sensitive: "A.DOCX" matches none of the three endings.
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

} // namespace

// Only the member matching the extension is read; the other two are ignored. An unknown extension
// fails before any writer runs.
bool WriteOfficeDocument(const std::string& path, const OfficeDocument& document, std::string& error)
{
    if (EndsWith(path, ".docx")) {
        return WriteDocx(path, document.text, error);
    }
    if (EndsWith(path, ".xlsx")) {
        return WriteXlsx(path, document.sheet, error);
    }
    if (EndsWith(path, ".pptx")) {
        return WritePptx(path, document.slides, error);
    }
    error = path + ": not a .docx, .xlsx or .pptx name";
    return false;
}

} // namespace tallyro
