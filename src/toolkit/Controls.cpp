/*
 * Moves text into and out of controls as wide strings, choosing the call by the control's actual
 * class. A null pointer fails every cast and so counts as unknown.
 */
#include "toolkit/Controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace tallyro {

bool SetWindowText(QWidget* control, const std::wstring& wide)
{
    const QString text = QString::fromStdWString(wide);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        // A text edit takes the text as plain text, so any markup in it is shown literally.
        rich->setPlainText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        plain->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // An editable combobox takes the text as its edit text. A non-editable one only selects an
        // item with matching text and otherwise keeps its selection.
        combo->setCurrentText(text);
    } else {
        return false;
    }
    return true;
}

std::wstring GetWindowText(const QWidget* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text().toStdWString();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text().toStdWString();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text().toStdWString();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(control)) {
        // Formatting is dropped, and only the characters come back.
        return rich->toPlainText().toStdWString();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
        return plain->toPlainText().toStdWString();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(control)) {
        return combo->currentText().toStdWString();
    }
    return {};
}

} // namespace tallyro
