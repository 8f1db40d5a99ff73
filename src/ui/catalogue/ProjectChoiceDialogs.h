#pragma once

#include "ProjectFileOps.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QTreeWidget;
class QTableWidget;
class QCheckBox;
class QPushButton;

namespace quarno::ui {

// The copy and delete dialogs: the project with its single works as a
// tri-state check tree, all ticked and expanded at the start.
class ProjectChoiceDialog : public QDialog {
    Q_OBJECT
public:
    enum Kind { Copy, Delete };
    ProjectChoiceDialog(Kind kind, const CatalogueProject& project, QWidget* parent = nullptr);

    // JBXX IDs of the ticked single works.
    QList<int> tickedWorks() const;
    QString pasteName() const;
    QTreeWidget* tree() const { return tree_; }
    QLineEdit* nameEdit() const { return name_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    // Runs the operation on "确 定"; the dialog closes only when it returns
    // true, so a refusal is read with the choice still on screen. Unset, OK
    // just accepts.
    std::function<bool(ProjectChoiceDialog&)> onAccept;

private:
    QTreeWidget* tree_;
    QLineEdit* name_ = nullptr;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// "请选择要导入的项目": the projects found in the packages, all ticked.
class ImportChoiceDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportChoiceDialog(QList<PackagedProject>& projects, QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }

private:
    QList<PackagedProject>& projects_;
    QTableWidget* table_;
    QCheckBox* all_;
};

} // namespace quarno::ui
