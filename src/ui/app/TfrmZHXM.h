#pragma once

#include "ProjectUpgrades.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QTableWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// "转换低版本项目": the catalogue projects made by another program version,
// converted by range, by chosen files, or the management database itself.
class TfrmZHXM : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZHXM(TDM& dm, QWidget* parent = nullptr);

    // The project management window re-reads its catalogue.
    std::function<void()> catalogueChanged;

    QTableWidget* grid() const { return grid_; }
    QComboBox* firstBox() const { return cbFirst_; }
    QComboBox* lastBox() const { return cbLast_; }
    void btConvertClick();
    void btFilesClick();
    void btManagementClick();

private:
    void fill();
    void markRange();
    TDM& dm_;
    QList<OutdatedProject> projects_;
    QTableWidget* grid_;
    QComboBox* cbFirst_;
    QComboBox* cbLast_;
};

} // namespace quarno::ui
