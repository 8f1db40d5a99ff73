/*
 * Turns prepared display pages into painter calls. paintPage maps each item's millimetre rectangle
 * to device pixels and draws its text and borders. PaintJob opens one QPainter on a paged device
 * when it paints its first page, sets each page's size and orientation before painting that page,
 * and ends the painter in finish() or its destructor. paintDocument runs a single PaintJob.
 * writePdf runs paintDocument on a PDF writer that writes into a save file, and commits the file
 * only when painting succeeded.
 */
#include "ReportPainter.h"

#include "ReportTemplate.h"

#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

namespace quarno::reports {

namespace {

// Sorts the page's two sides so the shorter one is the width, then leaves the turn to the
// orientation. Example: a 297 x 210 landscape page becomes a 210 x 297 size with Landscape.
QPageLayout layoutFor(const DisplayPage& page) {
    const QSizeF portrait(std::min(page.sizeMm.width(), page.sizeMm.height()),
                          std::max(page.sizeMm.width(), page.sizeMm.height()));
    QPageSize size(portrait, QPageSize::Millimeter);
    const QPageSize a4(QPageSize::A4);
    // A size within half a millimetre of 210 x 297 is swapped for the named A4 size, so the device
    // gets the standard paper and not a custom one of nearly the same size.
    if (std::abs(portrait.width() - 210) < 0.5 && std::abs(portrait.height() - 297) < 0.5)
        size = a4;
    // The layout has no margins, so the page's full rectangle is the area that item coordinates
    // are measured from.
    return QPageLayout(size, page.orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

} // namespace

// Saves the painter state on entry and restores it on exit, so the pens and fonts set here do not
// leak into the caller's painting.
void paintPage(QPainter& painter, const DisplayPage& page, qreal pxPerMm, QPointF origin) {
    painter.save();
    // Example of the font sizing below: a PDF at 720 dpi gives pxPerMm = 720 / 25.4, so size *
    // pxPerMm * 25.4 / 720 = size and the point size is unchanged. On a 96 dpi screen at zoom 2,
    // the point size doubles with the zoom.
    const qreal dpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    auto toPx = [&](const QRectF& mm) {
        return QRectF(origin.x() + mm.x() * pxPerMm, origin.y() + mm.y() * pxPerMm, mm.width() * pxPerMm,
                      mm.height() * pxPerMm);
    };
    for (const auto& it : page.items) {
        const QRectF r = toPx(it.rect);
        // Borders are never drawn thinner than half a pixel, so a zero width or a small zoom still
        // shows a hairline.
        QPen pen(Qt::black, std::max<qreal>(0.5, it.borderWidth * pxPerMm));
        pen.setCapStyle(Qt::SquareCap);
        // A line item runs from its rectangle's top-left to its bottom-right corner. A rectangle
        // of zero height gives a horizontal line and one of zero width gives a vertical line.
        if (it.kind == DisplayItem::Line) {
            painter.setPen(pen);
            painter.drawLine(r.topLeft(), r.bottomRight());
            continue;
        }
        if (!it.text.isEmpty()) {
            QFont f(it.family);
            f.setFamilies(
                {it.family, QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
            // Points relative to the device: a size in points on paper whatever the zoom.
            f.setPointSizeF(std::max<qreal>(0.5, it.size * pxPerMm * 25.4 / dpi));
            f.setBold(it.bold);
            painter.setFont(f);
            painter.setPen(Qt::black);
            const qreal pad = it.padding * pxPerMm;
            // Padding narrows the text area on the left and right only. Vertical placement comes
            // from the alignment flags.
            const QRectF inner = r.adjusted(pad, 0, -pad, 0);
            // An item with no alignment (0) is drawn left-aligned and centred vertically.
            int flags = it.align ? it.align : int(Qt::AlignLeft | Qt::AlignVCenter);
            if (it.wrap)
                flags |= Qt::TextWordWrap;
            if (flags & Qt::AlignJustify && !it.wrap) {
                // One set line stretched over its width: a justified line of flowing text.
                QTextOption opt(Qt::AlignJustify);
                opt.setWrapMode(QTextOption::NoWrap);
                // Qt does not justify the last line of a paragraph. Ending the text with a line
                // separator stops the single line from counting as a last line, so it is stretched
                // to the full width.
                painter.drawText(inner, it.text + QChar(QChar::LineSeparator), opt);
            } else {
                painter.drawText(inner, flags, it.text);
            }
        }
        // Borders are drawn after the text, so they lie on top of any glyph that reaches the edge.
        if (it.borders) {
            painter.setPen(pen);
            if (it.borders & BorderLeft)
                painter.drawLine(r.topLeft(), r.bottomLeft());
            if (it.borders & BorderTop)
                painter.drawLine(r.topLeft(), r.topRight());
            if (it.borders & BorderRight)
                painter.drawLine(r.topRight(), r.bottomRight());
            if (it.borders & BorderBottom)
                painter.drawLine(r.bottomLeft(), r.bottomRight());
        }
    }
    painter.restore();
}

// The job is finished only when append succeeded. On failure, the PaintJob destructor still ends
// the painter.
bool paintDocument(const PreparedDocument& doc, QPagedPaintDevice& device, int from, int to) {
    PaintJob job(device);
    return job.append(doc, from, to) && job.finish();
}

PaintJob::PaintJob(QPagedPaintDevice& device) : device_(device) {}

// Ends an unfinished job, so a painter that was begun is always ended, even when the caller never
// calls finish().
PaintJob::~PaintJob() {
    finish();
}

bool PaintJob::append(const PreparedDocument& doc, int from, int to) {
    if (doc.isEmpty())
        return false;
    // A negative or too large `to` means the last page, and `from` is clamped into [0, to].
    // Example: with 5 pages, from 7 and to -1 become pages 4 to 4.
    if (to < 0 || to >= doc.pageCount())
        to = doc.pageCount() - 1;
    from = std::clamp(from, 0, to);
    for (int i = from; i <= to; ++i) {
        // The layout is set before begin() and before newPage(), so both the first page and each
        // later page take their own size and orientation.
        device_.setPageLayout(layoutFor(doc.pages[i]));
        if (!painter_) {
            painter_ = std::make_unique<QPainter>();
            // When begin() fails, the painter is dropped, so a later append tries begin() again
            // and finish() has nothing to end.
            if (!painter_->begin(&device_)) {
                painter_.reset();
                return false;
            }
            painter_->setRenderHint(QPainter::Antialiasing, true);
            painter_->setRenderHint(QPainter::TextAntialiasing, true);
        } else if (!device_.newPage()) {
            return false;
        }
        // The paint rect is the full page (no margins in the device layout), offset by whatever
        // unprintable border a printer keeps.
        const qreal pxPerMm = device_.logicalDpiX() / 25.4;
        const QRectF paper = device_.pageLayout().fullRectPixels(device_.logicalDpiX());
        const QRectF paint = device_.pageLayout().paintRectPixels(device_.logicalDpiX());
        // The painter's origin is the paint rectangle, so subtracting its corner from the paper's
        // puts millimetre 0,0 at the paper's edge. Example: a printer that keeps 50 px unprintable
        // gives origin (-50, -50).
        paintPage(*painter_, doc.pages[i], pxPerMm, paper.topLeft() - paint.topLeft());
    }
    return true;
}

// Can be called repeatedly: once the painter is reset, later calls return true without touching
// the device.
bool PaintJob::finish() {
    if (!painter_)
        return true;
    const bool ok = painter_->end();
    painter_.reset();
    return ok;
}

// Fails on an empty document before any file is opened, so an existing file at `path` is left as
// it was.
bool writePdf(const PreparedDocument& doc, const QString& path, QString* error) {
    if (doc.isEmpty()) {
        if (error)
            *error = QStringLiteral("没有可导出的报表页。");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    bool ok = false;
    {
        QPdfWriter writer(&file);
        // The resolution sets the device's pixel grid only. paintPage sizes fonts against the
        // device dpi, so text sizes do not depend on this value.
        writer.setResolution(720);
        writer.setCreator(QStringLiteral("Quarno"));
        writer.setTitle(doc.sections.isEmpty() ? QString() : doc.sections.first().label);
        ok = paintDocument(doc, writer);
    }
    if (!ok) {
        // Discards the partly written temporary file and leaves any existing file at `path`
        // untouched.
        file.cancelWriting();
        if (error)
            *error = QStringLiteral("无法写入 PDF 文件。");
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace quarno::reports
