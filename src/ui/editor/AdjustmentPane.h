#pragma once

#include "QuotaAdjustments.h"

#include <QWidget>
#include <memory>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// The adjustment pane beside the Table 3A grid: the rules of the current item (dgDETZ), ticking,
// the edit panel with "调 整" and "添 加", "删除" of user rules and restoring a rule's standard.
class AdjustmentPane : public QWidget {
    Q_OBJECT
public:
    explicit AdjustmentPane(QWidget* parent = nullptr);
    ~AdjustmentPane() override;

    void setWork(TDM* dm, WorkContext* ctx);
    // Follows the current Table 3A row; anything but a quota item closes the grid.
    void showRow(qint64 rowId);
    qint64 rowId() const;

    QTableWidget* grid() const { return dgDETZ_; }
    QLineEdit* descriptionEdit() const { return edSM_; }
    QDoubleSpinBox* labourEdit() const { return neGR_; }
    QDoubleSpinBox* machineEdit() const { return neJX_; }
    QDoubleSpinBox* instrumentEdit() const { return neYB_; }
    QPushButton* adjustButton() const { return btAdjust_; }
    QPushButton* addButton() const { return btAdd_; }
    QLabel* labourLabel() const { return lbGR_; }
    const QuotaAdjustments* state() const { return state_.get(); }

    // The question for a rack count; tests answer it without a dialog.
    void setRackQuestion(QuotaAdjustments::RackQuestion question) { rackQuestion_ = std::move(question); }

    // The commands.
    void toggleRule(int row);
    void adjustRule();
    void addRule();
    void deleteRule();
    void restoreRule(int row);

    enum Column { SZ, SM, Coefficients };

Q_SIGNALS:
    // The item was re-applied: its row, the Table 3A totals and the change marks follow.
    void applied(qint64 rowId);

private:
    std::optional<QString> askRacks();
    void fillGrid(qint64 currentRule);
    void loadPanel();
    void setEnabledAll(bool on);
    int currentRule() const;
    void afterApply(bool done);

    TDM* dm_ = nullptr;
    WorkContext* ctx_ = nullptr;
    std::unique_ptr<QuotaAdjustments> state_;
    QuotaAdjustments::RackQuestion rackQuestion_;
    QTableWidget* dgDETZ_;
    QLineEdit* edSM_;
    QLabel* lbGR_;
    QDoubleSpinBox* neGR_;
    QDoubleSpinBox* neJX_;
    QDoubleSpinBox* neYB_;
    QPushButton* btAdjust_;
    QPushButton* btAdd_;
    QMenu* pmDETZ_;
    bool filling_ = false;
    bool panelChanged_ = false;
};

} // namespace quarno::ui
