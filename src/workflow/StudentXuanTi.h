// The question board: one numbered tile per question, grouped by kind, answered questions in
// the selected state; a tile click saves the shown answer and jumps to that question.
#pragma once

#include "toolkit/HostDialog.h"

#include <array>
#include <memory>

class CStudExamDlg;
class QLabel;

namespace tallyro {
class TileAdapter;
class TileView;
} // namespace tallyro

class CStudXuanTiDlg : public tallyro::HostDialog
{
public:
    explicit CStudXuanTiDlg(CStudExamDlg& owner);
    ~CStudXuanTiDlg() override;

    // Adds the answered questions of the owner's four lists to the count.
    int CountAnswered();
    int GetAnsweredCount() const { return m_nAnswered; }

    // A tile of `kind` at `position` was clicked.
    void OnTileClick(int kind, int position);

protected:
    void OnInitDialog() override;

private:
    CStudExamDlg& m_owner;
    int m_nAnswered = 0;
    // Single choice, true/false, fill-in, operation.
    std::array<std::shared_ptr<tallyro::TileAdapter>, 4> m_adapters;
    std::array<tallyro::TileView*, 4> m_pViews{};
};
