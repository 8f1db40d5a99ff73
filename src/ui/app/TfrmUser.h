/*
 * Declares the user management dialog: a grid of the users read through Users, and an edit page
 * driven by a three-state mode, with accessors that expose its child widgets.
 */
#pragma once

#include "Users.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// "用户管理": the list of users and the page that adds or changes one.
class TfrmUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUser(TDM& dm, QWidget* parent = nullptr);

    // These accessors expose the child widgets to other code.
    QTabWidget* pages() const { return pcUser_; }
    QTableWidget* grid() const { return grid_; }
    QPushButton* addButton() const { return btAdd_; }
    QPushButton* deleteButton() const { return btDelete_; }
    QPushButton* editButton() const { return btEdit_; }
    QLineEdit* nameEdit() const { return edName_; }
    QLineEdit* oldPasswordEdit() const { return edOld_; }
    QLineEdit* passwordEdit() const { return edPassword_; }
    QLineEdit* confirmEdit() const { return edConfirm_; }
    QCheckBox* defaultBox() const { return ckDefault_; }

    // Re-reads the users.
    void refresh();

private:
    // Button handlers; btEditClick also serves as Save while a user is being added or changed.
    void btAddClick();
    void btEditClick();
    void btDeleteClick();
    void save();
    void backToList();
    int currentId() const;

    // List shows the grid; Adding and Changing show the edit page and turn the edit button into
    // Save.
    enum class Mode { List, Adding, Changing };
    TDM& dm_;
    // The rows as last read, in the same order as the grid, so a grid row indexes this list.
    QList<UserRow> users_;
    Mode mode_ = Mode::List;
    // The user being changed; it is read only when the mode is Changing.
    int editId_ = 0;
    QTabWidget* pcUser_;
    QTableWidget* grid_;
    QPushButton* btAdd_;
    QPushButton* btDelete_;
    QPushButton* btEdit_;
    QPushButton* btClose_;
    QLineEdit* edName_;
    QLineEdit* edOld_;
    QLineEdit* edPassword_;
    QLineEdit* edConfirm_;
    QCheckBox* ckDefault_;
};

} // namespace quarno::ui
