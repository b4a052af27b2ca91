/*
 * Adds arrow-key navigation across the buttons of several tile views. One event filter, owned by
 * the first view, is installed on the named button of every tile that exists at setup. On a key
 * press it clicks the button for Return or Enter, or calls the escape callback for Escape.
 * Otherwise it finds which view and position hold the button and moves the focus by one tile or
 * one row, crossing into the next or previous non-empty view at an edge. Tiles built afterwards
 * get no filter.
 */
#include "toolkit/TileKeys.h"

#include "toolkit/TileView.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QObject>
#include <memory>

namespace tallyro {
namespace {

struct TileSlot
{
    TileView* view;
    int position;
};

class TileKeyFilter : public QObject
{
public:
    TileKeyFilter(std::vector<TileView*> views, QString button, std::function<void()> onEscape,
                  QObject* parent)
        : QObject(parent), m_views(std::move(views)), m_button(std::move(button)),
          m_onEscape(std::move(onEscape))
    {
    }

    // Finds the named button inside a tile; null for a null view, an out-of-range position or a
    // tile without a button of that name.
    QAbstractButton* Button(TileView* view, int position) const
    {
        QWidget* tile = view ? view->Tile(position) : nullptr;
        return tile ? tile->findChild<QAbstractButton*>(m_button) : nullptr;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only events on buttons are handled; any other watched object gets its key unchanged.
        if (!button) {
            return false;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
            return true;
        }
        // Escape without a callback goes on to the search below and, since it is not an arrow key,
        // is not consumed.
        if (key == Qt::Key_Escape && m_onEscape) {
            m_onEscape();
            return true;
        }
        // Linear search over every tile of every view for the button that received the key; the
        // first match wins.
        size_t viewIndex = 0;
        int position = -1;
        for (; viewIndex < m_views.size(); ++viewIndex) {
            for (int p = 0; p < m_views[viewIndex]->TileCount(); ++p) {
                if (Button(m_views[viewIndex], p) == button) {
                    position = p;
                    break;
                }
            }
            if (position >= 0) {
                break;
            }
        }
        // A button not found in any view lets the key pass on.
        if (position < 0) {
            return false;
        }
        int step = 0;
        switch (key) {
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        case Qt::Key_Up:
            // Up and Down step a whole row: with 8 columns, Down from position 3 targets 11.
            step = -m_views[viewIndex]->Columns();
            break;
        case Qt::Key_Down:
            step = m_views[viewIndex]->Columns();
            break;
        default:
            return false;
        }
        Move(viewIndex, position, step);
        return true;
    }

private:
    // Moves within the view, or into the neighbouring non-empty view at the edge.
    void Move(size_t viewIndex, int position, int step)
    {
        TileView* view = m_views[viewIndex];
        const int target = position + step;
        if (target >= 0 && target < view->TileCount()) {
            Focus(view, target);
            return;
        }
        // Past the end, the first later view with tiles gets the focus in the same column, clamped
        // to its count: with 8 columns, position 13 maps to column 5, or to tile 2 if the next
        // view holds only 3.
        if (step > 0) {
            for (size_t next = viewIndex + 1; next < m_views.size(); ++next) {
                if (m_views[next]->TileCount() > 0) {
                    Focus(m_views[next],
                          std::min(position % view->Columns(), m_views[next]->TileCount() - 1));
                    return;
                }
            }
            // With no later view, Down into a short last row lands on its last tile: 10 tiles in 8
            // columns, Down from 5 targets 13 and focuses 9. Right at the very end does nothing.
            if (step > 1 && target >= view->TileCount()) {
                Focus(view, view->TileCount() - 1); // a short last row
            }
        } else {
            // Counts down from viewIndex-1 to 0 without wrapping the unsigned index. Left lands on
            // the last tile of the nearest earlier non-empty view, and Up lands on its last row in
            // the same column: 10 tiles in 8 columns give lastRow 8, so column 5 maps to min(13,
            // 9) = 9.
            for (size_t previous = viewIndex; previous-- > 0;) {
                const int count = m_views[previous]->TileCount();
                if (count > 0) {
                    const int columns = m_views[previous]->Columns();
                    const int lastRow = (count - 1) / columns * columns;
                    Focus(m_views[previous],
                          step == -1 ? count - 1 : std::min(lastRow + position % view->Columns(), count - 1));
                    return;
                }
            }
        }
    }

    void Focus(TileView* view, int position)
    {
        if (QAbstractButton* button = Button(view, position)) {
            button->setFocus(Qt::TabFocusReason); // the host window scrolls it into view
        }
    }

    std::vector<TileView*> m_views;
    QString m_button;
    std::function<void()> m_onEscape;
};

} // namespace

// An empty list installs nothing. The filter is parented to the first view, so Qt deletes it
// together with that view.
void EnableTileKeys(const std::vector<TileView*>& views, const char* button, std::function<void()> onEscape)
{
    if (views.empty()) {
        return;
    }
    auto* filter = new TileKeyFilter(views, QString::fromLatin1(button), std::move(onEscape), views.front());
    for (TileView* view : views) {
        for (int position = 0; position < view->TileCount(); ++position) {
            if (QAbstractButton* tileButton = filter->Button(view, position)) {
                tileButton->installEventFilter(filter);
            }
        }
    }
}

} // namespace tallyro
