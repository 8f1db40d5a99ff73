#pragma once

#include "Table1Lines.h"

#include <QWidget>
#include <functional>

class QAction;
class QStandardItemModel;
class QTableView;
class QToolBar;

class QChartView;
class QPieSeries;

namespace quarno {
class CalcDriver;
class ProjectSession;
class TDM;
} // namespace quarno

namespace quarno::ui {

// The fee dialog (TfrmTJFY) and the variable viewer (TfrmCKBL) belong to the Table 2 page's
// area; the editor hands them to the page. Without them their commands stay disabled.
struct Table1Dialogs {
    // "添加一项费用" (`positionFixed` false) and "编辑自增费用" (true, `placement` given): fills
    // `fee` and `placement`; false when the user cancelled.
    std::function<bool(QWidget* parent, WorkContext& ctx, table1::FeeLine& fee, table1::Placement& placement,
                       bool positionFixed)>
        feeDialog;
    // "查看变量".
    std::function<void(QWidget* parent, WorkContext& ctx)> variableViewer;
};

// The Table 1 page ("表一", 工程总表) of the open single work: the rows of B1 in the current
// variant, the user's fee lines, the project discount and the construction-fee lines, and beside
// the grid a chart of where the work's money goes.
class TfrmB1 : public QWidget {
    Q_OBJECT
public:
    // Grid columns.
    enum Column { XH, BH, GCMC, JZGCF, AZSB, BAZSB, GCFY, QTFY, YBF, JSQLX, HJ, WBHJ, ColumnCount };

    TfrmB1(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent = nullptr);

    // Reads the current work's rows and shows them.
    void enterPage();
    // Finishes a pending edit of the grid.
    void leavePage();
    void setDialogs(Table1Dialogs dialogs);

    // Commands.
    void insertLine();
    void deleteLine();
    void toggleDiscount();
    void toggleConstructionFee();
    void addFee();
    void editFee();
    void viewVariables();
    // "刷新总价值".
    void refreshTotal();

    QTableView* grid() const { return grid_; }
    QStandardItemModel* model() const { return model_; }
    QAction* action(const QString& caption) const;
    QPieSeries* chartSeries() const { return series_; }
    // The B1 ID of the current row (0 when none).
    qint64 currentLine() const;
    void selectLine(qint64 id);

private:
    void reload(qint64 keepId);
    void updateCommands();
    void updateChart();
    void cellEdited(int row, int column);
    WorkContext& ctx();

    TDM& dm_;
    ProjectSession& session_;
    CalcDriver& driver_;
    Table1Dialogs dialogs_;
    QList<table1::Line> lines_;
    bool loading_ = false;

    QToolBar* toolbar_;
    QTableView* grid_;
    QStandardItemModel* model_;
    QChartView* chart_;
    QPieSeries* series_;
};

} // namespace quarno::ui
