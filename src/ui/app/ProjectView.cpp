/*
 * Shows one project's name, stage and file caption above a read-only table of its single works,
 * which refresh fills from the session's database; with no database the table stays empty.
 */
#include "ProjectView.h"

#include "Database.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

ProjectView::ProjectView(TDM& dm, QWidget* parent) : ProjectWindow(parent), session_(dm, this) {
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont f = title_->font();
    // The title is bold and 1.4 times the default size, e.g. 9 pt becomes 12.6 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title_->setFont(f);
    details_ = new QLabel(this);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    works_ = new QTableWidget(0, 5, this);
    works_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("单项工程名称"),
                                       QStringLiteral("单项工程编号"), QStringLiteral("专业类别"),
                                       QStringLiteral("工程造价")});
    works_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    works_->verticalHeader()->hide();
    works_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    works_->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(title_);
    layout->addWidget(details_);
    layout->addWidget(works_, 1);
}

ProjectView::~ProjectView() = default;

void ProjectView::refresh() {
    title_->setText(session_.project.name);
    details_->setText(
        QStringLiteral("项目阶段：%1    文件：%2").arg(session_.project.stage, session_.caption));
    // Rows are cleared before the database check, so a session without a database shows an empty
    // table rather than stale rows.
    works_->setRowCount(0);
    Database* db = session_.db();
    if (!db)
        return;
    const QueryResult rows =
        db->query(QStringLiteral("select PX,XMMC,XMBH,ZYLB,GCZJ from JBXX where not XM order by PX"));
    works_->setRowCount(int(rows.rows.size()));
    for (int r = 0; r < int(rows.rows.size()); ++r) {
        const QVariantList& v = rows.rows[size_t(r)];
        for (int c = 0; c < 5; ++c) {
            QString text = v[c].toString();
            if (c == 4)
                text = v[c].toDouble() == 0 ? QString() : QString::number(v[c].toDouble(), 'f', 2);
            auto* item = new QTableWidgetItem(text);
            if (c == 4 || c == 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            works_->setItem(r, c, item);
        }
    }
}

help::Place ProjectView::helpPlace(int* subPage) const {
    if (subPage)
        *subPage = 0;
    return help::Place::BasicInformation;
}

} // namespace quarno::ui
