/*
 * Builds three small dialogs: an about box showing the product title, TDM's file version and a
 * release date supplied by the caller; a project-file repair dialog that takes a path, typed or
 * picked through the TDM prompt, and hands it to repairProjectFile on each click; and a
 * file-association dialog listing associatedFileTypes with each type's current registration
 * ticked. The association dialog records the ticks it opened with in wasChecked_, one per row, so
 * that OK registers only newly ticked types. Unticking a type does nothing on OK.
 */
#include "TfrmDialogs.h"

#include "Icons.h"
#include "ProjectRepair.h"
#include "ProjectSession.h"
#include "TDM.h"
#include "TfrmMain.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

// The release date is shown exactly as passed; TfrmMain passes its already formatted
// readReleaseDate text, which may be empty.
TfrmAbout::TfrmAbout(const QString& releaseDate, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于本软件"));
    setWindowIcon(appIcon(QStringLiteral("about")));
    auto* logo = new QLabel(this);
    logo->setPixmap(appIcon(QStringLiteral("logo")).pixmap(64, 64));
    logo->setAlignment(Qt::AlignTop);
    auto* name = new QLabel(TfrmMain::productTitle(), this);
    QFont f = name->font();
    // The name is drawn 1.4 times the label's base point size, so a 9 pt default becomes 12.6 pt.
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    name->setFont(f);
    auto* text =
        new QLabel(QStringLiteral("软件版本：Ver") + TDM::GetFileVerSion() + QStringLiteral("\n版本日期：") +
                       releaseDate + QStringLiteral("\n\n广播电视网络工程概算、预算的编制与审核。"),
                   this);
    text->setObjectName(QStringLiteral("lbVersion"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* right = new QVBoxLayout;
    right->addWidget(name);
    right->addWidget(text);
    right->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(logo);
    top->addSpacing(12);
    top->addLayout(right, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确 定"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // The size hint is grown to at least 420 x 200 in each dimension separately, so a hint of 380
    // x 230 gives 420 x 230. The dialog then cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(420, 200)));
}

TfrmXFXM::TfrmXFXM(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("修复项目文件"));
    setWindowIcon(appIcon(QStringLiteral("repair")));
    resize(520, 130);
    edPath_ = new QLineEdit(this);
    auto* browse = new QToolButton(this);
    browse->setText(QStringLiteral("..."));
    btRepair_ = new QPushButton(QStringLiteral("修 复"), this);
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("项目文件："), this));
    row->addWidget(edPath_, 1);
    row->addWidget(browse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btRepair_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(buttons);
    connect(browse, &QToolButton::clicked, this, [this] {
        // The browser starts in the current project folder. An empty result, as on cancel, leaves
        // the typed path untouched.
        const QString path = dm_.prompt()->chooseOpenFile(QStringLiteral("选择要修复的项目"),
                                                          ProjectSession::currentProjectFolder(dm_),
                                                          QStringLiteral("恒屿广电项目文件(*.gdxm)"));
        if (!path.isEmpty())
            edPath_->setText(QDir::toNativeSeparators(path));
    });
    // The edit shows native separators, so they are turned back into '/' before the path is passed
    // on. Nothing closes the dialog after a repair, so several files can be repaired in turn.
    connect(btRepair_, &QPushButton::clicked, this,
            [this] { repairProjectFile(dm_, QDir::fromNativeSeparators(edPath_->text())); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmGLWJ::TfrmGLWJ(FileAssociation association, QWidget* parent)
    : QDialog(parent), association_(std::move(association)) {
    setWindowTitle(QStringLiteral("关联项目文件"));
    setWindowIcon(appIcon(QStringLiteral("associate")));
    resize(480, 240);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("格式"), QStringLiteral("描述"), QStringLiteral("文件类型")});
    list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    // Rows are created in the order of associatedFileTypes. btOKClick relies on that order, since
    // it matches row i to types[i].
    for (const FileType& type : associatedFileTypes()) {
        auto* item = new QTreeWidgetItem(list_, {type.format, type.description, type.className});
        const bool registered = association_.isRegistered(type);
        item->setCheckState(0, registered ? Qt::Checked : Qt::Unchecked);
        // wasChecked_ grows in step with the rows, so entry i holds row i's state at opening.
        wasChecked_ << registered;
    }
    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("勾选由本系统打开的文件类型："), this));
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmGLWJ::btOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmGLWJ::btOKClick() {
    const QList<FileType>& types = associatedFileTypes();
    // Bounding by both counts keeps row and type indexes in range. value(i) yields false for a
    // missing entry. A row unticked now is skipped rather than unregistered.
    for (int i = 0; i < list_->topLevelItemCount() && i < types.size(); ++i)
        if (list_->topLevelItem(i)->checkState(0) == Qt::Checked && !wasChecked_.value(i))
            association_.registerType(types[i]);
    accept();
}

} // namespace quarno::ui
