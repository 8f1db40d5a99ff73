#pragma once

#include "LibraryWorkingCopy.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

// "维护定额": the quota library of the configured edition on a working copy of its own (volumes
// and chapters, items, their resource lines and notes, self-made items), and on a second page the
// adjustment rules of the management database. Read-only until "允许修改" is ticked; the working
// copy is written back when the window closes, and a failed write keeps it.
class TfrmWHDE : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWHDE(TDM& dm, QWidget* parent = nullptr);
    ~TfrmWHDE() override;

    // Whether the library could be deciphered and opened.
    bool isConnected() const { return copy_.isOpen(); }
    Database* library() const { return copy_.database(); }
    const LibraryWorkingCopy& workingCopy() const { return copy_; }

    void setEditMode(bool on);
    bool editMode() const { return editMode_; }

    // Page "维护定额"
    void chooseChapter(QTreeWidgetItem* node);
    void searchNumber(); // 查找编号, Enter
    void searchWords();  // 查找子目, the button or Enter
    void showAllItems();
    bool goToItem(qint64 id);
    qint64 currentItemId() const;
    QString currentNumber() const;
    qint64 currentLineId() const;
    bool goToLine(qint64 id);

    void insertItem();
    void deleteItem();
    void showBorrowPanel();
    void confirmBorrow();
    void importSelfMade();
    void exportSelfMade();
    void tidySearchKeys();

    void insertLine();
    void deleteLine();
    void addLine(int cjlx);
    void replaceLine();

    // Page "维护定额调整"
    void showRules();
    qint64 currentRuleId() const;
    bool goToRule(qint64 id);
    void insertRule();
    void deleteRule();
    void ruleDoubleClicked(int row, int column);

    // Stores the pending note edits (as when the focus leaves a memo).
    void storePendingNotes();

    void done(int result) override;

    QPushButton* btClose;
    QLineEdit* edBH;
    QLineEdit* edZM;
    QPushButton* btZM;
    QCheckBox* cbEdit;
    QTabWidget* pcMain;
    QTreeWidget* dtZJMC;
    QTableWidget* ehWHDE;
    QTabWidget* pcDetail;
    QTreeWidget* dxZMCJ;
    QPlainTextEdit* mmZS;
    QPlainTextEdit* mmGZNR;
    QPlainTextEdit* mmZJSM;
    QTableWidget* ehDETZ;
    QFrame* pnBorrow;
    QLineEdit* edBorrow;
    QPushButton* btBorrowOK;
    QPushButton* btBorrowCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Listing { Chapter, Words, All };
    void open();
    void loadTree();
    void listItems(const QueryResult& rows);
    void reloadItems(std::optional<qint64> selectId, int fallbackRow);
    void currentItemChanged();
    void loadLines(std::optional<qint64> selectLine = std::nullopt);
    void loadNotes();
    void itemEdited(QTableWidgetItem* cell);
    void lineEdited(QTreeWidgetItem* item, int column);
    void ruleEdited(QTableWidgetItem* cell);
    void paintRule(int row);
    void itemMenu(const QPoint& pos);
    void lineMenu(const QPoint& pos);
    void ruleMenu(const QPoint& pos);
    void pageChanged(int index);
    void applyEditMode();
    bool writeBack();
    Database* management() const;

    TDM& dm_;
    LibraryWorkingCopy copy_;
    bool editMode_ = false;
    bool loading_ = false;
    bool closed_ = false;
    Listing listing_ = Listing::All;
    QString listArg_;
    QString chapterCode_; // the chapter whose note mmZJSM shows
    QString notesNumber_; // the number whose notes mmZS and mmGZNR show
    qint64 shownItem_ = -1;
};

} // namespace quarno::ui
