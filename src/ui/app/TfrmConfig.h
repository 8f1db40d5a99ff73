#pragma once

#include "Settings.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QStackedWidget;
class QTableWidget;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

// "参数设置": the defaults of "config.ini", and with a project open the
// table settings of its current single work (GCCS), which also become the
// new defaults.
class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    enum Page { General, Table1, Table2, Table3, Table4, Table5, Printing };

    // `project` and `workId` when a project window is active; `page` the
    // page to open on.
    TfrmConfig(TDM& dm, Database* project = nullptr, int workId = 0, int page = General,
               QWidget* parent = nullptr);

    std::function<void(const QString& topic)> showHelp;

    int currentPage() const;
    void setCurrentPage(int page);
    QListWidget* pageList() const { return pages_; }
    // The editor of a key (QCheckBox, QComboBox, QSpinBox or QLineEdit).
    QWidget* editor(const QString& key) const { return editors_.value(key); }
    QTableWidget* discountGrid(int lx) const { return lx == 1 ? grYHJS1_ : grYHJS2_; }
    QTableWidget* reportGrid() const { return grBGBH_; }
    QLabel* reviewedLabel() const { return lbSSBM_; }

    // The values the dialog shows.
    Settings values() const;
    // "确 定": writes config.ini, the grids and the work's GCCS rows.
    bool btOKClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildGeneral();
    QWidget* buildTable1();
    QWidget* buildChecks(const QStringList& keys, const QStringList& captions);
    QWidget* buildTable3();
    QWidget* buildTable4();
    QWidget* buildPrinting();
    void showValues(const Settings& s);
    void departmentChanged();
    void fillGrids();
    void postGrids();

    TDM& dm_;
    Database* project_;
    int workId_;
    Settings loaded_;
    QListWidget* pages_;
    QStackedWidget* stack_;
    QMap<QString, QWidget*> editors_;
    QLabel* lbSSBM_ = nullptr;
    QTableWidget* grYHJS1_ = nullptr;
    QTableWidget* grYHJS2_ = nullptr;
    QTableWidget* grBGBH_ = nullptr;
};

} // namespace quarno::ui
