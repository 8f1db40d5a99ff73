/*
 * Builds the discount dialog: a base picked from a list read out of the management database for
 * the given mode, a per-cent rate, and 确 定/取 消. The caller runs it modally and reads base() and
 * rate() once it returns Accepted. The overridden accept() keeps the dialog open while no base is
 * chosen.
 */
#include "TfrmGCYH.h"

#include "TDM.h"
#include "Table1Lines.h"
#include "UserPrompt.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmGCYH::TfrmGCYH(TDM& dm, int mode, QWidget* parent) : QDialog(parent), dm_(dm) {
    setObjectName(QStringLiteral("frmGCYH"));
    setWindowTitle(mode == 2 ? QStringLiteral("施工费优惠") : QStringLiteral("工程优惠"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cbJS_ = new QComboBox(this);
    cbJS_->setObjectName(QStringLiteral("cbJS"));
    cbJS_->setMinimumWidth(260);
    // Without a management database the list stays empty; the combo is not editable, so no base
    // can be picked.
    if (Database* management = dm.acSys())
        cbJS_->addItems(table1::discountBases(*management, mode));
    // Index -1 starts with no base chosen, so the user must pick one before accept() lets the
    // dialog close.
    cbJS_->setCurrentIndex(-1);
    form->addRow(QStringLiteral("计算基数"), cbJS_);
    neYHL_ = new QDoubleSpinBox(this);
    neYHL_->setObjectName(QStringLiteral("neYHL"));
    neYHL_->setRange(0, 100);
    neYHL_->setDecimals(2);
    neYHL_->setValue(0);
    form->addRow(QStringLiteral("优惠率(%)"), neYHL_);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("确 定"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取 消"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmGCYH::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

QString TfrmGCYH::base() const {
    // Trimmed, so a text of spaces alone counts as empty in accept().
    return cbJS_->currentText().trimmed();
}

double TfrmGCYH::rate() const {
    return neYHL_->value();
}

void TfrmGCYH::accept() {
    if (base().isEmpty()) {
        dm_.prompt()->info(QStringLiteral("计算基数不能为空。"), kCaptionHint);
        return;
    }
    QDialog::accept();
}

} // namespace quarno::ui
