/*
 * A read-only dialog that lists one project's variables by category. The tab bar picks the
 * category. fill queries GCBL for that gcid and the tab's blType values, then shows each name with
 * its value to two decimals. Changing the tab, or calling setCurrentTab, refills the grid.
 * Double-clicking a row accepts the dialog, and selectedName then gives that row's name.
 */
#include "TfrmCKBL.h"

#include "Database.h"
#include "FeeTreeGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmCKBL::TfrmCKBL(Database& db, qint64 gcid, QWidget* parent) : QDialog(parent), db_(db), gcid_(gcid) {
    setObjectName(QStringLiteral("frmCKBL"));
    setWindowTitle(QStringLiteral("查看变量"));
    resize(460, 520);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabBar(this);
    tabs_->setObjectName(QStringLiteral("tcBL"));
    for (const char* caption : {"表一类变量", "表二类变量", "表五类变量", "其他类变量"})
        tabs_->addTab(QString::fromUtf8(caption));
    layout->addWidget(tabs_);
    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("ehBL"));
    grid_->setColumnCount(2);
    grid_->setHorizontalHeaderLabels({QStringLiteral("变量名"), QStringLiteral("变量值")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid_->verticalHeader()->setVisible(false);
    layout->addWidget(grid_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    close->setObjectName(QStringLiteral("btClose"));
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting on double-click lets the caller read the chosen row through selectedName once exec
    // returns.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { accept(); });
    connect(tabs_, &QTabBar::currentChanged, this, [this](int) { fill(); });
    fill();
}

void TfrmCKBL::setTabShown(Tab tab, bool shown) {
    tabs_->setTabVisible(tab, shown);
}

void TfrmCKBL::setCurrentTab(Tab tab) {
    tabs_->setCurrentIndex(tab);
    // QTabBar emits currentChanged only when the index actually changes, so fill is called here
    // too. This also refreshes the grid when the same tab is set again.
    fill();
}

TfrmCKBL::Tab TfrmCKBL::currentTab() const {
    return static_cast<Tab>(tabs_->currentIndex());
}

QString TfrmCKBL::selectedName() const {
    const int row = grid_->currentRow();
    return row >= 0 && grid_->item(row, 0) ? grid_->item(row, 0)->text() : QString();
}

void TfrmCKBL::fill() {
    // Maps each tab to its blTypes: tab 0 to {1}, tab 1 to {2}, tab 2 to {5}, tab 3 to {3, 4}. For
    // a single type, first() and last() are equal, so the query becomes IN (1, 1). qBound turns
    // index -1, when no tab is current, into 0.
    static const QList<int> types[] = {{1}, {2}, {5}, {3, 4}};
    const QList<int>& wanted = types[qBound(0, tabs_->currentIndex(), 3)];
    const QueryResult r = db_.query(
        QStringLiteral(
            "SELECT blName, blValue FROM GCBL WHERE GCID=?1 AND blType IN (?2, ?3) ORDER BY blType, ID"),
        {gcid_, wanted.first(), wanted.last()});
    // Resetting to zero rows first drops all old items before the new row count is set.
    grid_->setRowCount(0);
    grid_->setRowCount(static_cast<int>(r.size()));
    for (int i = 0; i < static_cast<int>(r.size()); ++i) {
        grid_->setItem(i, 0, new QTableWidgetItem(r.rows[i][0].toString()));
        auto* value = new QTableWidgetItem(QString::number(r.rows[i][1].toDouble(), 'f', 2));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(i, 1, value);
    }
    // Selecting the first row makes selectedName return a name without any click, unless the list
    // is empty.
    if (grid_->rowCount() > 0)
        grid_->setCurrentCell(0, 0);
}

} // namespace quarno::ui
