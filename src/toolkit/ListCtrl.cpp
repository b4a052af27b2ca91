/*
 * Adapts a QTableWidget to a report list addressed by row and column index. The constructor fixes
 * the list as read only, with single whole-row selection, no row header and no wrapping. The
 * stretch column from the layout is kept as a number and applied once that column exists.
 */
#include "toolkit/ListCtrl.h"

#include <QHeaderView>

namespace tallyro {

ListCtrl::ListCtrl(QWidget* parent) : QTableWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    verticalHeader()->setVisible(false);
    setWordWrap(false);
}

void ListCtrl::SetStretchColumn(int column)
{
    m_stretchColumn = column;
    // A column out of range is still stored; InsertItem applies it later, once the layout has
    // added the columns.
    if (column >= 0 && column < columnCount()) {
        horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
    }
}

int ListCtrl::InsertItem(int row, const std::wstring& text)
{
    // The layout may set the stretch column before it adds the columns.
    if (m_stretchColumn >= 0 && m_stretchColumn < columnCount() &&
        horizontalHeader()->sectionResizeMode(m_stretchColumn) != QHeaderView::Stretch) {
        horizontalHeader()->setSectionResizeMode(m_stretchColumn, QHeaderView::Stretch);
    }
    // The row is clamped so inserting cannot fail: with 3 rows, -5 inserts at 0 and 100 appends at
    // 3. The returned index is the clamped one.
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    // With no columns yet, the row is still inserted but the text is dropped, because
    // SetSubItemText rejects column 0.
    SetSubItemText(row, 0, text);
    return row;
}

bool ListCtrl::SetSubItemText(int row, int column, const std::wstring& text)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return false;
    }
    setItem(row, column, new QTableWidgetItem(QString::fromStdWString(text)));
    return true;
}

std::wstring ListCtrl::GetSubItemText(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell ? cell->text().toStdWString() : std::wstring();
}

void ListCtrl::DeleteAllItems()
{
    // Removes the rows only; the columns and their headers stay.
    setRowCount(0);
}

} // namespace tallyro
