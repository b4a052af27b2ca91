/*
 * Changes control state from outside the layouts. Attribute and selected changes are stored as
 * dynamic properties and followed by Repolish, so skin selectors on those properties take effect
 * at once.
 */
#include "toolkit/ControlState.h"

#include <QAbstractButton>
#include <QColor>
#include <QStyle>
#include <QWidget>

namespace tallyro {
namespace {

// The skin's selectors read dynamic properties only when the style is applied again.
void Repolish(QWidget* control)
{
    control->style()->unpolish(control);
    control->style()->polish(control);
    control->update();
}

} // namespace

void ClearRadioGroup(std::initializer_list<QAbstractButton*> radios)
{
    for (QAbstractButton* radio : radios) {
        if (!radio) {
            continue;
        }
        // An exclusive radio refuses to be unticked, so exclusivity is switched off for the untick
        // and then restored as it was.
        const bool exclusive = radio->autoExclusive();
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(exclusive);
    }
}

int CheckedRadio(std::initializer_list<QAbstractButton*> radios)
{
    // Null entries still take a position: in {a, nullptr, c} with c ticked, the answer is 2.
    int position = 0;
    for (QAbstractButton* radio : radios) {
        if (radio && radio->isChecked()) {
            return position;
        }
        ++position;
    }
    return -1;
}

bool SetAttribute(QWidget* control, const std::string& name, const std::string& value)
{
    if (!control || name.empty()) {
        return false;
    }
    if (name == "colorText") {
        const QColor colour(QString::fromStdString(value));
        if (!colour.isValid()) {
            return false;
        }
        control->setProperty("colorText", colour.name());
        // A widget's own sheet cascades over the skin: only the text colour changes.
        control->setStyleSheet(QString("color: %1;").arg(colour.name()));
        return true;
    }
    if (name == "visible" || name == "enable") {
        // Only "1" and "true" mean on. "TRUE", "yes" or an empty value mean off.
        const bool on = value == "1" || value == "true";
        name == "visible" ? control->setVisible(on) : control->setEnabled(on);
        return true;
    }
    // Any other name is stored as a string property. A name the control already declares as a Qt
    // property writes that property instead.
    control->setProperty(name.c_str(), QString::fromStdString(value));
    Repolish(control);
    return true;
}

void SetSelected(QAbstractButton* button, bool selected)
{
    if (!button) {
        return;
    }
    button->setProperty("selected", selected);
    Repolish(button);
}

bool IsSelected(const QAbstractButton* button)
{
    return button && button->property("selected").toBool();
}

void SubscribeCommand(QAbstractButton* button, std::function<void()> handler)
{
    // The button is the connection's context, so the connection ends with the button.
    if (button && handler) {
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [handler = std::move(handler)]() { handler(); });
    }
}

} // namespace tallyro
