#pragma once

#include "ResourceCatalogue.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTableWidget;
class QToolBar;

namespace quarno {
class TDM;
struct LibraryItem;
} // namespace quarno

namespace quarno::ui {

// "维护材机库": the quota library's catalogue of materials, machines and instruments in one grid
// filtered by three tabs. Read-only until "允许修改"; every stored change of an entry reaches
// the resource lines with its kind and code (ResourceCatalogue).
class TfrmWHCJ : public QDialog {
    Q_OBJECT
public:
    TfrmWHCJ(TDM& dm, const QString& libraryFile, QWidget* parent = nullptr);
    ~TfrmWHCJ() override;

    ResourceCatalogue& catalogue() { return catalogue_; }
    // CJLX of the tab shown: 13, 23, 33.
    int currentKind() const;
    void setEditMode(bool on);
    bool editMode() const;

    // Commands.
    void search();
    void showAll();
    void findCode();
    void replaceCurrent();
    void rebuildSearchKeys();
    void setSelectedToCurrent();

    // The grid's columns (keys of CJB) and the row's entry ID.
    QString keyOf(int column) const;
    int columnOf(const QString& key) const;
    qint64 idOf(int row) const;

    // The replacement dialog (tests replace it): kind word, MC, GG → the chosen library row.
    std::function<std::optional<LibraryItem>(const QString& kindWord, const QString& mc, const QString& gg)>
        chooseReplacement;

    QToolBar* toolBar;
    QLineEdit* edCode;
    QLineEdit* edName;
    QPushButton* btSearch;
    QCheckBox* ckEdit;
    QTabBar* tabs;
    QTableWidget* ehWHCJ;

public Q_SLOTS:
    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();
    void cellChanged(int row, int column);
    void contextMenu(const QPoint& pos);
    void finishEditing();

    TDM& dm_;
    ResourceCatalogue catalogue_;
    bool loading_ = false;
    bool closed_ = false;
};

} // namespace quarno::ui
