#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

// "添加一项费用" (and "编辑自增费用" with the position fixed): a name, a formula evaluated on
// every change over the work's variables, the amount, and where the line goes.
class TfrmTJFY : public QDialog {
    Q_OBJECT
public:
    TfrmTJFY(TDM& dm, Database& db, qint64 gcid, QWidget* parent = nullptr);

    QString feeName() const;
    QString formula() const;
    double amount() const { return amount_; }
    bool formulaValid() const { return valid_; }
    // "总计之前": the fee counts in 总计.
    bool beforeTotal() const;
    void setValues(const QString& name, const QString& formula, bool beforeTotal, bool positionFixed);

    QLineEdit* nameEdit() const { return edName_; }
    QLineEdit* formulaEdit() const { return edFormula_; }
    QLabel* amountLabel() const { return lbAmount_; }
    QLabel* errorLabel() const { return lbError_; }
    QComboBox* positionBox() const { return cbPosition_; }

    void accept() override;

private:
    void evaluate();
    void pickVariable();

    TDM& dm_;
    Database& db_;
    qint64 gcid_;
    double amount_ = 0;
    bool valid_ = true;
    QLineEdit* edName_;
    QLineEdit* edFormula_;
    QLabel* lbAmount_;
    QLabel* lbError_;
    QLabel* lbCounts_;
    QComboBox* cbPosition_;
};

} // namespace quarno::ui
