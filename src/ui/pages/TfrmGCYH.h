#pragma once

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// The discount dialog of the Table 1 page: "工程优惠" (mode 1) or "施工费优惠" (mode 2), a base
// from the management table glYHJS and a rate in per cent.
class TfrmGCYH : public QDialog {
    Q_OBJECT
public:
    TfrmGCYH(TDM& dm, int mode, QWidget* parent = nullptr);

    QString base() const;
    double rate() const;
    QComboBox* baseBox() const { return cbJS_; }
    QDoubleSpinBox* rateBox() const { return neYHL_; }

    // "确 定": refuses an empty base.
    void accept() override;

private:
    TDM& dm_;
    QComboBox* cbJS_;
    QDoubleSpinBox* neYHL_;
};

} // namespace quarno::ui
