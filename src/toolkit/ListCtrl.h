// The "listctrl" control: a report list of rows x columns filled by index, with the column
// headers of its layout. Read only; rows are selected whole.
#pragma once

#include <QTableWidget>
#include <string>

namespace tallyro {

class ListCtrl : public QTableWidget
{
    Q_OBJECT
    // The column that takes the width left over (-1: none), set from the layout.
    Q_PROPERTY(int stretchColumn READ StretchColumn WRITE SetStretchColumn)

public:
    explicit ListCtrl(QWidget* parent = nullptr);

    int StretchColumn() const { return m_stretchColumn; }
    void SetStretchColumn(int column);

    // Inserts a row at `row` (clamped to the row count) with `text` in column 0; returns its index.
    int InsertItem(int row, const std::wstring& text);
    // Sets one cell; false when the row or column does not exist.
    bool SetSubItemText(int row, int column, const std::wstring& text);
    // One cell's text; empty when it does not exist.
    std::wstring GetSubItemText(int row, int column) const;
    void DeleteAllItems();

private:
    int m_stretchColumn = -1;
};

} // namespace tallyro
