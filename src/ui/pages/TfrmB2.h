#pragma once

#include <QHash>
#include <QWidget>

class QAction;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QToolBar;

namespace quarno {
class CalcDriver;
class ProjectSession;
class TDM;
struct WorkContext;
} // namespace quarno

namespace quarno::ui {

class FeeTreeGrid;

// "表二": the rows of B2 of the current work as a tree, their names and formulas, the fee
// template and the five parameter fields that rewrite formulas. Every rule is an engine call.
class TfrmB2 : public QWidget {
    Q_OBJECT
public:
    TfrmB2(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent = nullptr);

    // Reads the current work's rows and fields and shows them.
    void enterPage();
    // Finishes a pending cell or field edit.
    void leavePage();

    // Commands.
    void insertRow();
    void deleteRow();
    void importTemplate();
    void exportTemplate();
    void refreshTotals();
    void showVariables();

    FeeTreeGrid* grid() const { return dtB2_; }
    QLabel* templateLabel() const { return lbQFMB_; }
    QCheckBox* allShowBox() const { return ckAllShow_; }
    QDoubleSpinBox* field(const QString& parameter) const { return fields_.value(parameter); }
    QAction* action(const QString& name) const;
    QToolBar* toolBar() const { return toolBar_; }

private:
    WorkContext& ctx();
    void reload();
    void applyLooks();
    void cellEdited(qint64 id, const QString& key, const QString& text);
    void fieldLeft(const QString& parameter);

    TDM& dm_;
    ProjectSession& session_;
    CalcDriver& driver_;
    QString ssbm_;
    QToolBar* toolBar_;
    QCheckBox* ckAllShow_;
    QLabel* lbQFMB_;
    FeeTreeGrid* dtB2_;
    QHash<QString, QDoubleSpinBox*> fields_;
    bool loading_ = false;
};

} // namespace quarno::ui
