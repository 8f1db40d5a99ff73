/*
 * Exports a prepared report document as an .xlsx workbook (through libxlsxwriter) or as an .odt
 * text document (a zip built with libarchive). Both writers first call sectionGrid, which flattens
 * the positioned text items of one section's pages into a single grid of rows, columns and merged
 * cells. writeXlsx turns each section into its own worksheet and shares cell formats through a
 * cache. writeOdt writes content.xml and styles.xml, then packs them with a mimetype entry and a
 * manifest into an uncompressed zip. Each writer writes to a staged or QSaveFile target and
 * commits it only after every step has succeeded.
 */
#include "ReportExport.h"

#include "ExportFile.h"
#include "ReportTemplate.h"
#include "SheetName.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cmath>
#include <map>
#include <xlsxwriter.h>

namespace quarno::reports {

namespace {

// Counts the digits that follow the last dot, so that a number keeps the decimals it had in print:
// "1605.93" gives 2, "12" gives 0, and "1.5e3" gives 1 because counting stops at the first
// non-digit.
int decimalsOf(const QString& text) {
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    while (dot + 1 + n < text.size() && text[dot + 1 + n].isDigit())
        ++n;
    return n;
}

// Adds up the column widths from the left and returns the first column whose right edge lies more
// than 0.05 mm past x. With columns {20, 30}, x = 10 gives 0, x = 19.97 gives 1 (it is inside the
// tolerance) and x = 60 gives the last column. An empty list gives 0.
int columnAt(const QList<qreal>& columns, qreal x) {
    qreal left = 0;
    for (int i = 0; i < columns.size(); ++i) {
        left += columns[i];
        if (x < left - 0.05)
            return i;
    }
    return std::max(0, int(columns.size()) - 1);
}

} // namespace

// Builds one section's grid from all of its pages in order, stacking each page's rows under the
// rows before it. An index out of range gives an empty grid. Items that name a column keep that
// column; all other items are placed by their x position relative to the page's left margin.
SectionGrid sectionGrid(const PreparedDocument& doc, int si) {
    SectionGrid grid;
    if (si < 0 || si >= doc.sections.size())
        return grid;
    const auto& s = doc.sections[si];
    grid.label = s.label;
    grid.columns = s.columns;
    qreal marginLeft = 0;
    // A section with no column widths becomes a single column as wide as the page less 30 mm,
    // starting 15 mm in; an A4 portrait page gives 180 mm. A section with no pages falls back to
    // 180 mm.
    if (grid.columns.isEmpty()) {
        const qreal width = s.pageCount > 0 ? doc.pages[s.firstPage].sizeMm.width() - 30 : 180;
        grid.columns = {width};
        marginLeft = 15;
    }
    // Explicit column indices and spans are clamped to this index, so they can never point past
    // the grid.
    const int lastCol = int(grid.columns.size()) - 1;
    // The grid row at which the current row group starts. It grows by each group's number of
    // distinct tops, so later pages continue below earlier ones.
    int base = 0;
    for (int p = s.firstPage; p < s.firstPage + s.pageCount && p < doc.pages.size(); ++p) {
        const bool firstPage = p == s.firstPage;
        const bool lastPage = p == s.firstPage + s.pageCount - 1;
        const auto& page = doc.pages[p];
        // The left margin: where grid column 0 starts on this page.
        qreal left = marginLeft;
        // The first item placed in column 0 sets the left edge on this page. Without one, the
        // margin above is used (0 when the section has its own columns).
        for (const auto& it : page.items) {
            if (it.col == 0) {
                left = it.rect.left();
                break;
            }
        }
        QList<int> order;
        QHash<int, QList<const DisplayItem*>> groups;
        // Only text items go into the grid. Page and column headers are kept from the first page
        // only, and page footers from the last page only, so repeated headers and footers appear
        // once.
        for (const auto& it : page.items) {
            if (it.kind != DisplayItem::Text)
                continue;
            if ((it.role == DisplayItem::PageHeader || it.role == DisplayItem::ColumnHeader) && !firstPage)
                continue;
            if (it.role == DisplayItem::PageFooter && !lastPage)
                continue;
            // QHash has no order, so `order` records each row number as it is first seen, and rows
            // are emitted in that order.
            if (!groups.contains(it.row))
                order.append(it.row);
            groups[it.row].append(&it);
        }
        for (int r : order) {
            const auto& items = groups[r];
            QList<qreal> tops;
            qreal bottom = 0;
            for (const auto* it : items) {
                // Tops are rounded to 0.1 mm so that items on the same printed line, which can
                // differ by float noise, share one grid row.
                const qreal t = std::round(it->rect.top() * 10) / 10;
                if (!tops.contains(t))
                    tops.append(t);
                bottom = std::max(bottom, it->rect.bottom());
            }
            std::sort(tops.begin(), tops.end());
            // Each distinct top becomes a grid row whose height reaches the next top; the last row
            // reaches the lowest bottom. Tops 10 and 15 with a bottom of 22 give heights 5 and 7.
            for (int k = 0; k < tops.size(); ++k)
                grid.rowHeights.append((k + 1 < tops.size() ? tops[k + 1] : bottom) - tops[k]);
            // Cells in reading order; a cell landing on a taken one joins its text.
            std::map<std::pair<int, int>, int> taken;
            for (const auto* it : items) {
                GridCell c;
                const qreal t = std::round(it->rect.top() * 10) / 10;
                const int r1 = int(tops.indexOf(t));
                int r2 = r1;
                // An item spans down every row whose top starts more than 0.05 mm above its
                // bottom. An item from 10 to 22 with tops {10, 15} covers rows r1 and r1 + 1.
                while (r2 + 1 < tops.size() && tops[r2 + 1] < it->rect.bottom() - 0.05)
                    ++r2;
                c.row = base + r1;
                c.lastRow = base + r2;
                if (it->col >= 0) {
                    c.col = std::min(it->col, lastCol);
                    c.lastCol = std::min(it->col + it->span - 1, lastCol);
                } else {
                    c.col = columnAt(grid.columns, it->rect.left() - left);
                    // The right edge is pulled in by 0.1 mm so that an item ending exactly on a
                    // column border does not spill into the next column.
                    c.lastCol = std::max(c.col, columnAt(grid.columns, it->rect.right() - left - 0.1));
                }
                c.text = it->text;
                // A cell with empty text never carries a value, so it is never written as a
                // number.
                c.value = it->text.isEmpty() ? QVariant() : it->value;
                c.bold = it->bold;
                c.size = it->size;
                c.align = it->align;
                c.borders = it->borders;
                // Items with neither text nor borders are dropped, since they would add nothing to
                // the grid.
                if (c.text.isEmpty() && !c.borders)
                    continue;
                const auto key = std::make_pair(c.row, c.col);
                auto found = taken.find(key);
                // When a second item starts at a position that is already taken, its text is
                // appended to the first cell after two spaces. The value is cleared, so the joined
                // cell is exported as a string.
                if (found != taken.end()) {
                    auto& other = grid.cells[found->second];
                    if (!c.text.isEmpty())
                        other.text =
                            other.text.isEmpty() ? c.text : other.text + QStringLiteral("  ") + c.text;
                    other.value = QVariant();
                    continue;
                }
                // If the span would cover any taken position, the cell shrinks to its start
                // position alone. The start itself is free (checked just above), so the ranges of
                // different cells never overlap.
                bool overlaps = false;
                for (int rr = c.row; rr <= c.lastRow && !overlaps; ++rr)
                    for (int cc = c.col; cc <= c.lastCol; ++cc)
                        if (taken.count({rr, cc})) {
                            overlaps = true;
                            break;
                        }
                if (overlaps) {
                    c.lastRow = c.row;
                    c.lastCol = c.col;
                }
                grid.cells.append(c);
                // Every position the cell covers is recorded under its index, so later items that
                // land there are joined or shrunk.
                for (int rr = c.row; rr <= c.lastRow; ++rr)
                    for (int cc = c.col; cc <= c.lastCol; ++cc)
                        taken.emplace(std::make_pair(rr, cc), int(grid.cells.size()) - 1);
            }
            base += int(tops.size());
        }
    }
    return grid;
}

// Writes one worksheet per section. It returns false and sets `error` when there are no sections,
// when the staged file or the workbook cannot be made, when a sheet cannot be added, when closing
// fails or when committing fails.
bool writeXlsx(const PreparedDocument& doc, const QString& path, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (doc.sections.isEmpty())
        return fail(QStringLiteral("没有可导出的报表页。"));
    StagedFile staged(path);
    if (!staged.isValid())
        return fail(QStringLiteral("无法在 %1 中写文件。").arg(QFileInfo(path).absolutePath()));
    // The staged path is encoded with the file system's encoding before it goes to the C library.
    lxw_workbook* wb = workbook_new(QFile::encodeName(staged.path()).constData());
    if (!wb)
        return fail(QStringLiteral("无法创建工作簿。"));

    // Cells with the same boldness, size, alignment, borders and decimals share one workbook
    // format. The formats belong to the workbook, so this cache only stores the pointers.
    QHash<QString, lxw_format*> formats;
    auto formatFor = [&](const GridCell& c, int decimals) {
        const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(c.bold)
                                .arg(c.size)
                                .arg(c.align)
                                .arg(c.borders)
                                .arg(decimals);
        if (auto* f = formats.value(key))
            return f;
        lxw_format* f = workbook_add_format(wb);
        format_set_font_name(f, "Noto Serif CJK SC");
        format_set_font_size(f, c.size);
        if (c.bold)
            format_set_bold(f);
        // Right alignment takes precedence over center; anything else is aligned left.
        if (c.align & Qt::AlignRight)
            format_set_align(f, LXW_ALIGN_RIGHT);
        else if (c.align & Qt::AlignHCenter)
            format_set_align(f, LXW_ALIGN_CENTER);
        else
            format_set_align(f, LXW_ALIGN_LEFT);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_text_wrap(f);
        if (c.borders & BorderLeft)
            format_set_left(f, LXW_BORDER_THIN);
        if (c.borders & BorderTop)
            format_set_top(f, LXW_BORDER_THIN);
        if (c.borders & BorderRight)
            format_set_right(f, LXW_BORDER_THIN);
        if (c.borders & BorderBottom)
            format_set_bottom(f, LXW_BORDER_THIN);
        // Only numeric cells get a number format: 0 decimals gives "0" and 2 decimals gives
        // "0.00", so the cell shows the printed text's precision. -1 means the cell holds text.
        if (decimals >= 0) {
            const QByteArray nf = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
            format_set_num_format(f, nf.constData());
        }
        formats.insert(key, f);
        return f;
    };

    // Sheet names already in use, stored lower-cased, are passed to workbookSheetName with each
    // section's label.
    QSet<QString> taken;
    bool ok = true;
    for (int si = 0; si < doc.sections.size() && ok; ++si) {
        const SectionGrid grid = sectionGrid(doc, si);
        const QString name = workbookSheetName(grid.label, taken);
        taken.insert(name.toLower());
        lxw_worksheet* ws = workbook_add_worksheet(wb, name.toUtf8().constData());
        // The loop stops here, but the workbook is still closed below so that it is freed.
        if (!ws) {
            ok = false;
            break;
        }
        // Orientation is taken from the section's first page.
        const bool landscape = doc.pages[doc.sections[si].firstPage].orientation == QPageLayout::Landscape;
        if (landscape)
            worksheet_set_landscape(ws);
        worksheet_set_paper(ws, 9); // A4
        // Column widths in millimetres are divided by 1.9 to get spreadsheet width units; a 38 mm
        // column becomes 20.
        for (int c = 0; c < grid.columns.size(); ++c)
            worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), grid.columns[c] / 1.9, nullptr);
        // Row heights are converted from millimetres to points (× 72 / 25.4) with a minimum of 8
        // points; 5 mm becomes about 14.17 points.
        for (int r = 0; r < grid.rowHeights.size(); ++r)
            worksheet_set_row(ws, lxw_row_t(r), std::max(8.0, grid.rowHeights[r] * 72 / 25.4), nullptr);
        for (const auto& c : grid.cells) {
            // A cell is written as a number only when it has both a value and printed text to take
            // the decimals from.
            const bool numeric = c.value.isValid() && !c.text.isEmpty();
            lxw_format* f = formatFor(c, numeric ? decimalsOf(c.text) : -1);
            const QByteArray text = c.text.toUtf8();
            // A merged range is first filled with an empty string in the cell's format. The value
            // or text written next then replaces that string in the top-left cell.
            if (c.lastRow > c.row || c.lastCol > c.col)
                worksheet_merge_range(ws, lxw_row_t(c.row), lxw_col_t(c.col), lxw_row_t(c.lastRow),
                                      lxw_col_t(c.lastCol), "", f);
            if (numeric)
                worksheet_write_number(ws, lxw_row_t(c.row), lxw_col_t(c.col), c.value.toDouble(), f);
            else if (!c.text.isEmpty())
                worksheet_write_string(ws, lxw_row_t(c.row), lxw_col_t(c.col), text.constData(), f);
            else if (c.lastRow == c.row && c.lastCol == c.col)
                worksheet_write_blank(ws, lxw_row_t(c.row), lxw_col_t(c.col), f);
        }
    }
    // The workbook is closed on every path, including after a failed sheet. The message reports
    // the close error only when every sheet was added.
    const lxw_error closed = workbook_close(wb);
    if (!ok || closed != LXW_NO_ERROR)
        return fail(ok ? QStringLiteral("无法写入工作簿：%1").arg(QString::fromUtf8(lxw_strerror(closed)))
                       : QStringLiteral("无法添加工作表。"));
    // Committing is the step that puts the file at `path`; every earlier failure returns before
    // it.
    if (!staged.commit())
        return fail(QStringLiteral("无法写入 %1。").arg(path));
    return true;
}

namespace {

// libarchive's write callback. It passes each block to the QSaveFile and returns the byte count,
// or -1 on failure, which libarchive treats as an error.
la_ssize_t writeToSaveFile(struct archive*, void* client, const void* buffer, size_t length) {
    auto* file = static_cast<QSaveFile*>(client);
    return file->write(static_cast<const char*>(buffer), qint64(length));
}

// Adds one regular file entry with permissions 0644. The modification time is fixed at 0, so the
// entries do not carry the time of the export. The result is true only when the header is accepted
// and every byte is written; the entry is freed either way.
bool addEntry(struct archive* a, const char* name, const QByteArray& data) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name);
    archive_entry_set_size(e, data.size());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_mtime(e, 0, 0);
    bool ok = archive_write_header(a, e) == ARCHIVE_OK &&
              archive_write_data(a, data.constData(), size_t(data.size())) == data.size();
    archive_entry_free(e);
    return ok;
}

// Formats a length in millimetres with two decimals: 210 gives "210.00mm".
QString mm(qreal v) {
    return QString::number(v, 'f', 2) + QStringLiteral("mm");
}

using Attributes = QList<std::pair<QString, QString>>;

// The root element of an ODF part with the namespaces of `prefixes` (office, style, ...).
void startOdfPart(QXmlStreamWriter& w, const QString& root, const QStringList& prefixes) {
    // Each prefix named in `prefixes` is declared with its OpenDocument namespace. The root
    // element is left open for the caller.
    static const QHash<QString, QString> urns = {
        {QStringLiteral("office"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0")},
        {QStringLiteral("style"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0")},
        {QStringLiteral("text"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0")},
        {QStringLiteral("table"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0")},
        {QStringLiteral("fo"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0")},
        {QStringLiteral("svg"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0")}};
    w.writeStartDocument();
    w.writeStartElement(root);
    for (const QString& prefix : prefixes)
        w.writeNamespace(urns.value(prefix), prefix);
    w.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
}

// An automatic style of `family` with one properties element.
void writeStyle(QXmlStreamWriter& w, const QString& name, const QString& family, const QString& properties,
                const Attributes& attributes) {
    // The attributes are set on the properties element: it stays current after writeEmptyElement
    // until something else is written.
    w.writeStartElement(QStringLiteral("style:style"));
    w.writeAttribute(QStringLiteral("style:name"), name);
    w.writeAttribute(QStringLiteral("style:family"), family);
    w.writeEmptyElement(properties);
    for (const auto& [key, value] : attributes)
        w.writeAttribute(key, value);
    w.writeEndElement();
}

// Builds content.xml: automatic styles for every distinct column width, row height, border set and
// paragraph look, then one table per section, with a page-break paragraph between tables.
QByteArray odtContent(const PreparedDocument& doc) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    startOdfPart(w, QStringLiteral("office:document-content"),
                 {QStringLiteral("office"), QStringLiteral("style"), QStringLiteral("text"),
                  QStringLiteral("table"), QStringLiteral("fo")});

    // The grids are built once and used both to collect the styles and to write the body, so every
    // key looked up later exists.
    QList<SectionGrid> grids;
    for (int i = 0; i < doc.sections.size(); ++i)
        grids.append(sectionGrid(doc, i));

    // Styles are shared by key: cell borders, paragraph looks, column widths, row heights.
    QHash<QString, QString> cellStyles, paraStyles, colStyles, rowStyles;
    // Cell styles vary only by borders. Paragraph styles vary by boldness, size and horizontal
    // alignment.
    auto cellKey = [](const GridCell& c) { return QString::number(c.borders); };
    auto paraKey = [](const GridCell& c) {
        return QStringLiteral("%1|%2|%3").arg(c.bold).arg(c.size).arg(c.align & Qt::AlignHorizontal_Mask);
    };
    // Style names are numbered in first-seen order (co0, co1, …). Widths and heights are keyed at
    // two decimals, so equal sizes share one style.
    for (const auto& g : grids) {
        for (qreal c : g.columns) {
            const QString k = QString::number(c, 'f', 2);
            if (!colStyles.contains(k))
                colStyles.insert(k, QStringLiteral("co%1").arg(colStyles.size()));
        }
        for (qreal r : g.rowHeights) {
            const QString k = QString::number(r, 'f', 2);
            if (!rowStyles.contains(k))
                rowStyles.insert(k, QStringLiteral("ro%1").arg(rowStyles.size()));
        }
        for (const auto& c : g.cells) {
            if (!cellStyles.contains(cellKey(c)))
                cellStyles.insert(cellKey(c), QStringLiteral("ce%1").arg(cellStyles.size()));
            if (!paraStyles.contains(paraKey(c)))
                paraStyles.insert(paraKey(c), QStringLiteral("P%1").arg(paraStyles.size()));
        }
    }
    w.writeStartElement(QStringLiteral("office:automatic-styles"));
    // QHash gives no order, but each style is written exactly once, and the body refers to styles
    // only by name.
    for (auto it = colStyles.cbegin(); it != colStyles.cend(); ++it)
        writeStyle(w, it.value(), QStringLiteral("table-column"),
                   QStringLiteral("style:table-column-properties"),
                   {{QStringLiteral("style:column-width"), it.key() + QStringLiteral("mm")}});
    for (auto it = rowStyles.cbegin(); it != rowStyles.cend(); ++it)
        writeStyle(w, it.value(), QStringLiteral("table-row"), QStringLiteral("style:table-row-properties"),
                   {{QStringLiteral("style:min-row-height"), it.key() + QStringLiteral("mm")}});
    // The border flags are read back from the key. Each flagged side gets a 0.2 mm black line and
    // each other side none.
    for (auto it = cellStyles.cbegin(); it != cellStyles.cend(); ++it) {
        const int b = it.key().toInt();
        auto side = [b](int border) {
            return b & border ? QStringLiteral("0.2mm solid #000000") : QStringLiteral("none");
        };
        writeStyle(w, it.value(), QStringLiteral("table-cell"), QStringLiteral("style:table-cell-properties"),
                   {{QStringLiteral("fo:border-left"), side(BorderLeft)},
                    {QStringLiteral("fo:border-top"), side(BorderTop)},
                    {QStringLiteral("fo:border-right"), side(BorderRight)},
                    {QStringLiteral("fo:border-bottom"), side(BorderBottom)},
                    {QStringLiteral("fo:padding"), QStringLiteral("0.5mm")},
                    {QStringLiteral("style:vertical-align"), QStringLiteral("middle")}});
    }
    // The paragraph key is split back into its parts: "1|9|4" gives bold, 9pt and, since 4 is
    // Qt::AlignHCenter, centered text.
    for (auto it = paraStyles.cbegin(); it != paraStyles.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('|'));
        const int align = parts.value(2).toInt();
        w.writeStartElement(QStringLiteral("style:style"));
        w.writeAttribute(QStringLiteral("style:name"), it.value());
        w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
        w.writeEmptyElement(QStringLiteral("style:paragraph-properties"));
        w.writeAttribute(QStringLiteral("fo:text-align"), align & Qt::AlignRight ? QStringLiteral("end")
                                                          : align & Qt::AlignHCenter
                                                              ? QStringLiteral("center")
                                                              : QStringLiteral("start"));
        w.writeEmptyElement(QStringLiteral("style:text-properties"));
        const QString size = parts.value(1) + QStringLiteral("pt");
        w.writeAttribute(QStringLiteral("fo:font-size"), size);
        w.writeAttribute(QStringLiteral("style:font-size-asian"), size);
        if (parts.value(0) == QLatin1String("1")) {
            w.writeAttribute(QStringLiteral("fo:font-weight"), QStringLiteral("bold"));
            w.writeAttribute(QStringLiteral("style:font-weight-asian"), QStringLiteral("bold"));
        }
        w.writeEndElement();
    }
    // The paragraph placed before each table after the first one, so that every section starts on
    // a new page.
    writeStyle(w, QStringLiteral("PageBreak"), QStringLiteral("paragraph"),
               QStringLiteral("style:paragraph-properties"),
               {{QStringLiteral("fo:break-before"), QStringLiteral("page")}});
    // Each table is as wide as the sum of its columns and is centered on the page.
    for (int i = 0; i < grids.size(); ++i) {
        qreal width = 0;
        for (qreal c : grids[i].columns)
            width += c;
        writeStyle(w, QStringLiteral("Table%1").arg(i + 1), QStringLiteral("table"),
                   QStringLiteral("style:table-properties"),
                   {{QStringLiteral("style:width"), mm(width)},
                    {QStringLiteral("table:align"), QStringLiteral("center")}});
    }
    w.writeEndElement(); // automatic-styles

    w.writeStartElement(QStringLiteral("office:body"));
    w.writeStartElement(QStringLiteral("office:text"));
    for (int i = 0; i < grids.size(); ++i) {
        const auto& g = grids[i];
        if (i > 0) {
            w.writeEmptyElement(QStringLiteral("text:p"));
            w.writeAttribute(QStringLiteral("text:style-name"), QStringLiteral("PageBreak"));
        }
        w.writeStartElement(QStringLiteral("table:table"));
        w.writeAttribute(QStringLiteral("table:name"), QStringLiteral("Table%1").arg(i + 1));
        w.writeAttribute(QStringLiteral("table:style-name"), QStringLiteral("Table%1").arg(i + 1));
        for (qreal c : g.columns) {
            w.writeEmptyElement(QStringLiteral("table:table-column"));
            w.writeAttribute(QStringLiteral("table:style-name"), colStyles.value(QString::number(c, 'f', 2)));
        }
        const int cols = int(g.columns.size());
        const int rows = int(g.rowHeights.size());
        // Which cell starts at each position, and which positions a merged cell covers.
        QList<int> start(rows * cols, -1);
        QList<bool> covered(rows * cols, false);
        for (int k = 0; k < g.cells.size(); ++k) {
            const auto& c = g.cells[k];
            if (c.row >= rows || c.col >= cols)
                continue;
            start[c.row * cols + c.col] = k;
            for (int r = c.row; r <= c.lastRow && r < rows; ++r)
                for (int cc = c.col; cc <= c.lastCol && cc < cols; ++cc)
                    if (r != c.row || cc != c.col)
                        covered[r * cols + cc] = true;
        }
        for (int r = 0; r < rows; ++r) {
            w.writeStartElement(QStringLiteral("table:table-row"));
            w.writeAttribute(QStringLiteral("table:style-name"),
                             rowStyles.value(QString::number(g.rowHeights[r], 'f', 2)));
            for (int c = 0; c < cols; ++c) {
                const int k = start[r * cols + c];
                // ODF needs a covered-table-cell for each position a span hides, so that every row
                // keeps the same number of cells. Positions that no cell starts on or covers get
                // an empty cell.
                if (k < 0 && covered[r * cols + c]) {
                    w.writeEmptyElement(QStringLiteral("table:covered-table-cell"));
                    continue;
                }
                w.writeStartElement(QStringLiteral("table:table-cell"));
                if (k >= 0) {
                    const auto& cell = g.cells[k];
                    w.writeAttribute(QStringLiteral("table:style-name"), cellStyles.value(cellKey(cell)));
                    // Spans are clipped to the grid's last row and column.
                    if (cell.lastCol > cell.col)
                        w.writeAttribute(QStringLiteral("table:number-columns-spanned"),
                                         QString::number(std::min(cell.lastCol, cols - 1) - cell.col + 1));
                    if (cell.lastRow > cell.row)
                        w.writeAttribute(QStringLiteral("table:number-rows-spanned"),
                                         QString::number(std::min(cell.lastRow, rows - 1) - cell.row + 1));
                    // A cell with a value is stored as a float with 15 significant digits; its
                    // paragraph still shows the printed text.
                    if (cell.value.isValid()) {
                        w.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
                        w.writeAttribute(QStringLiteral("office:value"),
                                         QString::number(cell.value.toDouble(), 'g', 15));
                    } else {
                        w.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
                    }
                    w.writeStartElement(QStringLiteral("text:p"));
                    w.writeAttribute(QStringLiteral("text:style-name"), paraStyles.value(paraKey(cell)));
                    w.writeCharacters(cell.text);
                    w.writeEndElement();
                } else {
                    w.writeEmptyElement(QStringLiteral("text:p"));
                }
                w.writeEndElement();
            }
            w.writeEndElement();
        }
        w.writeEndElement(); // table
    }
    // These close office:text, office:body and the root element, in that order.
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Builds styles.xml: the default font and a 9pt size, and one page layout with 12 mm margins. The
// layout takes the first page's size and orientation, so the document needs at least one page and
// every page uses that layout.
QByteArray odtStyles(const PreparedDocument& doc) {
    const auto& first = doc.pages.first();
    QByteArray out;
    QXmlStreamWriter w(&out);
    startOdfPart(
        w, QStringLiteral("office:document-styles"),
        {QStringLiteral("office"), QStringLiteral("style"), QStringLiteral("fo"), QStringLiteral("svg")});
    w.writeStartElement(QStringLiteral("office:font-face-decls"));
    w.writeEmptyElement(QStringLiteral("style:font-face"));
    w.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Noto Serif CJK SC"));
    w.writeAttribute(QStringLiteral("svg:font-family"), QStringLiteral("'Noto Serif CJK SC'"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("office:styles"));
    w.writeStartElement(QStringLiteral("style:default-style"));
    w.writeAttribute(QStringLiteral("style:family"), QStringLiteral("paragraph"));
    w.writeEmptyElement(QStringLiteral("style:text-properties"));
    w.writeAttribute(QStringLiteral("style:font-name"), QStringLiteral("Noto Serif CJK SC"));
    w.writeAttribute(QStringLiteral("style:font-name-asian"), QStringLiteral("Noto Serif CJK SC"));
    w.writeAttribute(QStringLiteral("fo:font-size"), QStringLiteral("9pt"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("office:automatic-styles"));
    w.writeStartElement(QStringLiteral("style:page-layout"));
    w.writeAttribute(QStringLiteral("style:name"), QStringLiteral("pm1"));
    w.writeEmptyElement(QStringLiteral("style:page-layout-properties"));
    w.writeAttribute(QStringLiteral("fo:page-width"), mm(first.sizeMm.width()));
    w.writeAttribute(QStringLiteral("fo:page-height"), mm(first.sizeMm.height()));
    w.writeAttribute(QStringLiteral("style:print-orientation"), first.orientation == QPageLayout::Landscape
                                                                    ? QStringLiteral("landscape")
                                                                    : QStringLiteral("portrait"));
    w.writeAttribute(QStringLiteral("fo:margin"), QStringLiteral("12mm"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("office:master-styles"));
    w.writeEmptyElement(QStringLiteral("style:master-page"));
    w.writeAttribute(QStringLiteral("style:name"), QStringLiteral("Standard"));
    w.writeAttribute(QStringLiteral("style:page-layout-name"), QStringLiteral("pm1"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

// Writes the .odt zip through a QSaveFile. On any failure the write is cancelled and false is
// returned with `error` set; the file at `path` changes only when commit succeeds.
bool writeOdt(const PreparedDocument& doc, const QString& path, QString* error) {
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (doc.isEmpty())
        return fail(QStringLiteral("没有可导出的报表页。"));
    // The manifest lists the package root and the two XML parts added below.
    const QByteArray manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
        "manifest:version=\"1.2\">\n"
        " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.2\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>\n"
        " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
        " <manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>\n"
        "</manifest:manifest>\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // The mimetype entry must be stored; libarchive takes the method once per archive, so every
    // entry is stored (a budget document is small).
    archive_write_set_format_option(a, "zip", "compression", "store");
    // The QSaveFile itself is the client handed to writeToSaveFile.
    bool ok = archive_write_open(a, &file, nullptr, &writeToSaveFile, nullptr) == ARCHIVE_OK;
    // The mimetype entry comes first and uncompressed, so that readers can tell the type.
    ok = ok && addEntry(a, "mimetype", "application/vnd.oasis.opendocument.text");
    ok = ok && addEntry(a, "META-INF/manifest.xml", manifest);
    ok = ok && addEntry(a, "styles.xml", odtStyles(doc));
    ok = ok && addEntry(a, "content.xml", odtContent(doc));
    // libarchive's own error text is logged; the user gets only the short message below.
    if (!ok)
        qWarning("odt: %s", archive_error_string(a));
    // Closing is attempted even after a failure, and its result also decides success, since
    // closing finishes the archive.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    // cancelWriting discards the partial output, so nothing is written to `path`.
    if (!ok) {
        file.cancelWriting();
        return fail(QStringLiteral("无法写入 %1。").arg(path));
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace quarno::reports
