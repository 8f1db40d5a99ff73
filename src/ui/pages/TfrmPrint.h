#pragma once

// The preview page "预览打印" of the project editor: the reports the project offers, with ticks;
// the prepared pages of one report or of every ticked one; zoom, page list and navigation;
// printing, export to PDF, workbook and ODF text; editing, saving and discarding the cover and
// the compilation notes. The pages are prepared by the report engine (ReportPreparation.h) and
// kept in memory while the page is shown.

#include "PreparedDocument.h"
#include "ReportCatalogue.h"
#include "ReportPreparation.h"

#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPrinter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarno {
class ProjectSession;
class TDM;
} // namespace quarno

namespace quarno::ui {

class ReportPreview;

class TfrmPrint : public QWidget {
    Q_OBJECT
public:
    enum class Format { Pdf, Xlsx, Odt };

    TfrmPrint(TDM& dm, ProjectSession& session, QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // What the editor hands over before LoadReportList: the works in tree order and whether its
    // audit page is shown.
    void setWorks(const QList<qint64>& works) { works_ = works; }
    void setAuditPageVisible(bool visible) { auditPageVisible_ = visible; }
    // "关 闭": the editor goes back to its Table 1 page.
    std::function<void()> onClose;

    // Reads the settings, the saved cover and notes and the catalogue; fills the report list.
    void LoadReportList();

    // Commands.
    void previewReport(int row); // selecting a report of the list
    void multiPreview();         // "多选预览"
    void setAllChecked(bool on); // "全选"
    void setChecked(int row, bool on);
    void saveCurrentReport(); // "保存当前报表"
    void rebuildCover();      // "重编封面"
    void print();             // "打 印": the print dialog, all pages or a range
    void printCurrentPage();  // "打印当前页"
    // Writes the shown pages [from, to] (0-based) to a printer; false when nothing was printed.
    bool printTo(QPrinter& printer, int from, int to);
    // "导出PDF", "导出Excel", "导出Word": asks for the file, writes it; the path written or empty.
    QString exportAs(Format format);
    // Sets an editable text (cover, notes) of the shown document; false after a message.
    bool editText(const QString& editId, const QString& text);
    void editTextInteractively(const QString& editId);
    void openTemplateEditor(); // "编辑报表模板"

    // Zoom box texts: "200%" ... "10%", "页面宽度", "整页", "双页".
    void setZoomText(const QString& text);
    void zoomBy(int points); // "放大" +10, "缩小" -10, within 10 to 500
    void goToPage(int page);

    // For the window's tests.
    QTreeWidget* reportList() const { return lvRepList_; }
    ReportPreview* preview() const { return preview_; }
    QComboBox* pageList() const { return cbRepName_; }
    QComboBox* zoomBox() const { return cbZoom_; }
    QLabel* pageLabel() const { return lbPageNo_; }
    QToolButton* button(const QString& objectName) const;
    const reports::PreparedDocument& document() const { return doc_; }
    const QList<reports::CatalogueEntry>& entries() const { return entries_; }
    // The sections of the shown document, as prepared.
    const QList<reports::ReportSection>& shownSections() const { return shown_; }

private:
    reports::ReportContext context() const;
    reports::PreparationOptions options() const;
    // Prepares the sections of `chosen` and shows them; false when nothing changed.
    bool prepareAndShow(const QList<reports::CatalogueEntry>& chosen);
    void fillPageList();
    void pageShown(int page);
    void updateCommands();
    int selectedRow() const;
    // The section of the shown document that holds the chosen cover (1) or notes (2), or -1.
    int sectionOfKind(int k) const;
    QString exportFolder() const;

    TDM& dm_;
    ProjectSession& session_;
    QList<qint64> works_;
    bool auditPageVisible_ = false;
    QString department_;
    QString templateSet_;
    QByteArray savedCover_;
    QByteArray savedNotes_;
    // Texts edited since the page was shown, by template name; they stand in for the saved blob.
    QHash<QString, QHash<QString, QString>> edits_;
    QList<reports::CatalogueEntry> entries_;
    QList<reports::ReportSection> shown_;
    reports::PreparedDocument doc_;
    bool filling_ = false;
    bool ticked_ = false; // the report list's item pressed last changed its tick
    int shownRow_ = -1;   // the report shown alone, -1 for a multi-preview

    QTreeWidget* lvRepList_;
    QCheckBox* ckSelAll_;
    ReportPreview* preview_;
    QComboBox* cbZoom_;
    QComboBox* cbRepName_;
    QLabel* lbPageNo_;
};

} // namespace quarno::ui
