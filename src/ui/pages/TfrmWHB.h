#pragma once

#include "FeeTemplateMaintenance.h"

#include <QDialog>
#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QTableWidget;
class QToolBar;
class QWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

class FeeTreeGrid;

// "维护表二" / "维护表五": the fee templates of the model "标准费用" (list on the left), the open
// template's rows as a tree, and the quota library's rate tables of the current fee (bottom
// pane, closed at start). One design for both; the rules live in FeeTemplateMaintenance and
// FeeTree.
class TfrmWHB : public QDialog {
    Q_OBJECT
public:
    TfrmWHB(TDM& dm, FeeTemplateKind kind, const QString& libraryFile, QWidget* parent = nullptr);
    ~TfrmWHB() override;

    FeeTemplateMaintenance& maintenance() { return m_; }

    // Commands.
    void selectTemplate(const QString& name);
    void insertRow();
    void insertChildRow();
    void deleteRow();
    void importTemplate();
    void exportTemplate();
    void copyTemplate();
    void deleteTemplate();
    void setRatePaneOpen(bool open);

    // Asks for the name of a copy (the input box; tests replace it).
    std::function<std::optional<QString>(const QString& caption, const QString& label,
                                         const QString& initial)>
        askName;

    QComboBox* cbModel;
    QListWidget* lbTemplates;
    QLabel* lbCurrent;
    FeeTreeGrid* tree;
    QToolBar* toolBar;
    QWidget* ratePane;
    QLabel* lbUpper;
    QLabel* lbLower;
    QTableWidget* gridUpper;
    QTableWidget* gridLower;
    QAction* action(const QString& name) const;

public Q_SLOTS:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTemplates(const QString& select);
    void reload(qint64 current = 0);
    void updateCommands();
    void updateRates();
    void loadRateGrid(QTableWidget* grid, QLabel* title, const RateGrid& rates);
    void rateEdited(QTableWidget* grid, int row, int column);
    void finishEdits();

    TDM& dm_;
    FeeTemplateMaintenance m_;
    RateGrid upper_, lower_;
    bool loadingRates_ = false;
    bool closed_ = false;
};

} // namespace quarno::ui
