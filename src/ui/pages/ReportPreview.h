#pragma once

// The preview of prepared report pages: one page (or two side by side) at a zoom, painted by the
// same painter as the printer and the PDF. Editable texts (cover, notes) are tinted; a double
// click on one asks to edit it.

#include "PreparedDocument.h"

#include <QScrollArea>

namespace quarno::ui {

class ReportPageCanvas;

class ReportPreview : public QScrollArea {
    Q_OBJECT
public:
    enum class Fit { Percent, PageWidth, WholePage, TwoPages };

    explicit ReportPreview(QWidget* parent = nullptr);

    // The document is shared with the owner, who keeps it alive while it is shown.
    void setDocument(const reports::PreparedDocument* doc);
    const reports::PreparedDocument* document() const { return doc_; }
    void documentChanged(); // pages or texts changed: painted again, the page kept when it still exists

    int currentPage() const { return page_; }
    void setCurrentPage(int page);

    void setZoom(Fit fit, int percent = 100);
    Fit fit() const { return fit_; }
    int percent() const { return percent_; }
    // Pixels per millimetre the page is painted at (the fits worked out for the viewport).
    qreal pxPerMm() const;

    // The edit id of the editable item at a point of the canvas, empty when none.
    QString editIdAt(QPoint canvasPos) const;
    QWidget* canvas() const;

Q_SIGNALS:
    void pageChanged(int page);
    void editRequested(const QString& editId);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class ReportPageCanvas;
    void relayout();
    QList<int> shownPages() const;
    QPointF pageOrigin(int slot) const;

    const reports::PreparedDocument* doc_ = nullptr;
    ReportPageCanvas* canvas_;
    int page_ = 0;
    Fit fit_ = Fit::WholePage;
    int percent_ = 100;
};

// The zoom box's choices: "200%" ... "10%", "页面宽度", "整页", "双页".
QStringList previewZoomChoices();
// A zoom box text as a fit, or as a percentage of 10 to 500 ("75%", "75"); false for any other.
bool readPreviewZoom(const QString& text, ReportPreview::Fit& fit, int& percent);
// The zoom box text of a preview's zoom.
QString previewZoomText(const ReportPreview& preview);

} // namespace quarno::ui
