/*
 * Builds the dialog for adding or editing one fee: a name, a formula, the amount it yields and
 * whether the line goes before or after 总计. Every change to the formula text calls evaluate(),
 * which asks evaluateAddedFee for the amount against work gcid_ and updates amount_, valid_, the
 * amount label and the red error label together. The "..." button opens TfrmCKBL on its Table2Tab
 * and appends the chosen variable name to the formula. accept() closes the dialog only with a
 * non-blank name and a formula that evaluates as valid, so after Accepted the caller's amount()
 * and formula() agree.
 */
#include "TfrmTJFY.h"

#include "FeePages.h"
#include "TDM.h"
#include "TfrmCKBL.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmTJFY::TfrmTJFY(TDM& dm, Database& db, qint64 gcid, QWidget* parent)
    : QDialog(parent), dm_(dm), db_(db), gcid_(gcid) {
    setObjectName(QStringLiteral("frmTJFY"));
    setWindowTitle(QStringLiteral("添加一项费用"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edName_ = new QLineEdit(this);
    edName_->setObjectName(QStringLiteral("edFYMC"));
    form->addRow(QStringLiteral("费用名称"), edName_);
    auto* formulaRow = new QHBoxLayout;
    edFormula_ = new QLineEdit(this);
    edFormula_->setObjectName(QStringLiteral("edJSGS"));
    auto* pick = new QPushButton(QStringLiteral("..."), this);
    pick->setObjectName(QStringLiteral("btBL"));
    pick->setFixedWidth(32);
    formulaRow->addWidget(edFormula_, 1);
    formulaRow->addWidget(pick);
    form->addRow(QStringLiteral("计算公式"), formulaRow);
    lbAmount_ = new QLabel(this);
    lbAmount_->setObjectName(QStringLiteral("lbFY"));
    form->addRow(QStringLiteral("费用"), lbAmount_);
    lbError_ = new QLabel(QStringLiteral("计算公式不合法，请检查！"), this);
    lbError_->setObjectName(QStringLiteral("lbError"));
    lbError_->setStyleSheet(QStringLiteral("color: red;"));
    lbError_->setVisible(false);
    form->addRow(QString(), lbError_);
    cbPosition_ = new QComboBox(this);
    cbPosition_->setObjectName(QStringLiteral("cbTJWZ"));
    cbPosition_->addItems({QStringLiteral("总计之后"), QStringLiteral("总计之前")});
    form->addRow(QStringLiteral("添加位置"), cbPosition_);
    lbCounts_ = new QLabel(QStringLiteral("该费用将计入总计"), this);
    lbCounts_->setVisible(false);
    form->addRow(QString(), lbCounts_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmTJFY::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textChanged also fires on programmatic setText, so setValues() and pickVariable()
    // re-evaluate through this connection as well.
    connect(edFormula_, &QLineEdit::textChanged, this, [this] { evaluate(); });
    connect(pick, &QPushButton::clicked, this, [this] { pickVariable(); });
    // Index 1 is "总计之前", the same index beforeTotal() tests; the note that the fee counts in 总计 is
    // shown only for that position.
    connect(cbPosition_, &QComboBox::currentIndexChanged, this,
            [this](int index) { lbCounts_->setVisible(index == 1); });
    // Runs once at construction so the amount label and valid_ describe the empty formula before
    // the user types anything.
    evaluate();
}

QString TfrmTJFY::feeName() const {
    // Trimmed, so a name of only spaces counts as empty in accept().
    return edName_->text().trimmed();
}

QString TfrmTJFY::formula() const {
    return edFormula_->text().trimmed();
}

bool TfrmTJFY::beforeTotal() const {
    return cbPosition_->currentIndex() == 1;
}

void TfrmTJFY::setValues(const QString& name, const QString& formula, bool before, bool positionFixed) {
    edName_->setText(name);
    edFormula_->setText(formula);
    // Changing the index fires currentIndexChanged, which shows or hides the 总计 note; a fixed
    // position only disables the box and keeps the chosen value.
    cbPosition_->setCurrentIndex(before ? 1 : 0);
    cbPosition_->setEnabled(!positionFixed);
}

void TfrmTJFY::evaluate() {
    // The untrimmed text is evaluated, while formula() hands callers the trimmed text.
    amount_ = evaluateAddedFee(dm_, db_, gcid_, edFormula_->text(), &valid_);
    lbAmount_->setText(QString::number(amount_, 'f', 2));
    lbError_->setVisible(!valid_);
}

void TfrmTJFY::pickVariable() {
    TfrmCKBL viewer(db_, gcid_, this);
    viewer.setWindowTitle(QStringLiteral("调用变量(双击进行选择)"));
    viewer.setCurrentTab(TfrmCKBL::Table2Tab);
    // A cancelled picker, or one that returns no name, leaves both fields unchanged.
    if (viewer.exec() != QDialog::Accepted)
        return;
    const QString name = viewer.selectedName();
    if (name.isEmpty())
        return;
    // The picked name also becomes the fee name, but only while the name is blank; it is always
    // added at the end of the formula, not at the cursor.
    if (edName_->text().trimmed().isEmpty())
        edName_->setText(name);
    edFormula_->setText(edFormula_->text() + name);
}

void TfrmTJFY::accept() {
    if (feeName().isEmpty()) {
        // With no prompt the refusal is silent, but the dialog still stays open.
        if (dm_.prompt())
            dm_.prompt()->info(QStringLiteral("费用名称不能为空。"));
        return;
    }
    // Evaluates again at the moment of confirming, so valid_ matches the current text rather than
    // the last keystroke's result.
    evaluate();
    if (!valid_) {
        if (dm_.prompt())
            dm_.prompt()->info(QStringLiteral("计算公式不合法，请检查！"));
        return;
    }
    QDialog::accept();
}

} // namespace quarno::ui
