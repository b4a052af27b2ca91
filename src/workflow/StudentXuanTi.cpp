/*
 * Shows the answer board: four tile views, one per kind in the order single choice, true/false,
 * fill-in, operation. Each view is fed by a KindAdapter over the matching list of the exam
 * dialog's manager. A tile shows its question's two-digit number and is drawn selected when
 * answered. A click hands control back to the exam dialog, which saves the question on screen,
 * moves to the clicked question and loads its answer; then the board closes. The board also shows
 * how many questions are unanswered and heads each section with its full marks.
 */
#include "workflow/StudentXuanTi.h"

#include "toolkit/ControlState.h"
#include "toolkit/Controls.h"
#include "toolkit/TileKeys.h"
#include "toolkit/TileView.h"
#include "workflow/ExamMarking.h"
#include "workflow/StudentExam.h"

#include <QLabel>
#include <QPushButton>
#include <cstdio>

using namespace tallyro;

namespace {

// Tiles of one kind over one of the owner's lists.
template <class List> class KindAdapter : public TileAdapter
{
public:
    KindAdapter(CStudXuanTiDlg& board, List& list, int kind) : m_board(board), m_list(list), m_kind(kind) {}

    int GetCount() override { return static_cast<int>(m_list.size()); }

    void GetView(int position, QWidget* tile) override
    {
        auto* button = tile->findChild<QPushButton*>("btn_st");
        if (!button || position < 0 || position >= GetCount()) {
            return;
        }
        wchar_t number[16];
        // Numbers are 1-based and zero-padded, e.g. position 6 shows "07". The click handler reads
        // this text back, so "07" gives 7 - 1 = 6.
        std::swprintf(number, 16, L"%02d", position + 1);
        SetWindowText(button, number);
        button->setProperty("position", position);
        const QuestionRecord& record = m_list[static_cast<size_t>(position)];
        // Single choice and true/false tiles count as answered as soon as da is non-empty.
        if (m_kind == KIND_DX || m_kind == KIND_PD) {
            if (!record.da.empty()) {
                SetAttribute(button, "colorText", "#ffffff");
                SetSelected(button, true);
            }
        } else {
            // Fill-in and operation tiles always carry white text; a fill-in that was only
            // passed through (spaces and separators) is not answered.
            SetAttribute(button, "colorText", "#ffffff");
            SetSelected(button, IsAnswered(record));
        }
        // The position is taken from the button's text at click time, not from the position
        // captured here.
        SubscribeCommand(button, [this, button]() {
            m_board.OnTileClick(m_kind, QString::fromStdWString(GetWindowText(button)).toInt() - 1);
        });
    }

private:
    CStudXuanTiDlg& m_board;
    List& m_list;
    int m_kind;
};

} // namespace

CStudXuanTiDlg::CStudXuanTiDlg(CStudExamDlg& owner) : HostDialog("layout:XML_STUXUANTI"), m_owner(owner)
{
    CLogicSJManager& sheet = owner.Manager();
    // The adapters follow the same order as the views found in OnInitDialog, so adapter i feeds
    // view i.
    m_adapters = {std::make_shared<KindAdapter<DxtList>>(*this, sheet.Dxt(), KIND_DX),
                  std::make_shared<KindAdapter<PdtList>>(*this, sheet.Pdt(), KIND_PD),
                  std::make_shared<KindAdapter<TktList>>(*this, sheet.Tkt(), KIND_TK),
                  std::make_shared<KindAdapter<CztList>>(*this, sheet.Czt(), KIND_CZ)};
    BindCommand("btn_close", [this]() { EndDialog(IDCANCEL); });
}

CStudXuanTiDlg::~CStudXuanTiDlg() = default;

int CStudXuanTiDlg::CountAnswered()
{
    m_nAnswered += m_owner.CountAnswered();
    return m_nAnswered;
}

void CStudXuanTiDlg::OnInitDialog()
{
    const char* views[4] = {"single_tile", "check_tile", "complete_tile", "operation_tile"};
    for (size_t i = 0; i < 4; ++i) {
        m_pViews[i] = FindChildByName<TileView>(views[i]);
        if (m_pViews[i]) {
            m_pViews[i]->SetAdapter(m_adapters[i]);
            // The board scrolls as a whole; each view is as tall as its tiles.
            m_pViews[i]->setFixedHeight(m_pViews[i]->widget()->sizeHint().height() + 4);
        }
    }
    CountAnswered();
    // kinds follows the view order, so kinds[i] names the section of captions[i]. The hint is the
    // total over the four kinds minus the answered count, e.g. 30 questions with 22 answered gives
    // 8.
    const int kinds[4] = {KIND_DX, KIND_PD, KIND_TK, KIND_CZ};
    int total = 0;
    for (int kind : kinds) {
        total += m_owner.Count(kind);
    }
    SetWindowText(FindChildByName<QLabel>("text_tishi"),
                  L"提示：你还有" + std::to_wstring(total - m_nAnswered) + L"道题没有作答！");
    // Numbered in the walking order, as the exam screen's section titles.
    const char* captions[4] = {"text_dxt", "text_pdt", "text_tkt", "text_czt"};
    const wchar_t* titles[4] = {L"一.单选题（", L"二.判断题（", L"三.填空题（", L"四.操作题（"};
    for (size_t i = 0; i < 4; ++i) {
        SetWindowText(FindChildByName<QLabel>(captions[i]),
                      titles[i] + std::to_wstring(m_owner.FullMarks(kinds[i])) + L"分）");
    }

    // Esc on a tile leaves the board as 关闭 does.
    EnableTileKeys({m_pViews[0], m_pViews[1], m_pViews[2], m_pViews[3]}, "btn_st",
                   [this]() { EndDialog(IDCANCEL); });

    // The focus starts on the tile of the question on screen, else on the first tile.
    const int slot = m_owner.GetCurKind() == KIND_DX   ? 0
                     : m_owner.GetCurKind() == KIND_PD ? 1
                     : m_owner.GetCurKind() == KIND_TK ? 2
                     : m_owner.GetCurKind() == KIND_CZ ? 3
                                                       : -1;
    // When the current kind has no view or Tile returns null, the loop below falls back to the
    // first tile of the first view that has one.
    QWidget* tile = slot >= 0 && m_pViews[static_cast<size_t>(slot)]
                        ? m_pViews[static_cast<size_t>(slot)]->Tile(m_owner.GetCurIndex())
                        : nullptr;
    for (size_t i = 0; !tile && i < 4; ++i) {
        tile = m_pViews[i] ? m_pViews[i]->Tile(0) : nullptr;
    }
    if (QPushButton* button = tile ? tile->findChild<QPushButton*>("btn_st") : nullptr) {
        button->setFocus(Qt::OtherFocusReason);
    }
}

void CStudXuanTiDlg::OnTileClick(int kind, int position)
{
    if (!m_owner.IsHandedIn()) {
        // The answer on screen is saved under the old kind and index before SetCurrent moves them;
        // in the reverse order it would be written into the clicked question. After the hand-in
        // nothing moves and the board just closes.
        m_owner.SaveAnswer(m_owner.GetCurKind(), m_owner.GetCurIndex());
        m_owner.SetCurrent(kind, position);
        m_owner.ShowPane(kind);
        m_owner.ShowQuestion(SHOW_CURRENT);
        m_owner.LoadAnswer();
    }
    EndDialog(IDCANCEL);
}
