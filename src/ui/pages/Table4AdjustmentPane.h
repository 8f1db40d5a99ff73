#pragma once

#include "Table4Adjustments.h"

#include <QLineEdit>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QTabBar;
class QTabWidget;
class QTableWidget;

namespace quarno {
class CalcDriver;
class ProjectSession;
class TDM;
} // namespace quarno

namespace quarno::ui {

// A number box of the pane: shows the shortest form, clears a 0 on entry so that typing
// starts empty.
class AdjustmentNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AdjustmentNumberEdit(QWidget* parent = nullptr);
    void setNumber(double value);
    // The typed number; the last shown one when the text is not a number.
    double number() const;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    double shown_ = 0;
};

// The lower right pane of the Table 4 page: the fee adjustments below the current list (grid
// of B4_TZ rows), the transport distances and rates of the domestic lists and the mark-ups of
// the domestic materials. Every rule is a call of Table4AdjustmentEditor.
class Table4AdjustmentPane : public QWidget {
    Q_OBJECT
public:
    Table4AdjustmentPane(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent = nullptr);
    ~Table4AdjustmentPane() override;

    // Entry code 3/13/23 (domestic) or 33/43/53 (imported). Also re-reads "分甲供乙供" (b4JGYG).
    void setWork(qint64 gcid, bool domestic, int entryCode);
    // Rebuilds the pane for the current table, source tab and page.
    void refresh();

    QTabBar* sourceTabs() const { return sourceTabs_; }
    QTabWidget* pages() const { return pages_; }
    QTableWidget* grid() const { return grid_; }
    QWidget* panel() const { return panel_; }
    AdjustmentNumberEdit* averageBox() const { return average_; }
    AdjustmentNumberEdit* distanceBox(int n) const { return distances_[static_cast<size_t>(n)]; }
    AdjustmentNumberEdit* rateBox(int n) const { return rates_[static_cast<size_t>(n)]; }
    QComboBox* kindBox() const { return kind_; }
    QLabel* rateLabel() const { return rateLabel_; }
    AdjustmentNumberEdit* equipmentBox() const { return equipment_; }
    AdjustmentNumberEdit* markUpBox(int k) const { return markUps_[static_cast<size_t>(k)]; }

signals:
    void adjustmentsChanged();

private:
    void buildStandardPage(QWidget* page);
    void buildMarkUpPage(QWidget* page);
    void fillGrid();
    void fillPanel();
    void fillMarkUps();
    void showRates();
    void currentRowChanged();
    void gridItemChanged(int row, int column);
    void gridDoubleClicked(int row, int column);
    void toggleAll();
    void gridMenu(const QPoint& at);
    void changed();
    Table4Adjustment* currentRow();
    void updateRowText(int row);
    // Enter in a box: act on it, then move to the next enabled box of the order.
    void nextBox(QWidget* from);

    void averageEdited();
    void distanceEdited(int n);
    void rateEdited(int n);
    void kindEdited();
    void equipmentEdited();
    void markUpEdited(int k);

    TDM& dm_;
    ProjectSession& session_;
    CalcDriver& driver_;
    std::unique_ptr<Table4AdjustmentEditor> editor_;
    std::vector<Table4Adjustment> rows_;
    AdjustmentPanel panelState_;
    bool split_ = false;
    bool filling_ = false;

    QTabBar* sourceTabs_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QWidget* panel_ = nullptr;
    QWidget* materialPanel_ = nullptr;
    QWidget* equipmentPanel_ = nullptr;
    AdjustmentNumberEdit* average_ = nullptr;
    std::array<AdjustmentNumberEdit*, 6> distances_{};
    std::array<AdjustmentNumberEdit*, 6> rates_{};
    QComboBox* kind_ = nullptr;
    QLabel* rateLabel_ = nullptr;
    AdjustmentNumberEdit* equipment_ = nullptr;
    std::array<AdjustmentNumberEdit*, 3> markUps_{};
};

} // namespace quarno::ui
