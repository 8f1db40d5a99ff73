#pragma once

#include "MaterialLibrary.h"
#include "Table4Calc.h"
#include "Table4Lines.h"

#include <QHash>
#include <QList>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QToolBar;

namespace quarno {
class CalcDriver;
class ProjectSession;
class TDM;
struct WorkContext;
} // namespace quarno

namespace quarno::ui {

class Table4AdjustmentPane;
class Table4LibraryPane;

// "表四": one instance serves 表四甲 (domestic) or 表四乙 (imported) with its three lists
// (materials, installed and non-installed equipment) on the tabs of pcB4, the library pane beside
// them and the adjustment pane below it. Every rule is a call of the Table 4 line engine; leaving
// a list or the page computes the list left.
class TfrmB4 : public QWidget {
    Q_OBJECT
public:
    TfrmB4(TDM& dm, ProjectSession& session, CalcDriver& driver, QWidget* parent = nullptr);

    // Set by the editor before the page is entered.
    void setDomestic(bool domestic);
    bool domestic() const { return domestic_; }
    void setTable4Options(const Table4Options& options) { options_ = options; }
    // The library names of the editor's library box and the one selected.
    void setLibraries(const QStringList& names, const QString& current);

    // LoadSettings on the first call; later calls (the settings changed) re-read the settings and
    // reopen the shown list in edit view.
    void enterPage();
    // Finishes the shown list as a tab change does.
    void leavePage();

    // Commands on the shown list.
    void insertLine();
    void insertSameItem();
    void deleteLines();
    void bulkDeleteOrClear(int tag);
    void replaceLine();
    void setCategory(int lb);
    void setSource(int ly);
    void emptySourceToOwnerSupplied();
    void analyseFromTable3A();
    void addBackToLibrary();
    void selectAll();
    void moveUp();
    void moveDown();
    void toggleResults();
    void toggleAdjustments();
    // A library row (or a replace choice) into the current line; a new line at the end when
    // `newLine`.
    // Returns the line written, 0 when the pick was refused.
    qint64 applyItem(const table4::ItemSource& item, bool newLine);
    // A code typed into the code cell: the library pane lists the rows whose code starts with it.
    void codeTyped(const QString& code);
    // Digits typed on a library row: the row is picked and `typed` starts its quantity.
    void quickEntry(const LibraryItem& item, const QString& typed);
    // The exchange-rate box was left or confirmed, or a currency chosen.
    void rateEntered();
    void currencyChosen(int index);

    int currentTable() const { return current_; }
    int baseOf(int table) const { return table4::baseCode(domestic_, table); }
    bool resultsShown(int table) const { return results_.value(table); }
    QTabWidget* tabs() const { return pcB4_; }
    QTableWidget* grid(int table) const { return grids_.value(table); }
    QAction* action(int table, const QString& text) const;
    QComboBox* currencyBox() const { return cbWBBZ_; }
    QLineEdit* rateBox() const { return edWBHL_; }
    QCheckBox* splitSupplyBox() const { return ckJGYG_; }
    QCheckBox* ownerInTable2Box() const { return ckJQJGC_; }
    QTabBar* sourceTabs() const { return tcCLLX_; }
    QWidget* libraryArea() const { return libraryArea_; }
    Table4LibraryPane* libraryPane() const { return libraryPane_; }
    Table4AdjustmentPane* adjustmentPane() const { return adjustmentPane_; }
    QWidget* adjustmentArea() const { return adjustmentArea_; }
    // The line ID of a grid row (0 for none).
    qint64 lineId(int table, int row) const;
    int rowOfLine(int table, qint64 id) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WorkContext& ctx();
    // Enter moves along the line and on to the next one; past the last line a blank line is
    // appended unless the last line is still blank.
    void moveAlong(int table, bool down);
    void buildTab(int table);
    void buildLibraryArea();
    void loadSettings();
    void openTable(int table, qint64 keepId = 0);
    void leaveTable(int table);
    void fillGrid(int table, const QueryResult& rows, bool results);
    void applyColumnLooks(int table);
    void paintRow(int table, int row, bool results);
    void tabChanged(int index);
    void cellEdited(int row, int column);
    // An accepted code: one library row with that code is taken into the line; several stay
    // listed in the pane for a choice; none leave the line as typed.
    void pickByCode(qint64 id, const QString& code);
    void libraryItemChosen(const LibraryItem& item);
    void updateCommandState();
    void updateSourceTabs();
    QList<qint64> selectedIds() const;
    qint64 currentId() const;
    QString columnKey(int column) const;
    int columnOf(const QString& key) const;
    double rate() const { return savedRate_; }
    void syncPanes();
    static table4::ItemSource itemSource(const LibraryItem& item);
    QList<LibraryItem> selectedLibraryItems();

    TDM& dm_;
    ProjectSession& session_;
    CalcDriver& driver_;
    Table4Options options_;
    table4::PageSettings settings_;
    QString ssbm_;
    QStringList libraries_;
    QString library_;
    QList<table4::Currency> currencies_;
    bool domestic_ = true;
    bool loading_ = false;
    bool loaded_ = false;
    bool filling_ = false;
    int current_ = 0;
    double savedRate_ = 0;
    QHash<int, bool> results_;
    QList<int> sourceTags_;
    // Set by a quick entry from the library grid: Enter in the list returns there.
    bool quickEntry_ = false;
    // The line whose typed code matched several library rows listed in the pane.
    qint64 codeLine_ = 0;

    QTabWidget* pcB4_;
    QHash<int, QTableWidget*> grids_;
    QHash<int, QList<QToolBar*>> toolbars_;
    QHash<int, QHash<QString, QAction*>> actions_;
    QHash<int, QCheckBox*> allShow_;
    QWidget* ratePanel_ = nullptr;
    QComboBox* cbWBBZ_ = nullptr;
    QLineEdit* edWBHL_ = nullptr;
    QCheckBox* ckJGYG_ = nullptr;
    QCheckBox* ckJQJGC_ = nullptr;
    QTabBar* tcCLLX_ = nullptr;
    QSplitter* side_ = nullptr;
    QWidget* libraryArea_ = nullptr;
    QWidget* adjustmentArea_ = nullptr;
    Table4LibraryPane* libraryPane_ = nullptr;
    Table4AdjustmentPane* adjustmentPane_ = nullptr;
};

} // namespace quarno::ui
