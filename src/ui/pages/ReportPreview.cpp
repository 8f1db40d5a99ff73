/*
 * Shows a prepared document in a scroll area whose one canvas widget is resized to hold the shown
 * pages. The preview keeps the document pointer (not owned), the page index and the zoom.
 * shownPages, pxPerMm and pageOrigin turn these into the pages, scale and positions used alike for
 * painting and for finding the text under the mouse. A change of document, page, zoom or viewport
 * size ends in relayout, which resizes and repaints the canvas.
 */
#include "ReportPreview.h"

#include "ReportPainter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace quarno::ui {

using namespace quarno::reports;

namespace {
constexpr int kGap = 12; // pixels around and between pages
} // namespace

class ReportPageCanvas : public QWidget {
public:
    explicit ReportPageCanvas(ReportPreview* owner) : QWidget(owner), owner_(owner) {
        setObjectName(QStringLiteral("previewCanvas"));
        setAutoFillBackground(false);
    }

protected:
    // Grey fills the whole canvas; each shown page gets a dark shadow 3 pixels down and right,
    // then white paper, then the tint of editable items, and paintPage draws the contents last so
    // the text lies over the tint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(128, 128, 128));
        const auto* doc = owner_->doc_;
        if (!doc || doc->isEmpty())
            return;
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        const qreal k = owner_->pxPerMm();
        const QList<int> pages = owner_->shownPages();
        for (int slot = 0; slot < pages.size(); ++slot) {
            const DisplayPage& page = doc->pages[pages[slot]];
            const QPointF o = owner_->pageOrigin(slot);
            const QRectF paper(o, QSizeF(page.sizeMm.width() * k, page.sizeMm.height() * k));
            p.fillRect(paper.translated(3, 3), QColor(60, 60, 60));
            p.fillRect(paper, Qt::white);
            // Editable texts are tinted on screen only.
            for (const DisplayItem& it : page.items)
                if (!it.editId.isEmpty())
                    p.fillRect(QRectF(o.x() + it.rect.x() * k, o.y() + it.rect.y() * k, it.rect.width() * k,
                                      it.rect.height() * k),
                               QColor(255, 250, 205));
            paintPage(p, page, k, o);
        }
    }

    void mouseDoubleClickEvent(QMouseEvent* e) override {
        const QString id = owner_->editIdAt(e->position().toPoint());
        if (!id.isEmpty())
            Q_EMIT owner_->editRequested(id);
    }

    // Move events arrive without a pressed button only because the constructor turns on mouse
    // tracking; the I-beam marks an editable text under the pointer.
    void mouseMoveEvent(QMouseEvent* e) override {
        setCursor(owner_->editIdAt(e->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::IBeamCursor);
    }

private:
    ReportPreview* owner_;
};

ReportPreview::ReportPreview(QWidget* parent) : QScrollArea(parent), canvas_(new ReportPageCanvas(this)) {
    setObjectName(QStringLiteral("rmPreview"));
    setWidget(canvas_);
    setWidgetResizable(false);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A scroll bar that comes and goes would change the width a page is fitted to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    canvas_->setMouseTracking(true);
    relayout();
}

QWidget* ReportPreview::canvas() const {
    return canvas_;
}

void ReportPreview::setDocument(const PreparedDocument* doc) {
    doc_ = doc;
    // A new document always starts at its first page, and pageChanged is emitted even when the
    // index was already 0.
    page_ = 0;
    relayout();
    Q_EMIT pageChanged(page_);
}

void ReportPreview::documentChanged() {
    const int pages = doc_ ? doc_->pageCount() : 0;
    // Example: on page 5 when the document now has 3 pages, the page becomes 2; an empty or absent
    // document gives 0.
    page_ = std::clamp(page_, 0, std::max(0, pages - 1));
    relayout();
    Q_EMIT pageChanged(page_);
}

void ReportPreview::setCurrentPage(int page) {
    if (!doc_ || doc_->isEmpty())
        return;
    // With N pages, -1 becomes 0 and N becomes N-1; the page already shown changes nothing and
    // emits nothing.
    page = std::clamp(page, 0, doc_->pageCount() - 1);
    if (page == page_)
        return;
    page_ = page;
    relayout();
    verticalScrollBar()->setValue(0);
    Q_EMIT pageChanged(page_);
}

void ReportPreview::setZoom(Fit fit, int percent) {
    fit_ = fit;
    percent_ = std::clamp(percent, 10, 500);
    relayout();
}

QList<int> ReportPreview::shownPages() const {
    if (!doc_ || doc_->isEmpty())
        return {};
    QList<int> out{page_};
    // The two-page view shows the page with its successor; on the last page only that page is
    // shown.
    if (fit_ == Fit::TwoPages && page_ + 1 < doc_->pageCount())
        out << page_ + 1;
    return out;
}

qreal ReportPreview::pxPerMm() const {
    // Screen pixels per millimetre at 100%: at 96 dpi about 3.78, so 150% gives about 5.67;
    // Percent mode, and any mode without pages, uses this.
    const qreal screen = logicalDpiX() / 25.4;
    if (!doc_ || doc_->isEmpty() || fit_ == Fit::Percent)
        return screen * percent_ / 100.0;
    const QList<int> pages = shownPages();
    qreal width = 0, height = 0;
    for (int p : pages) {
        width += doc_->pages[p].sizeMm.width();
        height = std::max(height, doc_->pages[p].sizeMm.height());
    }
    const QSize room = viewport()->size();
    // The fits divide the free viewport by the paper: the shown widths summed, less a gap before,
    // between and after. Example: an 800-pixel viewport and one 210 mm page give (800 - 24) / 210
    // ≈ 3.70. Whole and two-page fits also fit the tallest page into the height less two gaps and
    // take the smaller scale; 0.1 is the floor.
    const qreal byWidth = (room.width() - kGap * (pages.size() + 1)) / std::max<qreal>(1, width);
    if (fit_ == Fit::PageWidth)
        return std::max<qreal>(0.1, byWidth);
    const qreal byHeight = (room.height() - 2 * kGap) / std::max<qreal>(1, height);
    return std::max<qreal>(0.1, std::min(byWidth, byHeight));
}

QPointF ReportPreview::pageOrigin(int slot) const {
    const qreal k = pxPerMm();
    qreal x = kGap;
    const QList<int> pages = shownPages();
    // Pages stand side by side from the left gap, top-aligned at kGap; each earlier slot adds its
    // scaled width and one gap.
    for (int i = 0; i < slot && i < pages.size(); ++i)
        x += doc_->pages[pages[i]].sizeMm.width() * k + kGap;
    return {x, qreal(kGap)};
}

void ReportPreview::relayout() {
    const qreal k = pxPerMm();
    qreal width = kGap, height = 0;
    for (int p : shownPages()) {
        width += doc_->pages[p].sizeMm.width() * k + kGap;
        height = std::max(height, doc_->pages[p].sizeMm.height() * k);
    }
    const QSize room = viewport()->size();
    // The canvas is at least the viewport's size so the grey background fills it; wider or taller
    // pages make it scroll.
    canvas_->resize(std::max(int(std::ceil(width)), room.width()),
                    std::max(int(std::ceil(height + 2 * kGap)), room.height()));
    canvas_->update();
}

void ReportPreview::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    relayout();
}

QString ReportPreview::editIdAt(QPoint pos) const {
    const qreal k = pxPerMm();
    const QList<int> pages = shownPages();
    for (int slot = 0; slot < pages.size(); ++slot) {
        const QPointF o = pageOrigin(slot);
        // The point is turned into millimetres on each shown page with the same origin and scale
        // as painting; the first editable item whose rectangle holds it wins, and gaps or margins
        // find none.
        const QPointF mm((pos.x() - o.x()) / k, (pos.y() - o.y()) / k);
        for (const DisplayItem& it : doc_->pages[pages[slot]].items)
            if (!it.editId.isEmpty() && it.rect.contains(mm))
                return it.editId;
    }
    return {};
}

QStringList previewZoomChoices() {
    return {QStringLiteral("200%"), QStringLiteral("150%"),     QStringLiteral("100%"),
            QStringLiteral("75%"),  QStringLiteral("50%"),      QStringLiteral("25%"),
            QStringLiteral("10%"),  QStringLiteral("页面宽度"), QStringLiteral("整页"),
            QStringLiteral("双页")};
}

bool readPreviewZoom(const QString& text, ReportPreview::Fit& fit, int& percent) {
    const QString t = text.trimmed();
    if (t == QStringLiteral("页面宽度")) {
        fit = ReportPreview::Fit::PageWidth;
        return true;
    }
    if (t == QStringLiteral("整页")) {
        fit = ReportPreview::Fit::WholePage;
        return true;
    }
    if (t == QStringLiteral("双页")) {
        fit = ReportPreview::Fit::TwoPages;
        return true;
    }
    // Any other text is read as a number after every '%' is removed, so "75", "75%" and " 75 % "
    // all give 75; on false neither out value is touched, and a named fit leaves percent as it
    // was.
    QString digits = t;
    digits.remove(QLatin1Char('%'));
    bool ok = false;
    const int value = digits.trimmed().toInt(&ok);
    if (!ok || value < 10 || value > 500)
        return false;
    fit = ReportPreview::Fit::Percent;
    percent = value;
    return true;
}

QString previewZoomText(const ReportPreview& preview) {
    switch (preview.fit()) {
    case ReportPreview::Fit::PageWidth:
        return QStringLiteral("页面宽度");
    case ReportPreview::Fit::WholePage:
        return QStringLiteral("整页");
    case ReportPreview::Fit::TwoPages:
        return QStringLiteral("双页");
    case ReportPreview::Fit::Percent:
        break;
    }
    return QStringLiteral("%1%").arg(preview.percent());
}

} // namespace quarno::ui
