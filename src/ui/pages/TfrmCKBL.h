#pragma once

#include <QDialog>

class QTabBar;
class QTableWidget;

namespace quarno {
class Database;
}

namespace quarno::ui {

// "查看变量": the work's budget variables (GCBL) by type on four tabs; a double-click closes it
// with OK and the caller reads `selectedName()`.
class TfrmCKBL : public QDialog {
    Q_OBJECT
public:
    enum Tab { Table1Tab = 0, Table2Tab = 1, Table5Tab = 2, OtherTab = 3 };

    TfrmCKBL(Database& db, qint64 gcid, QWidget* parent = nullptr);

    void setTabShown(Tab tab, bool shown);
    void setCurrentTab(Tab tab);
    Tab currentTab() const;
    QString selectedName() const;
    QTableWidget* grid() const { return grid_; }
    QTabBar* tabs() const { return tabs_; }

private:
    void fill();

    Database& db_;
    qint64 gcid_;
    QTabBar* tabs_;
    QTableWidget* grid_;
};

} // namespace quarno::ui
