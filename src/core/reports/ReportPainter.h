#pragma once

// Paints prepared pages onto any painter: the preview's widget, a printer, a PDF writer, an image.

#include "PreparedDocument.h"

#include <QString>

#include <memory>

class QPainter;
class QPagedPaintDevice;

namespace quarno::reports {

// Paints one page with its top-left corner at `origin` (device pixels), `pxPerMm` device pixels per
// millimetre (zoom included). Fonts are sized for the painter's device, so a page looks the same
// on paper, in a PDF and on screen.
void paintPage(QPainter& painter, const DisplayPage& page, qreal pxPerMm, QPointF origin = {});

// Paints pages [from, to] (0-based, inclusive; to -1: the last) onto a paged device, setting each
// page's size and orientation before it. False when the device cannot be painted on.
bool paintDocument(const PreparedDocument& doc, QPagedPaintDevice& device, int from = 0, int to = -1);

// Several documents painted one after another as one job on one device: a printer writing a
// file gets them all in that file instead of each replacing the one before. The job starts
// with the first page appended and ends with finish() (or the destructor).
class PaintJob {
public:
    explicit PaintJob(QPagedPaintDevice& device);
    ~PaintJob();
    PaintJob(const PaintJob&) = delete;
    PaintJob& operator=(const PaintJob&) = delete;

    // Pages [from, to] of `doc` after those painted so far. False when the device cannot be
    // painted on.
    bool append(const PreparedDocument& doc, int from = 0, int to = -1);
    // Ends the job; false when the device reported a failure. True when nothing was appended.
    bool finish();

private:
    QPagedPaintDevice& device_;
    std::unique_ptr<QPainter> painter_;
};

// Writes the document as PDF (fonts embedded, text extractable). The file is replaced only once
// the whole document is written.
bool writePdf(const PreparedDocument& doc, const QString& path, QString* error = nullptr);

} // namespace quarno::reports
