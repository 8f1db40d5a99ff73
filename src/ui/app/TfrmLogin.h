#pragma once

#include "Users.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// The login ("登录"): a borderless dialog with the user names, a password
// and OK / cancel. Accepting means the user is known, the default mark has
// moved and the management database is at the program's version.
class TfrmLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogin(TDM& dm, QWidget* parent = nullptr);

    QComboBox* userBox() const { return cbUser_; }
    QLineEdit* passwordEdit() const { return edPassword_; }
    QPushButton* okButton() const { return btOK_; }
    QPushButton* cancelButton() const { return btCancel_; }
    QLabel* statusLabel() const { return lbStatus_; }
    // The user-name box shows its hint (first run).
    bool showsNameHint() const;

    static QString nameHint() { return QStringLiteral("请设定用户名"); }

public Q_SLOTS:
    void btOKClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TDM& dm_;
    QList<UserRow> users_;
    QComboBox* cbUser_;
    QLineEdit* edPassword_;
    QPushButton* btOK_;
    QPushButton* btCancel_;
    QLabel* lbStatus_;
    QWidget* banner_;
    QPoint dragOffset_;
};

} // namespace quarno::ui
