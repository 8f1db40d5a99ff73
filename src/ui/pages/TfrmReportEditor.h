#pragma once

#include "PreparedDocument.h"
#include "ReportTemplate.h"
#include "TemplateEditing.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

class ReportPreview;

// "报表模板": a template's XML beside a live preview of its report, the template's errors
// listed by line. "保存" writes only a template that parses, and keeps the previous file when
// the write fails. The preview shows one page at a time, fitted to the pane's width unless the
// zoom box says otherwise.
class TfrmReportEditor : public QDialog {
    Q_OBJECT
public:
    // `project`: the working copy whose report is previewed; null previews sample rows.
    TfrmReportEditor(TDM& dm, const QString& templatePath, Database* project, QWidget* parent = nullptr);

    const QString& templatePath() const { return path_; }
    QPlainTextEdit* editor() const { return edXML_; }
    QListWidget* errorList() const { return lbErrors_; }
    ReportPreview* preview() const { return preview_; }
    const reports::PreparedDocument& document() const { return doc_; }
    QComboBox* zoomBox() const { return cbZoom_; }
    QLabel* pageLabel() const { return lbPageNo_; }
    QToolButton* priorButton() const { return btPrior_; }
    QToolButton* nextButton() const { return btNext_; }
    QSplitter* splitter() const { return splitter_; }
    QLabel* sourceLabel() const { return lbSource_; }
    QPushButton* saveButton() const { return btSave_; }
    bool isModified() const;

    // Parses the text now and refreshes the errors and the preview (the editor does it
    // shortly after typing stops).
    void refreshPreview();
    // "保存": false when the template has errors or the write failed (the message says which).
    bool save();
    // Moves the cursor to a line of the text (1-based).
    void goToLine(int line);
    // Zoom box texts as on the preview page: "200%" ... "10%", "页面宽度", "整页", "双页".
    void setZoomText(const QString& text);
    void goToPage(int page); // 0-based, kept within the pages
    // "关闭" and Esc: asks about unsaved changes first.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDM& dm_;
    QString path_;
    Database* project_;
    reports::TemplateReport report_;
    QPlainTextEdit* edXML_;
    QListWidget* lbErrors_;
    QLabel* lbSource_;
    reports::PreparedDocument doc_;
    ReportPreview* preview_;
    QComboBox* cbZoom_;
    QToolButton* btFirst_;
    QToolButton* btPrior_;
    QToolButton* btNext_;
    QToolButton* btLast_;
    QLabel* lbPageNo_;
    QSplitter* splitter_;
    bool splitDone_ = false;
    QPushButton* btSave_;
    QTimer* timer_;
    QByteArray saved_;

    void pageShown(int page);
};

} // namespace quarno::ui
