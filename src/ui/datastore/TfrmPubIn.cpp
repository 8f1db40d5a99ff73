#include "TfrmPubIn.h"

#include "UserPrompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmPubIn::TfrmPubIn(UserPrompt& prompt, QWidget* parent) : QDialog(parent), prompt_(prompt) {
    setObjectName(QStringLiteral("frmPubIn"));
    setWindowTitle(QStringLiteral("公共输入窗体"));
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    edIn = new QLineEdit(this);
    edIn->setObjectName(QStringLiteral("edIn"));
    edIn->setMinimumWidth(260);
    btOK = new QPushButton(QStringLiteral("确 定"), this);
    btOK->setObjectName(QStringLiteral("btOK"));
    btCancel = new QPushButton(QStringLiteral("取 消"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    // Enter in the box runs the check once, through returnPressed; no button takes it as well.
    btOK->setAutoDefault(false);
    btCancel->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbInfo);
    layout->addWidget(edIn);
    layout->addLayout(buttons);

    connect(btOK, &QPushButton::clicked, this, &TfrmPubIn::btOKClick);
    connect(edIn, &QLineEdit::returnPressed, this, &TfrmPubIn::btOKClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPubIn::setup(const QString& caption, const QString& label, const QString& initial, int tag,
                      const QStringList& existingNames) {
    setWindowTitle(caption);
    lbInfo->setText(label);
    edIn->setText(initial);
    edIn->selectAll();
    edIn->setFocus();
    tag_ = tag;
    names_ = existingNames;
}

QString TfrmPubIn::refusal(const QString& text, int tag, const QStringList& existingNames) {
    const QString t = text.trimmed();
    if (tag == kTagNumber) {
        // A rack count is a whole number: a sign, a decimal point or a range would be read
        // as some other number later.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        return digits.match(t).hasMatch() ? QString() : QStringLiteral("请输入数字。");
    }
    if (tag == kTagLibraryName) {
        // Library files are compared without case: the same name in other letters is the same
        // file where file names ignore case.
        if (existingNames.contains(t, Qt::CaseInsensitive))
            return QStringLiteral("设定的材料库有重复。");
        if (t.isEmpty())
            return QStringLiteral("设定的材料库不能为空。");
        // The name becomes a file name in the library folder.
        static const QRegularExpression refused(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]"));
        if (refused.match(t).hasMatch() || t.startsWith(QLatin1Char('.')))
            return QStringLiteral("材料库名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。");
        return QString();
    }
    return QString();
}

void TfrmPubIn::btOKClick() {
    const QString why = refusal(edIn->text(), tag_, names_);
    if (!why.isEmpty()) {
        prompt_.info(why, kCaptionHint);
        edIn->setFocus();
        return;
    }
    result_ = edIn->text().trimmed();
    accept();
}

std::optional<QString> TfrmPubIn::ask(QWidget* parent, UserPrompt& prompt, const QString& caption,
                                      const QString& label, const QString& initial, int tag,
                                      const QStringList& existingNames) {
    TfrmPubIn box(prompt, parent);
    box.setup(caption, label, initial, tag, existingNames);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.value();
}

} // namespace quarno::ui
