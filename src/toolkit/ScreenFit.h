// Where a dialog window goes on its screen.
#pragma once

#include <QRect>
#include <QSize>

namespace tallyro {

struct WindowPlacement
{
    QRect geometry; // the window's place and size
    QSize minimum;  // its least size
};

// Centres a window of `wanted` size (at least `minimum`) in `area`, the screen's available
// geometry. A full-screen window takes the whole area. Nothing grows beyond the area: on a
// screen smaller than the layout the window fits the screen, so its title bar and close
// button stay on it. An invalid area keeps the sizes and places the window at 0,0.
WindowPlacement PlaceWindow(QSize wanted, QSize minimum, const QRect& area, bool fillScreen);

} // namespace tallyro
