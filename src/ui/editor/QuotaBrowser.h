#pragma once

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabWidget;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QCheckBox;

namespace quarno {
class Database;
struct QueryResult;
} // namespace quarno

namespace quarno::ui {

class QuotaList;

// The pane below the Table 3A grid (pcB3FS): "挑选子目" with the chapter tree, the quota list,
// the number and word searches and the notes of the current item; "册章说明" with the notes of
// volumes and chapters. All reads go to the library tables linked into the project.
class QuotaBrowser : public QWidget {
    Q_OBJECT
public:
    explicit QuotaBrowser(QWidget* parent = nullptr);

    // Opens the chapter tree (collapsed) on `chapter`; null closes everything.
    void setDatabase(Database* db, const QString& chapter = QString());
    bool isOpenOn(const Database* db) const { return db && db_ == db; }
    // The chapter node the tree is on.
    QString currentChapter() const;
    // Loading another work: both boxes show their hints and the last list is forgotten.
    void resetSearch();

    void showChapter(const QString& code);
    void searchWords(const QString& text);
    void searchNumber(const QString& text);
    // Puts the list on a number (the whole library is listed when it is not in the list).
    void locate(const QString& bh);

    // A number typed into the grid narrows the list to the numbers holding it; a list that came
    // from a search is first replaced by the whole library.
    void filterNumber(const QString& typed);
    void dropFilter();
    bool isFiltered() const;
    // The chapter "册章说明" shows (auto-locate on that page).
    void showNotesOf(const QString& chapterCode);

    qint64 currentItemId() const;
    QString currentNumber() const;
    int listedCount() const; // the rows the list shows
    // The list came from a search or locate: the tree follows it.
    bool searchMode() const { return searchMode_; }
    void nextItem();
    void focusList();

    QLineEdit* numberBox() const { return edFindBH_; }
    QLineEdit* wordBox() const { return edFindXM_; }
    QTableView* list() const;
    QTreeWidget* chapterTree() const { return dtZJMC_; }
    QTabWidget* pages() const { return pcB3FS_; }
    QPlainTextEdit* notes() const { return notes_; }
    QCheckBox* autoLocateBox() const { return ckAutoGoto_; }
    QString chapterNoteText() const;

Q_SIGNALS:
    // Double-click, Enter, or a digit, "." or "-" typed in the list (then `typed` holds it).
    void picked(qint64 libraryItemId, const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showItems(const QueryResult& rows);
    void fillNotes();
    void followList();
    int rowOfNumber(const QString& bh) const;
    bool goToRow(int sourceRow, bool center);
    int currentRow() const;
    void selectChapterNode(const QString& code);
    void fillNotesTree();
    void chapterChosen(QTreeWidgetItem* item);

    Database* db_ = nullptr;
    QLineEdit* edFindBH_;
    QLineEdit* edFindXM_;
    QCheckBox* ckAutoGoto_;
    QTabWidget* pcB3FS_;
    QTreeWidget* dtZJMC_;
    QuotaList* ehBZDE_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    QPlainTextEdit* notes_;
    QTreeWidget* dtZJZS_;
    QPlainTextEdit* chapterNote_;
    QString chapter_;
    QList<QWidget*> searchBar_;
    bool searchMode_ = false;
    bool positioning_ = false;
};

} // namespace quarno::ui
