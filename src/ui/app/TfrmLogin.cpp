/*
 * Login dialog without a window frame. It has a painted banner that also drags the window, an
 * editable user-name combo filled from Users::list, a password edit, and OK and cancel buttons.
 * Enter is handled in an event filter: in the name field it moves focus to the password, and in
 * the password field it calls btOKClick. None of the buttons is a default button, so Enter never
 * presses one directly. With no users, the name field starts with nameHint through the EditHint
 * helpers, and the first printable key replaces the hint. btOKClick asks Users to log in and, on
 * success, locks the controls, shows a status line and calls checkManagementVersion before
 * accepting.
 */
#include "TfrmLogin.h"

#include "EditHint.h"
#include "Icons.h"
#include "TDM.h"
#include "Version.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {

// The picture at the top: the product's name on a blue band. Dragging it
// moves the borderless dialog.
class LoginBanner : public QWidget {
public:
    // The fixed 96 px height matches the hard-coded rectangles in paintEvent: the logo at y 24 to
    // 72 and the subtitle ending at y 78.
    explicit LoginBanner(QWidget* parent) : QWidget(parent) { setFixedHeight(96); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(0x2b, 0x6c, 0xb0));
        g.setColorAt(1, QColor(0x1a, 0x44, 0x80));
        p.fillRect(rect(), g);
        appIcon(QStringLiteral("logo")).paint(&p, QRect(20, 24, 48, 48));
        p.setPen(Qt::white);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.5);
        f.setBold(true);
        p.setFont(f);
        // Text starts at x 80, right of the 48 px logo drawn at x 20, and stops 10 px before the
        // right edge.
        p.drawText(QRect(80, 18, width() - 90, 36), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("广电工程概预算"));
        f.setBold(false);
        // The subtitle goes back to the widget's base point size, not bold.
        f.setPointSizeF(font().pointSizeF());
        p.setFont(f);
        p.setPen(QColor(0xdb, 0xe8, 0xf7));
        p.drawText(QRect(80, 54, width() - 90, 24), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("08定额版    Ver ") + QStringLiteral(QUARNO_VERSION));
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            offset_ = e->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // buttons() is the set of buttons held during the move. button() would be NoButton for a
        // move event.
        if (e->buttons() & Qt::LeftButton)
            window()->move(e->globalPosition().toPoint() - offset_);
    }

private:
    QPoint offset_;
};

} // namespace

TfrmLogin::TfrmLogin(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("登录"));
    // Without a frame there is no title bar. The banner drag and the border drawn in paintEvent
    // stand in for it.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedWidth(400);

    banner_ = new LoginBanner(this);
    cbUser_ = new QComboBox(this);
    cbUser_->setEditable(true);
    // NoInsert keeps a typed name out of the drop-down list.
    cbUser_->setInsertPolicy(QComboBox::NoInsert);
    cbUser_->setObjectName(QStringLiteral("cbUser"));
    edPassword_ = new QLineEdit(this);
    edPassword_->setEchoMode(QLineEdit::Password);
    edPassword_->setObjectName(QStringLiteral("edPassword"));
    btOK_ = new QPushButton(QStringLiteral("确 定"), this);
    btCancel_ = new QPushButton(QStringLiteral("取 消"), this);
    lbStatus_ = new QLabel(this);
    lbStatus_->setStyleSheet(QStringLiteral("color:#2b6cb0"));

    auto* form = new QFormLayout;
    form->setContentsMargins(36, 20, 36, 4);
    form->setVerticalSpacing(12);
    form->addRow(QStringLiteral("用户名："), cbUser_);
    form->addRow(QStringLiteral("密　码："), edPassword_);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(36, 4, 36, 16);
    buttons->addWidget(lbStatus_, 1);
    buttons->addWidget(btOK_);
    buttons->addWidget(btCancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    layout->addLayout(form);
    layout->addLayout(buttons);

    // Keeping every button out of the default role means Enter only acts through eventFilter,
    // where the name field moves on instead of submitting.
    btOK_->setDefault(false);
    btOK_->setAutoDefault(false);
    btCancel_->setAutoDefault(false);
    connect(btOK_, &QPushButton::clicked, this, &TfrmLogin::btOKClick);
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);

    // users_ is kept so btOKClick can tell the first run, with no users, from a normal login.
    users_ = Users(dm_).list();
    for (const UserRow& u : users_)
        cbUser_->addItem(u.name);
    // Keys reach the line edit directly or, in a real window system, through
    // the combo box that has the focus: both are watched.
    cbUser_->lineEdit()->installEventFilter(this);
    // The filter is installed on the combo, its line edit and the password edit. eventFilter tests
    // for exactly these three.
    cbUser_->installEventFilter(this);
    edPassword_->installEventFilter(this);
    if (!users_.isEmpty()) {
        // qMax turns a negative default index into 0, the first user.
        cbUser_->setCurrentIndex(qMax(0, Users::defaultIndex(users_)));
        edPassword_->setFocus();
        // The focus proxy sends any later focus on the dialog to the password edit, or to the name
        // box when there are no users.
        setFocusProxy(edPassword_);
    } else {
        QLineEdit* name = cbUser_->lineEdit();
        // With no users, the name edit gets nameHint and the cursor sits after its first
        // character. showEvent puts it there again once the dialog is visible.
        ExitEditText(name, nameHint());
        name->setCursorPosition(1);
        cbUser_->setFocus();
        setFocusProxy(cbUser_);
    }
}

bool TfrmLogin::showsNameHint() const {
    return showsHint(cbUser_->lineEdit());
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (watched == cbUser_->lineEdit() || watched == cbUser_) {
            if (enter) {
                edPassword_->setFocus();
                // Returning true consumes Enter, so it goes no further.
                return true;
            }
            // The first real key replaces the hint.
            if (showsHint(cbUser_->lineEdit()) && !key->text().isEmpty() && key->text().at(0).isPrint())
                EnterEditText(cbUser_->lineEdit());
        } else if (watched == edPassword_ && enter) {
            btOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmLogin::btOKClick() {
    // The name is read through editText rather than the raw line-edit text.
    const QString name = editText(cbUser_->lineEdit());
    Users users(dm_);
    // On failure the dialog stays open. With users listed, the password is selected so the next
    // keystrokes replace it.
    if (!users.login(name, edPassword_->text())) {
        if (!users_.isEmpty())
            edPassword_->selectAll();
        return;
    }
    cbUser_->setEnabled(false);
    edPassword_->setEnabled(false);
    btOK_->setEnabled(false);
    btCancel_->setEnabled(false);
    lbStatus_->setText(QStringLiteral("正在登录，请稍候..."));
    // repaint paints the status text at once, because checkManagementVersion runs next on this
    // thread before control returns to the event loop.
    lbStatus_->repaint();
    users.checkManagementVersion();
    accept();
}

void TfrmLogin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The hint keeps the cursor after its first character.
    QTimer::singleShot(0, this, [this] {
        if (showsNameHint()) {
            cbUser_->lineEdit()->deselect();
            cbUser_->lineEdit()->setCursorPosition(1);
        }
    });
}

void TfrmLogin::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(QColor(0x1a, 0x44, 0x80));
    // The 1 px border is drawn inside the widget: adjusting by -1 keeps the right and bottom edges
    // visible, and the layout's 1 px margins leave room for it.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quarno::ui
