// States of controls the layouts alone cannot express: an emptied radio group, attributes set
// by name, a button's selected state (styled in the skin as [selected="true"]) and click
// handlers attached to controls built after the dialog's creation (tiles).
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

class QAbstractButton;
class QWidget;

namespace tallyro {

// Unticks every radio of the group; Qt alone keeps one ticked in an exclusive group.
void ClearRadioGroup(std::initializer_list<QAbstractButton*> radios);
// The first ticked radio's position in `radios`, -1 when none is.
int CheckedRadio(std::initializer_list<QAbstractButton*> radios);

// Sets an attribute by name: "colorText" (text colour, "#rrggbb"), "visible", "enable", or
// else a property the skin can select on. False for a null control or a bad value.
bool SetAttribute(QWidget* control, const std::string& name, const std::string& value);

void SetSelected(QAbstractButton* button, bool selected);
bool IsSelected(const QAbstractButton* button);

// Calls `handler` on every click of `button` for the button's lifetime.
void SubscribeCommand(QAbstractButton* button, std::function<void()> handler);

} // namespace tallyro
