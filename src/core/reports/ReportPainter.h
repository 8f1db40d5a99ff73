#pragma once

// Paints prepared pages onto any painter: the preview's widget, a printer, a PDF writer, an image.

#include "PreparedDocument.h"

#include <QString>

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

// Writes the document as PDF (fonts embedded, text extractable). The file is replaced only once
// the whole document is written.
bool writePdf(const PreparedDocument& doc, const QString& path, QString* error = nullptr);

} // namespace quarno::reports
