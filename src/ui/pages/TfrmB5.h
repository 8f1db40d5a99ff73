#pragma once

#include "MaterialLibrary.h"
#include "Table4Calc.h"

#include <QHash>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace quarno {
class CalcDriver;
class ProjectSession;
class TDM;
struct WorkContext;
} // namespace quarno

namespace quarno::ui {

class FeeTreeGrid;
class Table4LibraryPane;

// "表五": 表五甲 (the other construction costs as a tree, with the survey inputs beside it),
// 表五乙 (imported works, shown with b4YJQC) and 表五丙 (small building works, shown with
// b5XXJZF). Every rule is an engine call.
class TfrmB5 : public QWidget {
    Q_OBJECT
public:
    enum Tab { TabOrdinary = 0, TabImported = 1, TabSmallWorks = 2 };

    TfrmB5(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent = nullptr);

    // The options the imported Table 4 lists are computed with when 表五乙 changes the rate.
    void setTable4Options(const Table4Options& options) { options_ = options; }

    void enterPage();
    // Finishes pending edits; leaving from 表五丙 finishes that tab as a tab change does.
    void leavePage();

    // 表五甲 / 表五乙 commands on the tab shown.
    void insertRow();
    void insertChild();
    void deleteRow();
    void importTemplate();
    void exportTemplate();
    void refreshAmounts();
    void showVariables();
    // 表五丙.
    void insertSmallWorksLine();
    void deleteSmallWorksLines();
    void setSmallWorksType(int ly);
    void toggleResults();
    bool resultsShown() const { return resultsShown_; }
    // A library row into a new line at the end, under the Table 4 line rules; 0 when refused.
    qint64 pickSmallWorksItem(const LibraryItem& item);

    QTabWidget* tabs() const { return tcB5_; }
    FeeTreeGrid* grid() const { return dtB5_; }
    QTableWidget* importedGrid() const { return ehB5B_; }
    QTreeWidget* smallWorksGrid() const { return dtB5C_; }
    // The library pane beside 表五丙, opened on "小型建筑工程费" when the tab is first shown.
    Table4LibraryPane* smallWorksLibrary() const { return smallLibrary_; }
    QWidget* surveyPane() const { return surveyPane_; }
    QComboBox* stageBox() const { return cbCKJD_; }
    QDoubleSpinBox* surveyField(const QString& parameter) const { return surveyFields_.value(parameter); }
    QLabel* templateLabel() const { return lbQTFMB_; }
    QLineEdit* currencyBox() const { return edWBBZ_; }
    QLineEdit* rateBox() const { return neWBHL_; }
    QAction* action(Tab tab, const QString& text) const;

private:
    WorkContext& ctx();
    void buildOrdinaryTab();
    void buildImportedTab();
    void buildSmallWorksTab();
    void buildSurveyPane();
    void tabChanged(int index);
    void leaveTab(int index);
    void reloadOrdinary();
    void reloadImported();
    void reloadSmallWorks();
    void applyLooks();
    void ordinaryEdited(qint64 id, const QString& key, const QString& text);
    void importedEdited(int row, int column);
    void smallWorksEdited(qint64 id, const QString& column, const QString& text);
    void surveyLeft(const QString& parameter);
    // 表五乙's rate, applied as the imported Table 4 page applies it.
    void rateEntered();
    QList<qint64> selectedSmallWorks() const;

    TDM& dm_;
    ProjectSession& session_;
    CalcDriver& driver_;
    QString ssbm_;
    bool surveyOpen_ = false;
    bool loading_ = false;
    bool resultsShown_ = false;
    int tab_ = TabOrdinary;
    Table4Options options_;
    double savedRate_ = 0; // b4WBHL as last applied

    QTabWidget* tcB5_;
    QToolBar* tbB5A_ = nullptr;
    QToolBar* tbB5B_ = nullptr;
    QToolBar* tbB5C_ = nullptr;
    QCheckBox* ckAllShow_ = nullptr;
    QLabel* lbQTFMB_ = nullptr;
    FeeTreeGrid* dtB5_ = nullptr;
    QWidget* surveyPane_ = nullptr;
    QComboBox* cbCKJD_ = nullptr;
    QWidget* surveyBox_ = nullptr;
    QHash<QString, QDoubleSpinBox*> surveyFields_;
    QPlainTextEdit* meSM_ = nullptr;
    QTableWidget* ehB5B_ = nullptr;
    QLineEdit* edWBBZ_ = nullptr;
    QLineEdit* neWBHL_ = nullptr;
    QTreeWidget* dtB5C_ = nullptr;
    Table4LibraryPane* smallLibrary_ = nullptr;
    QAction* acResults_ = nullptr;
    QAction* acExpand_ = nullptr;
    QAction* acCollapse_ = nullptr;
};

} // namespace quarno::ui
