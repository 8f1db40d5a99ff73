/*
 * Provides the choice dialogs behind the catalogue's copy, delete and import commands.
 * ProjectChoiceDialog shows one project as a root item with its works as checkable children.
 * tickedWorks reads back the work IDs stored on those children, and the Copy kind also asks for
 * the new project's name. OK runs the caller's onAccept and closes only on success.
 * ImportChoiceDialog edits the tick flags of a caller-owned list of packaged projects; it writes
 * them back only on OK, so cancelling leaves the list unchanged.
 */
#include "ProjectChoiceDialogs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// The item data role on each child that holds its work's JBXX ID. The root stores none, so only
// children are read back.
constexpr int kJbxxRole = Qt::UserRole + 1;
}

ProjectChoiceDialog::ProjectChoiceDialog(Kind kind, const CatalogueProject& project, QWidget* parent)
    : QDialog(parent) {
    // The project number fills the %1 between the full-width brackets.
    setWindowTitle((kind == Copy ? QStringLiteral("复制项目［%1］") : QStringLiteral("删除项目［%1］"))
                       .arg(project.number));
    resize(460, 420);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tvChoice"));
    tree_->setHeaderHidden(true);
    auto* root = new QTreeWidgetItem(tree_, {project.name});
    // With auto-tristate, the root shows partial when only some works are ticked, and ticking the
    // root ticks every child.
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Checked);
    for (const auto& w : project.works) {
        auto* item = new QTreeWidgetItem(root, {w.name});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(0, kJbxxRole, w.jbxxId);
        item->setCheckState(0, Qt::Checked);
    }
    tree_->expandAll();

    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(kind == Copy ? QStringLiteral("复制的项目") : QStringLiteral("项目名称"), this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(tree_);
    layout->addWidget(box, 1);
    if (kind == Copy) {
        auto* paste = new QGroupBox(QStringLiteral("粘贴的项目"), this);
        auto* pasteLayout = new QHBoxLayout(paste);
        // The name edit exists only for Copy. For Delete, name_ stays null and pasteName returns
        // an empty string.
        name_ = new QLineEdit(project.name + QStringLiteral(" 复制"), paste);
        name_->setObjectName(QStringLiteral("edName"));
        pasteLayout->addWidget(name_);
        layout->addWidget(paste);
    }
    auto* buttons = new QHBoxLayout;
    ok_ = new QPushButton(QStringLiteral("确 定"), this);
    cancel_ = new QPushButton(QStringLiteral("取 消"), this);
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // With no onAccept set, OK just accepts. Otherwise a false return keeps the dialog open with
    // the user's ticks intact.
    connect(ok_, &QPushButton::clicked, this, [this] {
        if (!onAccept || onAccept(*this))
            accept();
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Copy waits on OK, delete on cancel.
    QPushButton* focus = kind == Copy ? ok_ : cancel_;
    focus->setDefault(true);
    // The zero-delay call runs once exec's event loop is going, after the dialog is on screen.
    // Using focus as the context object drops the call if the button is gone by then.
    QTimer::singleShot(0, focus, [focus] { focus->setFocus(); });
}

// Only direct children of the first top-level item are read, and only fully Checked ones count.
// IDs come out in tree order, and the list is empty when there is no root.
QList<int> ProjectChoiceDialog::tickedWorks() const {
    QList<int> ids;
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        if (root->child(i)->checkState(0) == Qt::Checked)
            ids << root->child(i)->data(0, kJbxxRole).toInt();
    return ids;
}

QString ProjectChoiceDialog::pasteName() const {
    return name_ ? name_->text() : QString();
}

// Only a reference to the list is kept, so the caller's list must outlive the dialog. Row r always
// stands for projects[r].
ImportChoiceDialog::ImportChoiceDialog(QList<PackagedProject>& projects, QWidget* parent)
    : QDialog(parent), projects_(projects) {
    setWindowTitle(QStringLiteral("请选择要导入的项目"));
    resize(560, 380);
    table_ = new QTableWidget(int(projects.size()), 4, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("选择"), QStringLiteral("序号"),
                                       QStringLiteral("项目编号"), QStringLiteral("项目名称")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < projects.size(); ++r) {
        auto* tick = new QTableWidgetItem;
        tick->setCheckState(projects[r].ticked ? Qt::Checked : Qt::Unchecked);
        table_->setItem(r, 0, tick);
        table_->setItem(r, 1, new QTableWidgetItem(QString::number(r + 1)));
        table_->setItem(r, 2, new QTableWidgetItem(projects[r].number));
        table_->setItem(r, 3, new QTableWidgetItem(projects[r].name));
    }
    all_ = new QCheckBox(QStringLiteral("全部选择"), this);
    // The box is checked before its handler is connected, so the initial per-row ticks from each
    // project's ticked flag survive.
    all_->setChecked(true);
    // Toggling overwrites every row, discarding individual choices.
    connect(all_, &QCheckBox::toggled, this, [this](bool on) {
        for (int r = 0; r < table_->rowCount(); ++r)
            table_->item(r, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });
    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    // The write-back is by row index. It relies on the table never being sorted, so that row r
    // still matches projects_[r].
    connect(ok, &QPushButton::clicked, this, [this] {
        for (int r = 0; r < table_->rowCount(); ++r)
            projects_[r].ticked = table_->item(r, 0)->checkState() == Qt::Checked;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(all_);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    ok->setDefault(true);
}

} // namespace quarno::ui
