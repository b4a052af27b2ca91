"""Does the sample exam's operation tasks in LibreOffice, as an examinee would, and saves the
results as OOXML. Usage: apply_tasks.py PIPE_NAME IN_DIR OUT_DIR (run with the system python3
that has the uno module; soffice must listen on pipe PIPE_NAME). Each IN_DIR/NAME_orig.EXT
becomes OUT_DIR/NAME.EXT."""
import os
import sys
import time

import uno
from com.sun.star.beans import PropertyValue

BOLD = 150.0
ITALIC = uno.Enum("com.sun.star.awt.FontSlant", "ITALIC")
CENTER = uno.Enum("com.sun.star.style.ParagraphAdjust", "CENTER")


def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def connect(pipe, deadline):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    while True:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        except Exception:
            if time.time() > deadline:
                raise
            time.sleep(0.2)


def paragraphs(text):
    e = text.createEnumeration()
    out = []
    while e.hasMoreElements():
        p = e.nextElement()
        if p.supportsService("com.sun.star.text.Paragraph"):
            out.append(p)
    return out


def text_task(doc):
    p = paragraphs(doc.Text)
    p[0].CharFontName = p[0].CharFontNameAsian = "黑体"
    p[0].CharHeight = p[0].CharHeightAsian = 18.0
    p[0].CharWeight = p[0].CharWeightAsian = BOLD
    p[0].ParaAdjust = CENTER
    search = doc.createSearchDescriptor()
    search.SearchString = "个人信息"
    found = doc.findFirst(search)
    found.CharColor = 0xFF0000
    found.CharPosture = found.CharPostureAsian = ITALIC
    p[2].setString("数据安全人人有责。")
    style = doc.StyleFamilies.getByName("PageStyles").getByName(p[0].PageStyleName or "Standard")
    width, height = style.Width, style.Height
    style.IsLandscape = True
    style.Width, style.Height = height, width


def sheet_task(doc):
    sheet = doc.Sheets.getByIndex(0)
    sheet.getCellRangeByName("B4").setValue(88)
    sheet.getCellRangeByName("A6").setString("合计")
    sheet.getCellRangeByName("B6").setFormula("=SUM(B2:B5)")
    sheet.getCellRangeByName("A1").CharWeight = BOLD
    sheet.getCellRangeByName("A1").CharWeightAsian = BOLD


def shapes(page):
    return [page.getByIndex(i) for i in range(page.Count)]


def title(page):
    for s in shapes(page):
        if s.ShapeType == "com.sun.star.presentation.TitleTextShape":
            return s
    raise RuntimeError("no title shape")


def slides_task(doc):
    pages = doc.DrawPages
    title(pages.getByIndex(0)).setString("信息社会")
    second = pages.getByIndex(1)
    t = title(second)
    whole = t.Text.createTextCursor()
    whole.gotoStart(False)
    whole.gotoEnd(True)
    whole.CharWeight = whole.CharWeightAsian = BOLD
    for s in shapes(second):
        if s is not t and "网络购物" in s.getString():
            paragraphs(s.Text)[0].ParaAdjust = CENTER
            return
    raise RuntimeError("no body text")


TASKS = {".docx": (text_task, "MS Word 2007 XML"),
         ".xlsx": (sheet_task, "Calc MS Excel 2007 XML"),
         ".pptx": (slides_task, "Impress MS PowerPoint 2007 XML")}


def main():
    pipe, in_dir, out_dir = sys.argv[1:4]
    desktop = connect(pipe, time.time() + 60)
    for name in sorted(os.listdir(in_dir)):
        stem, ext = os.path.splitext(name)
        if not stem.endswith("_orig") or ext not in TASKS:
            continue
        task, filter_name = TASKS[ext]
        url = uno.systemPathToFileUrl(os.path.abspath(os.path.join(in_dir, name)))
        doc = desktop.loadComponentFromURL(url, "_blank", 0, (prop("Hidden", True),))
        try:
            task(doc)
            out = os.path.abspath(os.path.join(out_dir, stem[:-len("_orig")] + ext))
            doc.storeToURL(uno.systemPathToFileUrl(out), (prop("FilterName", filter_name),))
        finally:
            doc.close(True)
    try:
        desktop.terminate()
    except Exception:
        pass  # the office may drop the connection while ending


if __name__ == "__main__":
    main()
    sys.stdout.flush()
    os._exit(0)  # skip the teardown the UNO bridge can crash in
