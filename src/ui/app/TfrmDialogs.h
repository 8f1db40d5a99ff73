#pragma once

#include "FileAssociation.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// "关于本软件": the product, its version and release date, the maker.
class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(const QString& releaseDate, QWidget* parent = nullptr);
};

// "修复项目文件": a project file is deciphered and written back compacted.
class TfrmXFXM : public QDialog {
    Q_OBJECT
public:
    explicit TfrmXFXM(TDM& dm, QWidget* parent = nullptr);
    QLineEdit* pathEdit() const { return edPath_; }
    QPushButton* repairButton() const { return btRepair_; }

private:
    TDM& dm_;
    QLineEdit* edPath_;
    QPushButton* btRepair_;
};

// "关联项目文件": the file types the program opens, ticked when the desktop
// already hands them to this program.
class TfrmGLWJ : public QDialog {
    Q_OBJECT
public:
    TfrmGLWJ(FileAssociation association, QWidget* parent = nullptr);
    QTreeWidget* list() const { return list_; }
    // "确 定": registers every row ticked now that was not ticked at opening.
    void btOKClick();

private:
    FileAssociation association_;
    QTreeWidget* list_;
    QList<bool> wasChecked_;
};

} // namespace quarno::ui
