#include "toolkit/KeyBindings.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace tallyro {
namespace {

bool IsEditableText(const QWidget* widget)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return !line->isReadOnly();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) {
        return !rich->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return !plain->isReadOnly();
    }
    return false;
}

} // namespace

bool KeyBindings::TextFieldTakes(const QKeySequence& keys)
{
    if (keys.isEmpty() || !IsEditableText(QApplication::focusWidget())) {
        return false;
    }
    const QKeyCombination combination = keys[0];
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers() & ~Qt::ShiftModifier;
    const int key = combination.key();
    // Printable keys without Ctrl/Alt/Meta are typing.
    return modifiers == Qt::NoModifier && key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde;
}

void KeyBindings::Bind(const QKeySequence& keys, std::function<void()> handler)
{
    if (!m_window || !handler) {
        return;
    }
    auto* shortcut = new QShortcut(keys, m_window);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    // A capital letter typed with Shift is the same letter to the examinee.
    const QKeyCombination combination = keys.isEmpty() ? QKeyCombination() : keys[0];
    if (keys.count() == 1 && combination.keyboardModifiers() == Qt::NoModifier &&
        combination.key() >= Qt::Key_A && combination.key() <= Qt::Key_Z) {
        shortcut->setKeys({keys, QKeySequence(Qt::SHIFT | combination.key())});
    }
    QObject::connect(shortcut, &QShortcut::activated, m_window, [keys, handler = std::move(handler)]() {
        // Text fields normally claim such keys before any shortcut sees them; a field that does
        // not (a custom one) still gets no surprise.
        if (!TextFieldTakes(keys)) {
            handler();
        }
    });
}

} // namespace tallyro
