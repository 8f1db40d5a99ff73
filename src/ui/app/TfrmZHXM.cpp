/*
 * Shows the catalogue's outdated projects, as returned by outdatedProjects, in a read-only grid.
 * Two combo boxes pick an inclusive range of rows, and markRange shades that range whenever either
 * box changes. Converting the range passes those rows' paths to upgradeProjectFiles, calls
 * catalogueChanged and closes the dialog. The other two buttons upgrade hand-picked files or the
 * management database; afterwards fill rebuilds the list and the dialog stays open.
 */
#include "TfrmZHXM.h"

#include "Icons.h"
#include "ProjectSession.h"
#include "TDM.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmZHXM::TfrmZHXM(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("转换低版本项目"));
    setWindowIcon(appIcon(QStringLiteral("upgrade")));
    resize(640, 420);
    auto* hint = new QLabel(QStringLiteral("软件升级后不能正常操作项目时，需要执行此操作。"), this);
    hint->setStyleSheet(QStringLiteral("color:#2b6cb0"));
    grid_ = new QTableWidget(0, 3, this);
    grid_->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("编号"), QStringLiteral("项目名称")});
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    grid_->verticalHeader()->hide();
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    cbFirst_ = new QComboBox(this);
    cbLast_ = new QComboBox(this);
    auto* convert = new QPushButton(QStringLiteral("转 换"), this);
    auto* files = new QPushButton(QStringLiteral("选择文件转换"), this);
    auto* management = new QPushButton(QStringLiteral("管理库结构转换"), this);
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("起始序号"), this));
    range->addWidget(cbFirst_);
    range->addSpacing(12);
    range->addWidget(new QLabel(QStringLiteral("终止序号"), this));
    range->addWidget(cbLast_);
    range->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(management);
    buttons->addStretch(1);
    for (QPushButton* b : {convert, files, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(grid_, 1);
    layout->addLayout(range);
    layout->addLayout(buttons);
    // These are connected before fill runs, so the clear and addItem calls in fill already fire
    // markRange while rows are still being filled; markRange skips the empty cells.
    connect(cbFirst_, &QComboBox::currentIndexChanged, this, &TfrmZHXM::markRange);
    connect(cbLast_, &QComboBox::currentIndexChanged, this, &TfrmZHXM::markRange);
    connect(convert, &QPushButton::clicked, this, &TfrmZHXM::btConvertClick);
    connect(files, &QPushButton::clicked, this, &TfrmZHXM::btFilesClick);
    connect(management, &QPushButton::clicked, this, &TfrmZHXM::btManagementClick);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    fill();
}

// Rebuilds the grid and both boxes from the same list in the same order, so a combo index is also
// a row index and an index into projects_. Row r shows number r+1. The first addItem makes index 0
// current in each box, so 3 projects give "1" to "3", with first at 0 and last at 2. An empty list
// leaves both indexes at -1.
void TfrmZHXM::fill() {
    projects_ = outdatedProjects(dm_);
    grid_->setRowCount(int(projects_.size()));
    cbFirst_->clear();
    cbLast_->clear();
    for (int r = 0; r < projects_.size(); ++r) {
        auto* n = new QTableWidgetItem(QString::number(r + 1));
        n->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid_->setItem(r, 0, n);
        grid_->setItem(r, 1, new QTableWidgetItem(projects_[r].number));
        grid_->setItem(r, 2, new QTableWidgetItem(projects_[r].name));
        cbFirst_->addItem(QString::number(r + 1));
        cbLast_->addItem(QString::number(r + 1));
    }
    // The default range covers every row.
    if (!projects_.isEmpty())
        cbLast_->setCurrentIndex(int(projects_.size()) - 1);
    // Called directly because with one project the last box's index is already 0, and no change
    // signal fires.
    markRange();
}

// Row r is shaded when first <= r <= last. An inverted range (last < first) or empty boxes (-1)
// shade nothing.
void TfrmZHXM::markRange() {
    const int first = cbFirst_->currentIndex();
    const int last = cbLast_->currentIndex();
    for (int r = 0; r < grid_->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            if (QTableWidgetItem* item = grid_->item(r, c))
                item->setBackground(r >= first && r <= last ? QBrush(QColor(0xcf, 0xe3, 0xf8)) : QBrush());
}

// Picking 2 and 4 gives indexes 1 and 3, so projects_[1] through projects_[3] are converted.
void TfrmZHXM::btConvertClick() {
    const int first = cbFirst_->currentIndex();
    const int last = cbLast_->currentIndex();
    if (first < 0 || last < first)
        return;
    QStringList paths;
    for (int r = first; r <= last; ++r)
        paths << projects_[r].path;
    upgradeProjectFiles(dm_, paths);
    // The dialog closes without reading any result from the upgrade.
    if (catalogueChanged)
        catalogueChanged();
    accept();
}

// Cancelling the file dialog returns an empty list and does nothing. Unlike the range convert,
// this path does not call catalogueChanged and does not close the dialog.
void TfrmZHXM::btFilesClick() {
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("选择需要转换项目"),
                                                            ProjectSession::currentProjectFolder(dm_),
                                                            QStringLiteral("恒屿广电项目文件(*.gdxm)"));
    if (files.isEmpty())
        return;
    upgradeProjectFiles(dm_, files);
    fill();
}

// The catalogue is told to reload only when the database conversion reports success, but the grid
// is refilled either way.
void TfrmZHXM::btManagementClick() {
    if (convertManagementDatabase(dm_) && catalogueChanged)
        catalogueChanged();
    fill();
}

} // namespace quarno::ui
