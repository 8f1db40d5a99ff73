#pragma once

#include "PreparedDocument.h"
#include "ReportTemplate.h"
#include "TemplateEditing.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;

namespace quarno {
class Database;
class TDM;
} // namespace quarno

namespace quarno::ui {

// The pages of a prepared document one below the other, for the editor's preview.
class PagesView : public QWidget {
    Q_OBJECT
public:
    explicit PagesView(QWidget* parent = nullptr);
    void setDocument(const reports::PreparedDocument& doc);
    const reports::PreparedDocument& document() const { return doc_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    reports::PreparedDocument doc_;
    qreal pxPerMm_ = 2.2;
};

// "报表模板": a template's XML beside a live preview of its report, the template's errors
// listed by line. "保存" writes only a template that parses, and keeps the previous file when
// the write fails.
class TfrmReportEditor : public QDialog {
    Q_OBJECT
public:
    // `project`: the working copy whose report is previewed; null previews sample rows.
    TfrmReportEditor(TDM& dm, const QString& templatePath, Database* project, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return edXML_; }
    QListWidget* errorList() const { return lbErrors_; }
    PagesView* preview() const { return preview_; }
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
    // "关闭" and Esc: asks about unsaved changes first.
    void reject() override;

private:
    TDM& dm_;
    QString path_;
    Database* project_;
    reports::TemplateReport report_;
    QPlainTextEdit* edXML_;
    QListWidget* lbErrors_;
    QLabel* lbSource_;
    QScrollArea* scroll_;
    PagesView* preview_;
    QPushButton* btSave_;
    QTimer* timer_;
    QByteArray saved_;
};

} // namespace quarno::ui
