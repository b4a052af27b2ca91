/*
 * Loads an RTF file into a QTextEdit. StreamRtfFile reads the whole file, parses it with ParseRtf
 * and passes the result to FillDocument. FillDocument rebuilds the document as one text block per
 * paragraph and one character format per run, with sizes scaled.
 */
#include "toolkit/RichText.h"

#include "core/Encoding.h"
#include "core/Log.h"

#include <QFile>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace tallyro {
namespace {

// A notice is a few pages; anything far larger is not one.
constexpr qint64 kMaxRtfBytes = 32 * 1024 * 1024;

} // namespace

// All paragraphs share one block format with a bottom margin of 6 × scale. A run's size is its
// half points halved and scaled, so 24 half points at scale 1.5 give 18 points.
void FillDocument(const RtfText& text, QTextDocument& document, double scale)
{
    document.clear();
    QTextCursor cursor(&document);
    QTextBlockFormat block;
    block.setBottomMargin(6 * scale);
    cursor.setBlockFormat(block);
    for (size_t i = 0; i < text.paragraphs.size(); ++i) {
        // Blocks are inserted only between paragraphs, because the cleared document already holds
        // the empty block that the first paragraph fills.
        if (i > 0) {
            cursor.insertBlock(block);
        }
        for (const RtfRun& run : text.paragraphs[i].runs) {
            QTextCharFormat format;
            format.setFontWeight(run.bold ? QFont::Bold : QFont::Normal);
            format.setFontItalic(run.italic);
            format.setFontUnderline(run.underline);
            format.setFontPointSize(run.halfPoints / 2.0 * scale);
            cursor.insertText(QString::fromStdWString(run.text), format);
        }
    }
}

bool StreamRtfFile(const std::wstring& path, QTextEdit* edit, double scale)
{
    if (!edit) {
        return false;
    }
    QFile file(QString::fromStdWString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Files over 32 MiB are refused and logged, and the control keeps its content.
    if (file.size() > kMaxRtfBytes) {
        TLOG_ERROR("rtf file too large: " + WideToAnsi(path));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const RtfText text = ParseRtf(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
    // An incomplete parse is logged, but its text is still shown and true is returned.
    if (!text.complete) {
        TLOG_ERROR("rtf file malformed or truncated, showing what was read: " + WideToAnsi(path));
    }
    FillDocument(text, *edit->document(), scale);
    // Filling moved the control's cursor to the end; a reader starts at the top.
    edit->moveCursor(QTextCursor::Start);
    if (QScrollBar* bar = edit->verticalScrollBar()) {
        bar->setValue(bar->minimum());
    }
    return true;
}

} // namespace tallyro
