// Keyboard shortcuts of one dialog window. They fire only while that window is the active
// one, and a key a text field takes as typing (a letter in a blank) goes to the field.
#pragma once

#include <QKeySequence>
#include <functional>

class QWidget;

namespace tallyro {

class KeyBindings
{
public:
    explicit KeyBindings(QWidget* window) : m_window(window) {}

    // Binds `keys` ("PgDown", "Ctrl+B", "A") to `handler` for the window's lifetime.
    void Bind(const QKeySequence& keys, std::function<void()> handler);

    // Whether a text field with the focus takes this key as typing.
    static bool TextFieldTakes(const QKeySequence& keys);

private:
    QWidget* m_window;
};

} // namespace tallyro
