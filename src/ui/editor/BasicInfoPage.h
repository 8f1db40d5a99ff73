#pragma once

#include "ProjectRows.h"
#include "WorkList.h"

#include <QScrollArea>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLineEdit;
class QToolButton;

namespace quarno {
struct PageMarks;
}

namespace quarno::ui {

// The page "  基本信息": the project row and the current work's row and page parameters.
// Typing in the names is passed on at once; the changes that need recomputing set the marks.
class BasicInfoPage : public QScrollArea {
    Q_OBJECT
public:
    explicit BasicInfoPage(QWidget* parent = nullptr);

    // The drop-down lists: material libraries and the catalogue's people and organisations.
    void setLists(const QStringList& materialLibraries, const QHash<QString, QStringList>& catalogueValues);
    void setMarks(PageMarks* marks) { marks_ = marks; }
    void load(const ProjectInfo& project, const WorkInfo& work,
              const BasicInfo::WorkPageParameters& parameters, bool newProject);
    void store(ProjectInfo& project, WorkInfo& work, BasicInfo::WorkPageParameters& parameters) const;
    void focusWorkName();

    QLineEdit* edXMMC;
    QLineEdit* edXMBH;
    QComboBox* cbXMJD;
    QLineEdit* edGCMC;
    QLineEdit* edGCBH;
    QComboBox* cbGCXZ;
    QComboBox* cbZYLB;
    QLineEdit* edZYDH;
    QToolButton* btZYDH;
    QComboBox* cbSBCLK;
    QComboBox* cbSGDQ;
    QDoubleSpinBox* neSGJL;
    QCheckBox* ckJQYBF;
    QDoubleSpinBox* neYBFFL;
    QToolButton* btYBFFL;
    QCheckBox* ckJQJSLS;
    QDoubleSpinBox* neJSLSFL;
    QDateEdit* dtpBZRQ;
    QHash<QString, QComboBox*> people; // JSDW … BZZH

Q_SIGNALS:
    void projectNameEdited(const QString& name);
    void workNameEdited(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void mark(int PageMarks::*field, int value);
    void enableRates();

    PageMarks* marks_ = nullptr;
    bool loaded_ = false;
    bool newProject_ = false;
    QList<QWidget*> order_;
};

} // namespace quarno::ui
