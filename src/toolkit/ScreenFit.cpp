/*
 * Centres a dialog in the screen's available area, bounding its size and its least size by that
 * area.
 */
#include "toolkit/ScreenFit.h"

namespace tallyro {

WindowPlacement PlaceWindow(QSize wanted, QSize minimum, const QRect& area, bool fillScreen)
{
    QSize size = wanted.expandedTo(minimum);
    if (!area.isValid()) {
        return {QRect(QPoint(0, 0), size), minimum};
    }
    minimum = minimum.boundedTo(area.size());
    size = fillScreen ? area.size() : size.boundedTo(area.size());
    // Example: area 1280x720 at 0,0 and size 800x600 give top-left 240,60.
    const QPoint topLeft(area.x() + (area.width() - size.width()) / 2,
                         area.y() + (area.height() - size.height()) / 2);
    return {QRect(topLeft, size), minimum};
}

} // namespace tallyro
