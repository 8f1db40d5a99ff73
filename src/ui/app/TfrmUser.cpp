/*
 * Lets the user list, add, change and delete program users in a dialog with two tabs: a read-only
 * grid of users and an edit page for one user. A mode field switches between listing and the two
 * editing states. Entering either editing state disables the list tab, renames and enables the
 * edit page, and turns the edit button into a save button; backToList undoes all of that. The rows
 * are re-read through Users after every change, and all checks and writes are left to Users.
 */
#include "TfrmUser.h"

#include "Icons.h"
#include "TDM.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Tab captions and button texts are switched at run time, so each is kept here once; the leading
// and trailing spaces are part of the captions.
const QString kListPage = QStringLiteral(" 用户列表 ");
const QString kEditPage = QStringLiteral(" 编辑用户 ");
const QString kAddPage = QStringLiteral(" 添加用户 ");
const QString kChangePage = QStringLiteral(" 修改用户 ");
const QString kEdit = QStringLiteral("修 改");
const QString kSave = QStringLiteral("保 存");
} // namespace

TfrmUser::TfrmUser(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("用户管理"));
    setWindowIcon(appIcon(QStringLiteral("users")));
    resize(560, 380);

    pcUser_ = new QTabWidget(this);
    grid_ = new QTableWidget(0, 4, this);
    grid_->setHorizontalHeaderLabels({QStringLiteral("用户名"), QStringLiteral("密码"),
                                      QStringLiteral("创建日期"), QStringLiteral("默认用户")});
    grid_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    grid_->verticalHeader()->hide();
    // The grid is read-only; every change to a user goes through the second page.
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setAlternatingRowColors(true);
    pcUser_->addTab(grid_, kListPage);

    auto* editPage = new QWidget(this);
    auto* form = new QFormLayout(editPage);
    form->setContentsMargins(40, 24, 40, 24);
    form->setVerticalSpacing(12);
    edName_ = new QLineEdit(editPage);
    edOld_ = new QLineEdit(editPage);
    edPassword_ = new QLineEdit(editPage);
    edConfirm_ = new QLineEdit(editPage);
    for (QLineEdit* e : {edOld_, edPassword_, edConfirm_})
        e->setEchoMode(QLineEdit::Password);
    ckDefault_ = new QCheckBox(QStringLiteral("默认用户"), editPage);
    form->addRow(QStringLiteral("用户名"), edName_);
    form->addRow(QStringLiteral("原始密码"), edOld_);
    form->addRow(QStringLiteral("密码"), edPassword_);
    form->addRow(QStringLiteral("确认密码"), edConfirm_);
    form->addRow(QString(), ckDefault_);
    pcUser_->addTab(editPage, kEditPage);
    // The edit page stays disabled until Add or Edit is pressed.
    pcUser_->setTabEnabled(1, false);

    btAdd_ = new QPushButton(QStringLiteral("添 加"), this);
    btDelete_ = new QPushButton(QStringLiteral("删 除"), this);
    btEdit_ = new QPushButton(kEdit, this);
    btClose_ = new QPushButton(QStringLiteral("关 闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {btAdd_, btDelete_, btEdit_, btClose_}) {
        // No button is auto-default, so focusing one does not make Return press it.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcUser_, 1);
    layout->addLayout(buttons);

    connect(btAdd_, &QPushButton::clicked, this, &TfrmUser::btAddClick);
    connect(btEdit_, &QPushButton::clicked, this, &TfrmUser::btEditClick);
    connect(btDelete_, &QPushButton::clicked, this, &TfrmUser::btDeleteClick);
    // While a user is being added or changed, Close acts as Cancel: it drops the entered values
    // and returns to the list. It closes the dialog only in list mode.
    connect(btClose_, &QPushButton::clicked, this, [this] {
        if (mode_ != Mode::List)
            backToList();
        else
            accept();
    });
    // A double click takes the same path as the Edit button. While editing, the list tab is
    // disabled, so a double click can only start changing a user.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] { btEditClick(); });
    refresh();
}

void TfrmUser::refresh() {
    // The selected user's id is read before the rows are replaced, so the same user is selected
    // again after the reload even if its row moved.
    const int keep = currentId();
    users_ = Users(dm_).list();
    grid_->setRowCount(int(users_.size()));
    for (int r = 0; r < users_.size(); ++r) {
        const UserRow& u = users_[r];
        grid_->setItem(r, 0, new QTableWidgetItem(u.name));
        // The password column never shows the stored value, only the mask that Users supplies.
        grid_->setItem(r, 1, new QTableWidgetItem(Users::passwordMask()));
        // Only the first ten characters of the creation value are shown.
        grid_->setItem(r, 2, new QTableWidgetItem(u.created.left(10)));
        auto* mark = new QTableWidgetItem;
        // Without ItemIsUserCheckable the box only shows the default flag and cannot be toggled in
        // the grid; the default is set on the edit page instead.
        mark->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        mark->setCheckState(u.isDefault ? Qt::Checked : Qt::Unchecked);
        grid_->setItem(r, 3, mark);
        if (u.id == keep)
            grid_->selectRow(r);
    }
    // If the kept user is gone or nothing was selected, the first row is selected so that Edit and
    // Delete have a target.
    if (grid_->currentRow() < 0 && !users_.isEmpty())
        grid_->selectRow(0);
    // In the editing modes Delete must stay disabled and Edit serves as Save, so the buttons are
    // only set in list mode; with no users both are disabled.
    if (mode_ == Mode::List) {
        btDelete_->setEnabled(!users_.isEmpty());
        btEdit_->setEnabled(!users_.isEmpty());
    }
}

int TfrmUser::currentId() const {
    const int row = grid_->currentRow();
    // Returns 0 when no valid row is current, and callers treat 0 as "no user".
    return row >= 0 && row < users_.size() ? users_[row].id : 0;
}

void TfrmUser::btAddClick() {
    if (mode_ != Mode::List)
        return;
    mode_ = Mode::Adding;
    edName_->clear();
    edOld_->clear();
    edPassword_->clear();
    edConfirm_->clear();
    ckDefault_->setChecked(false);
    // A new user has no old password, so that field is disabled; changing a user enables it again.
    edOld_->setEnabled(false);
    pcUser_->setTabText(1, kAddPage);
    pcUser_->setTabEnabled(1, true);
    // Disabling the list tab keeps the selection fixed while the edit page is open.
    pcUser_->setTabEnabled(0, false);
    pcUser_->setCurrentIndex(1);
    btEdit_->setText(kSave);
    btEdit_->setEnabled(true);
    btAdd_->setEnabled(false);
    btDelete_->setEnabled(false);
    edName_->setFocus();
}

void TfrmUser::btEditClick() {
    // In an editing mode the same button acts as Save.
    if (mode_ != Mode::List) {
        save();
        return;
    }
    const int id = currentId();
    if (id == 0)
        return;
    mode_ = Mode::Changing;
    // The id is kept so that the save goes to this user, because the grid cannot be reached until
    // the list returns.
    editId_ = id;
    // currentId returned a non-zero id, so currentRow is a valid index into users_.
    const UserRow& u = users_[grid_->currentRow()];
    edName_->setText(u.name);
    edOld_->clear();
    edPassword_->clear();
    edConfirm_->clear();
    edOld_->setEnabled(true);
    ckDefault_->setChecked(u.isDefault);
    pcUser_->setTabText(1, kChangePage);
    pcUser_->setTabEnabled(1, true);
    pcUser_->setTabEnabled(0, false);
    pcUser_->setCurrentIndex(1);
    btEdit_->setText(kSave);
    btAdd_->setEnabled(false);
    btDelete_->setEnabled(false);
    edOld_->setFocus();
}

void TfrmUser::save() {
    Users users(dm_);
    // All validation is left to Users. A false result leaves the edit page open with the entered
    // values so they can be corrected.
    const bool ok =
        mode_ == Mode::Adding
            ? users.addUser(edName_->text(), edPassword_->text(), edConfirm_->text(), ckDefault_->isChecked())
            : users.modifyUser(editId_, edName_->text(), edOld_->text(), edPassword_->text(),
                               edConfirm_->text(), ckDefault_->isChecked());
    if (ok)
        backToList();
}

void TfrmUser::backToList() {
    mode_ = Mode::List;
    // Clearing the fields keeps typed passwords from staying in the hidden page.
    for (QLineEdit* e : {edName_, edOld_, edPassword_, edConfirm_})
        e->clear();
    ckDefault_->setChecked(false);
    pcUser_->setTabText(1, kEditPage);
    // The list tab is enabled and made current before the edit page is disabled, so the disabled
    // page is never the current one.
    pcUser_->setTabEnabled(0, true);
    pcUser_->setCurrentIndex(0);
    pcUser_->setTabEnabled(1, false);
    btEdit_->setText(kEdit);
    btAdd_->setEnabled(true);
    // Because the mode is List again, refresh also re-enables Delete and Edit, provided users
    // exist.
    refresh();
}

void TfrmUser::btDeleteClick() {
    // Delete works only from list mode, since the button is disabled while editing; the grid is
    // re-read only when Users reports that the delete succeeded.
    const int id = currentId();
    if (id != 0 && Users(dm_).deleteUser(id))
        refresh();
}

} // namespace quarno::ui
