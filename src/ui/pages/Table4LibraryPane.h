#pragma once

#include "MaterialLibrary.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarno {
class TDM;
class UserPrompt;
} // namespace quarno

namespace quarno::ui {

class LibraryItemModel;

// The pane beside the Table 4 lists from which equipment and materials are picked out of an
// equipment and material library: the library box, the classification tree (groups, categories,
// sources), the library grid and the word search. The page applies a chosen item to its line.
class Table4LibraryPane : public QWidget {
    Q_OBJECT
public:
    Table4LibraryPane(TDM& dm, UserPrompt& prompt, QWidget* parent = nullptr);
    ~Table4LibraryPane() override;

    void setKindWord(const QString& kindWord); // "材料" / "设备": the tab caption "挑选" + kind word
    QString caption() const { return QStringLiteral("挑选") + kindWord_; }
    void setLibraries(const QStringList& names, const QString& current);
    QString currentLibrary() const;
    int priceDigits() const; // XSW.WS of the open library

    // Code filter for a code typed into a line: lists the rows of the current list whose DH
    // starts with the code and returns their count; with exactly one row it is also returned in
    // *single.
    int filterByCode(const QString& code, std::optional<quarno::LibraryItem>* single = nullptr);
    void clearFilter();
    bool codeFiltered() const { return filtered_; }
    // The row after the current one gets the focus (the quick entry returns here).
    void focusNextRow();

    // "回收到当前材料库"/"回收到当前设备库": adds the lines (name and unit required; lines already in
    // the library skipped; duplicates among them added once) to the current library, deciphering
    // its stored file afresh and writing it back; asks the confirmation when there are two lines
    // or more; returns how many were added.
    int addBack(const QList<quarno::LibraryItem>& lines, const QString& kindWord);

    // The rows shown.
    QList<quarno::LibraryItem> shownItems() const;
    QComboBox* libraryBox() const { return cbCLK_; }
    QTreeWidget* tree() const { return tlCLFL_; }
    QTableView* grid() const { return ehCLK_; }
    QLineEdit* searchBox() const { return beSXCL_; }
    QLabel* searchLabel() const { return lbSXCL_; } // "筛选" + kind word
    // Runs the search of the box (its button, or Enter in it).
    void search();
    // The whole library, search box cleared.
    void showAll();

signals:
    void itemChosen(const quarno::LibraryItem& item); // double-click on a library row
    // A digit, "." or "-" typed on a library row: the row is picked and the character starts its
    // quantity.
    void quickEntry(const quarno::LibraryItem& item, const QString& typed);
    void libraryChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openLibrary(const QString& name);
    void closeLibrary();
    void rebuildTree();
    void treeNodeChosen(QTreeWidgetItem* node);
    void showRows(const QList<quarno::LibraryItem>& rows);
    void chooseRow(int row);
    QString storedFile(const QString& name) const;

    TDM& dm_;
    UserPrompt& prompt_;
    QString kindWord_ = QStringLiteral("材料");
    std::unique_ptr<quarno::MaterialLibraryCopy> library_;
    QList<quarno::LibraryItem> all_;    // every row of the open library, in position order
    QList<quarno::LibraryItem> listed_; // the list before a code filter
    bool filtered_ = false;

    QComboBox* cbCLK_ = nullptr;
    QTreeWidget* tlCLFL_ = nullptr;
    QTableView* ehCLK_ = nullptr;
    LibraryItemModel* model_ = nullptr;
    QLineEdit* beSXCL_ = nullptr;
    QLabel* lbSXCL_ = nullptr;
};

} // namespace quarno::ui

// Carried by itemChosen (queued connections, signal spies).
Q_DECLARE_METATYPE(quarno::LibraryItem)
