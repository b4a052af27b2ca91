// The "tileview" control: a grid of tiles, each built from a template layout and filled by an
// adapter (item count, item view), in a scroll area.
#pragma once

#include <QScrollArea>
#include <QString>
#include <memory>
#include <vector>

class QGridLayout;

namespace tallyro {

class TileAdapter
{
public:
    virtual ~TileAdapter() = default;
    virtual int GetCount() = 0;
    // Fills the tile of `position`, freshly built from the view's template.
    virtual void GetView(int position, QWidget* tile) = 0;
};

class TileView : public QScrollArea
{
    Q_OBJECT
    // The template of every tile, a layout name such as "layout:XML_TILE".
    Q_PROPERTY(QString tileLayout READ TileLayout WRITE SetTileLayout)
    Q_PROPERTY(int columns READ Columns WRITE SetColumns)

public:
    explicit TileView(QWidget* parent = nullptr);

    QString TileLayout() const { return m_tileLayout; }
    void SetTileLayout(const QString& layout) { m_tileLayout = layout; }
    int Columns() const { return m_columns; }
    void SetColumns(int columns) { m_columns = columns > 0 ? columns : 1; }

    // Shares the adapter and builds the tiles.
    void SetAdapter(std::shared_ptr<TileAdapter> adapter);
    // Builds the tiles again from the adapter.
    void NotifyDataSetChanged();
    int TileCount() const { return static_cast<int>(m_tiles.size()); }
    QWidget* Tile(int position) const;

private:
    QString m_tileLayout;
    int m_columns = 8;
    std::shared_ptr<TileAdapter> m_adapter;
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    std::vector<QWidget*> m_tiles;
};

} // namespace tallyro
