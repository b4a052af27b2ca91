/*
 * A scroll area holding a grid of tiles. Each rebuild deletes the old tiles. Then, for every
 * adapter item, it makes a tile widget, loads the template layout into it, lets the adapter fill
 * it and places it row by row in the configured columns.
 */
#include "toolkit/TileView.h"

#include "toolkit/LayoutLoader.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace tallyro {

TileView::TileView(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(this);
    m_grid = new QGridLayout(m_content);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(m_content);
}

void TileView::SetAdapter(std::shared_ptr<TileAdapter> adapter)
{
    m_adapter = std::move(adapter);
    NotifyDataSetChanged();
}

void TileView::NotifyDataSetChanged()
{
    // Old tiles and their children are deleted, so pointers to them held elsewhere no longer refer
    // to live widgets.
    for (QWidget* tile : m_tiles) {
        m_grid->removeWidget(tile);
        delete tile;
    }
    m_tiles.clear();
    if (!m_adapter) {
        return;
    }
    const int count = m_adapter->GetCount();
    for (int position = 0; position < count; ++position) {
        auto* tile = new QWidget(m_content);
        tile->setObjectName(QString("tile_%1").arg(position));
        auto* box = new QVBoxLayout(tile);
        box->setContentsMargins(0, 0, 0, 0);
        if (QWidget* content = LoadLayout(m_tileLayout.toStdString(), tile)) {
            box->addWidget(content);
        }
        m_adapter->GetView(position, tile);
        // Row-major placement: with 8 columns, position 10 sits at row 1, column 2.
        m_grid->addWidget(tile, position / m_columns, position % m_columns);
        m_tiles.push_back(tile);
    }
}

QWidget* TileView::Tile(int position) const
{
    return position >= 0 && position < TileCount() ? m_tiles[static_cast<size_t>(position)] : nullptr;
}

} // namespace tallyro
