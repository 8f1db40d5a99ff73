/*
 * Edits the program settings and, with a project open, the parameters of its current single work,
 * in a dialog whose list on the left selects stacked pages. Each build function registers its
 * editors in editors_ under a setting key, so showValues and values move a Settings object into
 * and out of the widgets by widget type. The constructor loads config.ini into loaded_, overlays
 * the work's parameters for display, and fills the discount and report grids from the acSys
 * database. OK saves the settings to config.ini, writes the grids back to that database and, with
 * a project, stores the work parameters.
 */
#include "TfrmConfig.h"

#include "Database.h"
#include "HelpTopics.h"
#include "Icons.h"
#include "ReportTemplate.h"
#include "ReportTemplateEditor.h"
#include "TDM.h"
#include "TextUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Only this department shows the reviewed-department row and enables the audit module checkbox.
const QString kAudit = QStringLiteral("审计部");

// The column count comes from the headers; rows are added later by fillGrids.
QTableWidget* makeGrid(const QStringList& headers, QWidget* parent) {
    auto* grid = new QTableWidget(0, int(headers.size()), parent);
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setAlternatingRowColors(true);
    return grid;
}

QTableWidgetItem* checkItem(bool on) {
    auto* item = new QTableWidgetItem;
    // Without ItemIsEditable only the check box can change, not the cell text.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}

QTableWidgetItem* fixedItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}
} // namespace

TfrmConfig::TfrmConfig(TDM& dm, Database* project, int workId, int page, QWidget* parent)
    : QDialog(parent), dm_(dm), project_(project), workId_(workId) {
    setWindowTitle(QStringLiteral("参数设置"));
    setWindowIcon(appIcon(QStringLiteral("settings")));
    resize(760, 520);

    pages_ = new QListWidget(this);
    pages_->setFixedWidth(150);
    pages_->setIconSize(QSize(18, 18));
    pages_->setSpacing(2);
    stack_ = new QStackedWidget(this);
    // captions and widgets are paired by index, so both lists must keep the same order and length
    // as the page numbers used elsewhere.
    const QStringList captions = {QStringLiteral("综合设置"), QStringLiteral("表一设置"),
                                  QStringLiteral("表二设置"), QStringLiteral("表三设置"),
                                  QStringLiteral("表四设置"), QStringLiteral("表五设置"),
                                  QStringLiteral("预览打印")};
    QList<QWidget*> widgets = {
        buildGeneral(),
        buildTable1(),
        buildChecks({QStringLiteral("b2KCGDL")}, {QStringLiteral("计算表二税金时扣除光缆、电缆费用")}),
        buildTable3(),
        buildTable4(),
        buildChecks({QStringLiteral("b5XXJZF")}, {QStringLiteral("计取小型建筑工程费")}),
        buildPrinting(),
    };
    for (int i = 0; i < captions.size(); ++i) {
        pages_->addItem(new QListWidgetItem(
            appIcon(i == 0 ? QStringLiteral("settings") : QStringLiteral("notes")), captions[i]));
        stack_->addWidget(widgets[i]);
    }
    connect(pages_, &QListWidget::currentRowChanged, stack_, &QStackedWidget::setCurrentIndex);

    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("按 F1 查看本页帮助"), this));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* body = new QHBoxLayout;
    body->addWidget(pages_);
    body->addWidget(stack_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] {
        // The dialog closes only when btOKClick succeeds; a failed save leaves it open.
        if (btOKClick())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Defaults from config.ini; with a project the table settings of its
    // current single work override them.
    loaded_ = Settings::load(dm_.paths().configFile());
    // shown takes the work's overrides, while loaded_ keeps the config values that values() starts
    // from.
    Settings shown = loaded_;
    if (project_) {
        readWorkParameters(*project_, workId_, shown);
        const QString category =
            project_->scalar(QStringLiteral("select ZYLB from JBXX where ID=?1"), {workId_}).toString();
        const int kind = GetSB_XL_GD(category);
        // b3XGRTZ can only be changed when GetSB_XL_GD gives 1 or 2 for the work's ZYLB.
        editor(QStringLiteral("b3XGRTZ"))->setEnabled(kind == 1 || kind == 2);
        pages_->item(General)->setText(QStringLiteral("综合设置\n(需关闭所有项目)"));
        // With a project the general page can't be selected or edited.
        pages_->item(General)->setFlags(Qt::NoItemFlags);
        stack_->widget(General)->setEnabled(false);
    }
    showValues(shown);
    fillGrids();
    // General is disabled with a project, so a request for it opens the table-three page instead.
    setCurrentPage(project_ ? (page == General ? Table3 : page) : General);
}

int TfrmConfig::currentPage() const {
    return stack_->currentIndex();
}

void TfrmConfig::setCurrentPage(int page) {
    // Setting the stack as well keeps both in step when the row is already current and no signal
    // fires.
    pages_->setCurrentRow(page);
    stack_->setCurrentIndex(page);
}

QWidget* TfrmConfig::buildGeneral() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->setVerticalSpacing(10);
    auto* department = new QComboBox(page);
    department->addItems({QString(), QStringLiteral("工程部"), kAudit});
    auto* reviewed = new QComboBox(page);
    reviewed->addItems({QString(), QStringLiteral("工程部")});
    auto* organisation = new QLineEdit(page);
    auto* edition = new QComboBox(page);
    if (Database* ac = dm_.acSys())
        for (const QVariantList& row : ac->query(QStringLiteral("select BB,LJ from glDEBB order by ID")).rows)
            edition->addItem(row[0].toString(), row[1]);
    auto* audit = new QCheckBox(QStringLiteral("工程审计模块"), page);
    auto* save = new QCheckBox(QStringLiteral("自动保存工程"), page);
    auto* upgrade = new QCheckBox(QStringLiteral("自动升级软件"), page);
    auto* tonnage = new QCheckBox(QStringLiteral("按表三乙计算调遣吨位"), page);
    auto* survey = new QCheckBox(QStringLiteral("展开勘察费、设计费计算窗口"), page);
    lbSSBM_ = new QLabel(QStringLiteral("被审部门"), page);
    form->addRow(QStringLiteral("使用部门"), department);
    form->addRow(lbSSBM_, reviewed);
    form->addRow(QStringLiteral("使用单位/地区"), organisation);
    form->addRow(QStringLiteral("定额版本"), edition);
    form->addRow(QString(), audit);
    form->addRow(QString(), save);
    form->addRow(QString(), upgrade);
    form->addRow(QString(), tonnage);
    form->addRow(QString(), survey);
    // The keys are the setting names that showValues and values look up; inserting a key twice
    // would keep only the last editor.
    editors_.insert(QStringLiteral("SYBM"), department);
    editors_.insert(QStringLiteral("SSBM"), reviewed);
    editors_.insert(QStringLiteral("SYDW"), organisation);
    editors_.insert(QStringLiteral("DEBB"), edition);
    editors_.insert(QStringLiteral("GCSJ"), audit);
    editors_.insert(QStringLiteral("ZDBC"), save);
    editors_.insert(QStringLiteral("AuUp"), upgrade);
    editors_.insert(QStringLiteral("b2JSDW"), tonnage);
    editors_.insert(QStringLiteral("b5CZSJF"), survey);
    connect(department, &QComboBox::currentTextChanged, this, &TfrmConfig::departmentChanged);
    return page;
}

QWidget* TfrmConfig::buildTable1() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    const QStringList headers = {QStringLiteral("显示"), QStringLiteral("计算基数"), QStringLiteral("备注")};
    grYHJS1_ = makeGrid(headers, page);
    grYHJS2_ = makeGrid(headers, page);
    for (QTableWidget* g : {grYHJS1_, grYHJS2_}) {
        g->setColumnWidth(0, 48);
        g->setColumnWidth(1, 200);
    }
    auto* box1 = new QGroupBox(QStringLiteral("工程优惠"), page);
    (new QVBoxLayout(box1))->addWidget(grYHJS1_);
    auto* box2 = new QGroupBox(QStringLiteral("施工费优惠"), page);
    (new QVBoxLayout(box2))->addWidget(grYHJS2_);
    layout->addWidget(box1, 3);
    // The two discount grids share the height 3 to 2.
    layout->addWidget(box2, 2);
    return page;
}

QWidget* TfrmConfig::buildChecks(const QStringList& keys, const QStringList& captions) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    // keys and captions are paired by index; the trailing stretch lets callers insert rows before
    // it by layout index.
    for (int i = 0; i < keys.size(); ++i) {
        auto* box = new QCheckBox(captions[i], page);
        editors_.insert(keys[i], box);
        layout->addWidget(box);
    }
    layout->addStretch(1);
    return page;
}

QWidget* TfrmConfig::buildTable3() {
    auto* page = buildChecks({QStringLiteral("b3XGRTZ")}, {QStringLiteral("线路/管道工程小工日调整")});
    auto* unit = new QComboBox(page);
    unit->addItems({QStringLiteral("基础单位"), QStringLiteral("定额单位")});
    editors_.insert(QStringLiteral("b3JDDW"), unit);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("工程量录入单位"), page));
    row->addWidget(unit);
    row->addStretch(1);
    // Index 1 puts the unit row right after the single checkbox and before the stretch.
    static_cast<QVBoxLayout*>(page->layout())->insertLayout(1, row);
    return page;
}

QWidget* TfrmConfig::buildTable4() {
    auto* page =
        buildChecks({QStringLiteral("b4YJQC"), QStringLiteral("b4BAZSB"), QStringLiteral("b4GLDSB"),
                     QStringLiteral("b4FXZC"), QStringLiteral("b4CCZLJ"), QStringLiteral("b4HZLQZ")},
                    {QStringLiteral("引进器材"), QStringLiteral("计取不安装设备"),
                     QStringLiteral("光电缆列入安装设备表"), QStringLiteral("依据表三甲分析主材"),
                     QStringLiteral("拆除（清理入库）转为“利旧”材料"), QStringLiteral("材料汇总量取整")});
    auto* decimals = new QSpinBox(page);
    // QSpinBox clamps a stored value outside 2 to 5 into that range.
    decimals->setRange(2, 5);
    editors_.insert(QStringLiteral("b4CLXSW"), decimals);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("材料价小数位"), page));
    row->addWidget(decimals);
    row->addStretch(1);
    // Index 6 puts the decimals row after the six checkboxes and before the stretch.
    static_cast<QVBoxLayout*>(page->layout())->insertLayout(6, row);
    return page;
}

QWidget* TfrmConfig::buildPrinting() {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* templates = new QComboBox(page);
    templates->addItems({QStringLiteral("A4横向模板"), QStringLiteral("A4坚向模板")});
    auto* zeros = new QCheckBox(QStringLiteral("打印数量或价格为零的设备、主材及机械仪表"), page);
    editors_.insert(QStringLiteral("dyBBMB"), templates);
    editors_.insert(QStringLiteral("dyDYWL"), zeros);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("报表模板"), page));
    row->addWidget(templates);
    row->addStretch(1);
    grBGBH_ = makeGrid({QStringLiteral("报表名称"), QStringLiteral("打印"), QStringLiteral("编号")}, page);
    grBGBH_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grBGBH_->horizontalHeader()->setStretchLastSection(false);
    grBGBH_->setColumnWidth(1, 48);
    grBGBH_->setColumnWidth(2, 80);
    grBGBH_->setToolTip(QStringLiteral("双击报表名称编辑其模板"));
    // The report's template of the set chosen above, beside a preview of this project's report.
    connect(grBGBH_, &QTableWidget::cellDoubleClicked, this, [this, templates](int r, int column) {
        QTableWidgetItem* name = grBGBH_->item(r, 0);
        // Only a double click on a name cell opens the editor; UserRole + 1 holds the report's BJ
        // stored by fillGrids.
        if (column != 0 || !name)
            return;
        // The path is built from the program folder, the template set chosen in the combo, the
        // report name and its BJ; project_ is null without a project.
        openReportTemplateEditor(this, dm_,
                                 reports::templatePath(dm_.paths().programFolder, templates->currentText(),
                                                       name->text(), name->data(Qt::UserRole + 1).toInt()),
                                 project_);
    });
    layout->addLayout(row);
    layout->addWidget(zeros);
    layout->addWidget(grBGBH_, 1);
    return page;
}

void TfrmConfig::showValues(const Settings& s) {
    // Each editor is filled according to its widget type, using its key to read the matching
    // setting.
    for (auto it = editors_.cbegin(); it != editors_.cend(); ++it) {
        const QString& key = it.key();
        if (auto* box = qobject_cast<QCheckBox*>(it.value()))
            box->setChecked(s.flag(key));
        else if (auto* spin = qobject_cast<QSpinBox*>(it.value()))
            spin->setValue(s.number(key));
        else if (auto* edit = qobject_cast<QLineEdit*>(it.value()))
            edit->setText(s.text(key));
        else if (auto* combo = qobject_cast<QComboBox*>(it.value())) {
            // b3JDDW is stored as the index itself, bounded to 0 or 1, e.g. 5 selects the second
            // entry.
            if (key == QLatin1String("b3JDDW"))
                combo->setCurrentIndex(qBound(0, s.number(key), 1));
            else {
                int i = combo->findText(s.text(key));
                // A non-empty text missing from the list is appended and selected, so it survives
                // a save; an empty text selects the first entry.
                if (i < 0 && !s.text(key).isEmpty()) {
                    combo->addItem(s.text(key));
                    i = combo->count() - 1;
                }
                combo->setCurrentIndex(qMax(i, 0));
            }
        }
    }
    // Run after the loop so the final department decides the reviewed row and the audit module,
    // whatever order the editors were visited in, and also when setting the department emitted no
    // change.
    departmentChanged();
}

void TfrmConfig::departmentChanged() {
    auto* department = qobject_cast<QComboBox*>(editor(QStringLiteral("SYBM")));
    const bool audit = department && department->currentText() == kAudit;
    lbSSBM_->setVisible(audit);
    editor(QStringLiteral("SSBM"))->setVisible(audit);
    auto* module = qobject_cast<QCheckBox*>(editor(QStringLiteral("GCSJ")));
    // Outside the audit department the module is unchecked as well as disabled, so it is saved as
    // off.
    if (!audit)
        module->setChecked(false);
    module->setEnabled(audit);
}

Settings TfrmConfig::values() const {
    // Starting from loaded_ keeps config keys that have no editor; every editor then overwrites
    // its key, b3JDDW as its index, e.g. "1" for the second entry.
    Settings s = loaded_;
    for (auto it = editors_.cbegin(); it != editors_.cend(); ++it) {
        const QString& key = it.key();
        if (auto* box = qobject_cast<QCheckBox*>(it.value()))
            s.setFlag(key, box->isChecked());
        else if (auto* spin = qobject_cast<QSpinBox*>(it.value()))
            s.setNumber(key, spin->value());
        else if (auto* edit = qobject_cast<QLineEdit*>(it.value()))
            s.setText(key, edit->text().trimmed());
        else if (auto* combo = qobject_cast<QComboBox*>(it.value()))
            s.setText(key, key == QLatin1String("b3JDDW") ? QString::number(combo->currentIndex())
                                                          : combo->currentText());
    }
    // The reviewed department is kept only for the audit department.
    if (s.text(QStringLiteral("SYBM")) != kAudit)
        s.setText(QStringLiteral("SSBM"), QString());
    return s;
}

void TfrmConfig::fillGrids() {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    // LX 1 and 2 fill the grids discountGrid returns for them; each check item carries the row ID
    // in UserRole for postGrids.
    for (int lx : {1, 2}) {
        QTableWidget* grid = discountGrid(lx);
        const QueryResult r =
            ac->query(QStringLiteral("select ID,XS,JS,BZ from glYHJS where LX=?1 order by ID"), {lx});
        grid->setRowCount(int(r.rows.size()));
        for (int i = 0; i < int(r.rows.size()); ++i) {
            const QVariantList& row = r.rows[size_t(i)];
            QTableWidgetItem* show = checkItem(row[1].toInt() != 0);
            show->setData(Qt::UserRole, row[0]);
            grid->setItem(i, 0, show);
            grid->setItem(i, 1, new QTableWidgetItem(row[2].toString()));
            grid->setItem(i, 2, new QTableWidgetItem(row[3].toString()));
        }
    }
    // Reports with BJ from 90 to 99 are left out, e.g. 95 is skipped and 100 listed; the name item
    // holds the ID and BJ.
    const QueryResult r =
        ac->query(QStringLiteral("select ID,ylMC,SZ,BH,BJ from glBGBH where BJ<90 or BJ>99 order by PX,ID"));
    grBGBH_->setRowCount(int(r.rows.size()));
    for (int i = 0; i < int(r.rows.size()); ++i) {
        const QVariantList& row = r.rows[size_t(i)];
        QTableWidgetItem* name = fixedItem(row[1].toString());
        name->setData(Qt::UserRole, row[0]);
        name->setData(Qt::UserRole + 1, row[4]);
        grBGBH_->setItem(i, 0, name);
        grBGBH_->setItem(i, 1, checkItem(row[2].toInt() != 0));
        grBGBH_->setItem(i, 2, new QTableWidgetItem(row[3].toString()));
    }
}

void TfrmConfig::postGrids() {
    Database* ac = dm_.acSys();
    if (!ac)
        return;
    // All updates run inside tx and are committed together at the end.
    AllOrNothing tx(*ac);
    for (int lx : {1, 2}) {
        QTableWidget* grid = discountGrid(lx);
        // Each row is written back by the ID stored in its first cell, so the items fillGrids
        // created must still be there.
        for (int i = 0; i < grid->rowCount(); ++i)
            dm_.ExecSQL(*ac, QStringLiteral("update glYHJS set XS=?1,JS=?2,BZ=?3 where ID=?4"),
                        {grid->item(i, 0)->checkState() == Qt::Checked ? 1 : 0, grid->item(i, 1)->text(),
                         grid->item(i, 2)->text(), grid->item(i, 0)->data(Qt::UserRole)});
    }
    for (int i = 0; i < grBGBH_->rowCount(); ++i)
        dm_.ExecSQL(*ac, QStringLiteral("update glBGBH set SZ=?1,BH=?2 where ID=?3"),
                    {grBGBH_->item(i, 1)->checkState() == Qt::Checked ? 1 : 0, grBGBH_->item(i, 2)->text(),
                     grBGBH_->item(i, 0)->data(Qt::UserRole)});
    tx.commit();
}

bool TfrmConfig::btOKClick() {
    const Settings s = values();
    // config.ini is written first; when that fails the message is shown and neither the acSys
    // tables nor the project are touched.
    if (!s.save(dm_.paths().configFile())) {
        dm_.prompt()->info(QStringLiteral("参数保存失败，请检查config.ini是否可写。"));
        return false;
    }
    // postGrids reports nothing, so OK succeeds once config.ini is saved.
    postGrids();
    if (project_)
        writeWorkParameters(dm_, *project_, workId_, s);
    return true;
}

void TfrmConfig::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        // F1 is handled here and never passed to QDialog: it warns when help is not installed,
        // else shows the current page's topic through showHelp if set.
        if (!help::installed(dm_.paths()))
            dm_.prompt()->info(help::kMissing);
        else if (showHelp)
            showHelp(help::settingsTopic(currentPage()));
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace quarno::ui
