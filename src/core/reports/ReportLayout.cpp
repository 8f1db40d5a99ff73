/*
 * Lays a report template over its data into a PreparedDocument of positioned display items, and
 * measures text for that layout. layoutReport advances a per-thread measure generation and runs a
 * one-shot Layouter, whose run walks the template bands in order: data bands go through rowLoop
 * (group headers and footers, detail lines, ruled filler rows), while summary and flow bands are
 * placed where they stand. Each band is first resolved (tokens replaced, conditional styles
 * applied, stretched height measured) and only then checked by ensureRoom for a page break.
 * newPage and finishPage keep y_ and pageOpen_ in step: a page opens with its title, page header
 * and column header, and closes with its footer pinned to the bottom. Page tokens are left as
 * written and copied into raw, for numberPages to replace once the single section is recorded.
 */
#include "ReportLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QTextLayout>
#include <cmath>
#include <memory>

namespace quarno::reports {

namespace {

// Text is measured on a 720 dpi image: fine enough that hinting does not change line breaks, and
// the PDF writer paints at the same resolution.
constexpr qreal kMeasureDpi = 720;
// One measuring pixel in millimetres: 25.4 / 720 ≈ 0.0353 mm, so 720 px make one inch.
constexpr qreal kPxToMm = 25.4 / kMeasureDpi;

// A 1×1 image carries only the resolution; font metrics taken against it come out in 720 dpi
// pixels. 720 / 0.0254 ≈ 28346.46 dots per metre, rounded to 28346.
const QImage& measureDevice() {
    static const QImage image = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(qRound(kMeasureDpi / 0.0254));
        img.setDotsPerMeterY(qRound(kMeasureDpi / 0.0254));
        return img;
    }();
    return image;
}

// The requested family is listed first, so it wins wherever it has the glyph; the two CJK families
// follow for the characters it lacks.
QFont makeFont(const QString& family, qreal sizePt, bool bold) {
    QFont f(family);
    f.setFamilies({family, QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC")});
    f.setPointSizeF(sizePt);
    f.setBold(bold);
    return f;
}

// Bumped by every layout: the widths a layout measured are forgotten by the next one.
quint64& measureGeneration() {
    thread_local quint64 generation = 0;
    return generation;
}

// Group 1 matches ${name}, a report variable; group 2 matches [name], a field or a page token.
// Names start with a letter or underscore, so "[1]" or "${}" stay literal text.
const QRegularExpression& tokenPattern() {
    static const QRegularExpression re(
        QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}|\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    return re;
}

// A plain substring test on the resolved text, so a page token that arrived inside a field value
// counts as well.
bool hasPageToken(const QString& text) {
    return text.contains(QLatin1String("[PAGE")) || text.contains(QLatin1String("[SECTION_PAGE"));
}

// Invalid and null values print as nothing. Doubles and floats keep 15 significant digits in 'g'
// form, so 0.1 + 0.2 prints "0.3" rather than its binary tail.
QString valueText(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

// One-shot: it keeps references to the template, data and options, which must outlive it, and run
// builds doc_ once. y_ is the next free position in mm from the page top; row_ numbers each placed
// band across the whole document, so all items of one band share a row.
class Layouter {
public:
    Layouter(const ReportTemplate& t, const ReportData& d, const LayoutOptions& o) : t_(t), d_(d), o_(o) {}
    PreparedDocument run();

private:
    using FieldFn = std::function<QVariant(const QString&)>;

    // A band with its texts resolved and its height measured, placed at the band's top (y 0):
    // measured once, then moved to wherever the page break puts it.
    struct ResolvedBand {
        // In mm; grows past the band's own height when stretched text needs more.
        qreal height = 0;
        QList<DisplayItem> items;
    };

    // The lowest y a body band may reach. For example, a 297 mm page with a 10 mm bottom margin
    // and an 8 mm footer gives 279 mm.
    qreal bodyBottom() const;
    void newPage();
    void finishPage();
    void ensureRoom(qreal height);
    ResolvedBand resolveBand(const ReportBand& b, const FieldFn& field, bool blank = false) const;
    void place(ResolvedBand band, DisplayItem::Role role);
    void place(const ReportBand& b, const FieldFn& field, DisplayItem::Role role, bool blank = false) {
        place(resolveBand(b, field, blank), role);
    }
    // Measures the band, opens a new page when it does not fit, then places it.
    void placeFitting(const ReportBand& b, const FieldFn& field, DisplayItem::Role role) {
        ResolvedBand band = resolveBand(b, field);
        ensureRoom(band.height);
        place(std::move(band), role);
    }
    QString resolve(const QString& text, const FieldFn& field) const;
    void rowLoop(const ReportBand& data);
    void flow(const ReportBand& b);
    void fillEmptyRows(const ReportBand& data, qreal reserve);
    DisplayItem makeItem(const ReportBand& b, const ReportItem& it, const FieldFn& field, qreal top,
                         qreal height, int styleBold, qreal styleSize, bool blank) const;

    // A text split once into literal runs and tokens: the same few template texts are resolved
    // for every row.
    struct Token {
        // A Field token is looked up through the row's field function, a Variable in the data's
        // variables; a PageToken is copied through unchanged.
        enum Kind { Literal, Variable, PageToken, Field };
        Kind kind = Literal;
        QString text; // literal text, variable or field name, the page token as written
    };
    const QList<Token>& tokens(const QString& text) const;
    const QStringList& fieldsOf(const QString& text) const;

    const ReportTemplate& t_;
    const ReportData& d_;
    // Caches keyed by the exact template text, filled lazily from const methods and kept for the
    // Layouter's whole life.
    mutable QHash<QString, QList<Token>> tokens_;
    mutable QHash<QString, QStringList> fields_;
    const LayoutOptions& o_;
    PreparedDocument doc_;
    // Current position in mm from the page top.
    qreal y_ = 0;
    int row_ = 0;
    // True from newPage until finishPage has placed that page's footer.
    bool pageOpen_ = false;
    // Set while rowLoop runs, so pages opened by its breaks carry the column header.
    bool inRows_ = false;
};

qreal Layouter::bodyBottom() const {
    const auto* footer = t_.band(ReportBand::PageFooter);
    return t_.pageSizeMm().height() - t_.marginBottom - (footer ? footer->height : 0);
}

// Splits a text once per distinct string. For "Total [AMOUNT] ${CUR}" this gives the literal
// "Total ", the field AMOUNT, the literal " " and the variable CUR. Page tokens keep their
// brackets.
const QList<Layouter::Token>& Layouter::tokens(const QString& text) const {
    auto found = tokens_.constFind(text);
    if (found != tokens_.constEnd())
        return *found;
    QList<Token> out;
    qsizetype last = 0;
    auto it = tokenPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedStart() > last)
            out.append({Token::Literal, text.mid(last, m.capturedStart() - last)});
        // Group 1 captured means a ${...} match; otherwise group 2 holds the bracketed name.
        if (!m.captured(1).isEmpty())
            out.append({Token::Variable, m.captured(1)});
        else if (isPageToken(m.captured(2)))
            out.append({Token::PageToken, m.captured(0)}); // replaced once the pages are counted
        else
            out.append({Token::Field, m.captured(2)});
        last = m.capturedEnd();
    }
    if (last < text.size())
        out.append({Token::Literal, text.mid(last)});
    return *tokens_.insert(text, out);
}

// Caches textFields per distinct text, since makeItem asks for the same item texts on every row.
const QStringList& Layouter::fieldsOf(const QString& text) const {
    auto found = fields_.constFind(text);
    if (found != fields_.constEnd())
        return *found;
    return *fields_.insert(text, textFields(text));
}

// Text without any token returns at once. Missing variables and fields resolve to empty text, and
// furniture bands pass no field function, so their [name] tokens vanish. Example: "[QTY] pcs" with
// QTY = 3 gives "3 pcs".
QString Layouter::resolve(const QString& text, const FieldFn& field) const {
    const QList<Token>& parts = tokens(text);
    if (parts.size() == 1 && parts[0].kind == Token::Literal)
        return parts[0].text;
    QString out;
    for (const Token& t : parts) {
        switch (t.kind) {
        case Token::Literal:
        case Token::PageToken:
            out += t.text;
            break;
        case Token::Variable:
            out += valueText(d_.variables.value(t.text));
            break;
        case Token::Field:
            out += valueText(field ? field(t.text) : QVariant());
            break;
        }
    }
    return out;
}

// Builds one item with its top relative to `top`. A column-placed item takes its x from columnX
// and its width as the sum of the spanned columns, cut at the last column: with columns 20, 30, 40
// mm, col 1 span 2 is 70 mm, and col 2 span 3 is 40 mm.
DisplayItem Layouter::makeItem(const ReportBand& b, const ReportItem& it, const FieldFn& field, qreal top,
                               qreal height, int styleBold, qreal styleSize, bool blank) const {
    Q_UNUSED(b);
    DisplayItem d;
    d.kind = it.kind == ReportItem::Line ? DisplayItem::Line : DisplayItem::Text;
    const qreal left = t_.marginLeft;
    const bool isLine = it.kind == ReportItem::Line; // a line runs from its corner by (w, h), h 0 flat
    if (it.col >= 0) {
        qreal w = 0;
        for (int c = it.col; c < it.col + it.span && c < t_.columns.size(); ++c)
            w += t_.columns[c];
        // Without a fixed height the item fills the band from its own y down. A line uses h as its
        // vertical run, even 0.
        d.rect = QRectF(left + t_.columnX(it.col), top + it.y, w, it.h > 0 || isLine ? it.h : height - it.y);
        d.col = it.col;
        d.span = it.span;
    } else {
        d.rect = QRectF(left + it.x, top + it.y, it.w, it.h > 0 || isLine ? it.h : height - it.y);
    }
    d.family = it.style.family.isEmpty() ? t_.fontFamily : it.style.family;
    // Size precedence: the band's conditional style, then the item's style, then the template font
    // size.
    d.size = styleSize > 0 ? styleSize : (it.style.size > 0 ? it.style.size : t_.fontSize);
    // styleBold −1 means no conditional style set boldness; otherwise 1 is bold and 0 is not.
    d.bold = styleBold >= 0 ? styleBold == 1 : it.style.bold == 1;
    d.align = it.style.align ? it.style.align : int(Qt::AlignLeft | Qt::AlignVCenter);
    d.wrap = it.style.wrap;
    d.borders = it.borders;
    d.borderWidth = it.borderWidth;
    d.padding = it.padding;
    d.editId = it.editId;
    // Lines and blank filler rows keep geometry and style but no text.
    if (d.kind == DisplayItem::Line || blank)
        return d;
    // An edited text replaces the item's template text outright, tokens included.
    if (!it.editId.isEmpty() && o_.edits.contains(it.editId)) {
        d.text = o_.edits.value(it.editId);
    } else if (!it.format.isEmpty() || it.number) {
        const QStringList& names = fieldsOf(it.text);
        const QVariant v = names.size() == 1 && field ? field(names[0]) : QVariant();
        bool ok = false;
        const double n = v.toDouble(&ok);
        // A blank or whitespace-only value is kept from becoming a numeric cell, as are values
        // that do not parse as a number.
        const bool numeric = ok && v.isValid() && !v.isNull() && !v.toString().trimmed().isEmpty();
        // Only an item whose whole text is a single field token such as "[AMOUNT]" becomes a
        // number cell with a value; "Total [AMOUNT]" falls back to plain resolution.
        if (numeric && names.size() == 1 && it.text == QLatin1Char('[') + names[0] + QLatin1Char(']')) {
            d.text = it.format.isEmpty() ? valueText(v) : formatNumber(it.format, n);
            d.value = n;
        } else {
            d.text = resolve(it.text, field);
        }
    } else {
        d.text = resolve(it.text, field);
    }
    // The text with page tokens still in place is kept in raw, so numbering can substitute the
    // counts later.
    if (hasPageToken(d.text))
        d.raw = d.text;
    // Each round scales the size by room / width with 2% to spare, at least 5 pt. A 10 pt text 120
    // mm wide in 100 mm of room becomes 10 × 100 / 120 × 0.98 ≈ 8.17 pt, is measured again, and
    // the loop stops at 5 pt even if still too wide.
    if (it.style.shrink && !d.text.isEmpty()) {
        const qreal room = d.rect.width() - 2 * d.padding;
        qreal w = measureTextWidth(d.text, d.family, d.size, d.bold);
        while (w > room && d.size > 5) {
            d.size = std::max<qreal>(5, d.size * room / w * 0.98);
            w = measureTextWidth(d.text, d.family, d.size, d.bold);
        }
    }
    return d;
}

// Conditional styles are evaluated in template order, so a later match overrides an earlier one.
// They apply only when a field function exists, so furniture bands never get them. Items are made
// with their top at 0.
Layouter::ResolvedBand Layouter::resolveBand(const ReportBand& b, const FieldFn& field, bool blank) const {
    int bold = -1;
    qreal size = 0;
    if (field) {
        for (const auto& s : b.styles) {
            if (s.when.eval(field)) {
                if (s.bold >= 0)
                    bold = s.bold;
                if (s.size > 0)
                    size = s.size;
            }
        }
    }
    ResolvedBand out;
    out.height = b.height;
    out.items.reserve(b.items.size());
    for (const auto& it : b.items)
        out.items.append(makeItem(b, it, field, 0, b.height, bold, size, blank));
    // Only wrapping text items without a fixed height take part. need is the text height plus the
    // item's y plus 1 mm. Example: a 12 mm text at y 2 in a 10 mm band makes the band 15 mm.
    if (b.stretch && !blank) {
        // A stretched row is as tall as its tallest wrapped text, set in the item's own font
        // (conditional styles do not take part in the measure).
        const bool styled = bold >= 0 || size > 0;
        for (qsizetype i = 0; i < b.items.size(); ++i) {
            const ReportItem& it = b.items[i];
            if (it.kind != ReportItem::Text || !it.style.wrap || it.h > 0)
                continue;
            // With a conditional style active the item is rebuilt without it for measuring;
            // otherwise the item already made is reused.
            const DisplayItem d = styled ? makeItem(b, it, field, 0, b.height, -1, 0, false) : out.items[i];
            if (d.text.isEmpty())
                continue;
            const qreal need =
                measureTextHeight(d.text, d.family, d.size, d.bold, d.rect.width() - 2 * d.padding) + it.y +
                1.0;
            out.height = std::max(out.height, need);
        }
    }
    // After growth, items that fill to the band bottom are stretched to the new height;
    // fixed-height items and lines keep theirs.
    if (out.height != b.height) {
        for (qsizetype i = 0; i < b.items.size(); ++i) {
            const ReportItem& it = b.items[i];
            if (!(it.h > 0 || it.kind == ReportItem::Line))
                out.items[i].rect.setHeight(out.height - it.y);
        }
    }
    return out;
}

// Requires an open page in doc_.pages. It moves the band-relative rects down to y_, stamps the
// role and a shared row number, and advances y_ with no page check of its own; placeFitting checks
// first.
void Layouter::place(ResolvedBand band, DisplayItem::Role role) {
    auto& page = doc_.pages.last();
    const int row = row_++;
    for (DisplayItem& d : band.items) {
        d.rect.translate(0, y_);
        d.role = role;
        d.row = row;
        page.items.append(std::move(d));
    }
    y_ += band.height;
}

// Does nothing when no page is open, so a second call is harmless. The footer is pinned to the
// page bottom, wherever the body ended.
void Layouter::finishPage() {
    if (!pageOpen_)
        return;
    if (const auto* footer = t_.band(ReportBand::PageFooter)) {
        y_ = t_.pageSizeMm().height() - t_.marginBottom - footer->height;
        place(*footer, {}, DisplayItem::PageFooter);
    }
    pageOpen_ = false;
}

// Every page gets section 0, the only section this layout records. The title heads only the
// document's first page, and the page header skips that page when notOnFirstPage is set. Column
// headers appear on the first page and on pages opened while rows run.
void Layouter::newPage() {
    finishPage();
    DisplayPage p;
    p.sizeMm = t_.pageSizeMm();
    p.orientation = t_.orientation;
    p.section = 0;
    doc_.pages.append(p);
    pageOpen_ = true;
    const bool first = doc_.pages.size() == 1;
    y_ = t_.marginTop;
    if (first) {
        if (const auto* title = t_.band(ReportBand::Title))
            place(*title, {}, DisplayItem::PageHeader);
    }
    if (const auto* header = t_.band(ReportBand::PageHeader)) {
        if (!(first && header->notOnFirstPage))
            place(*header, {}, DisplayItem::PageHeader);
    }
    // Column headers head every page that carries rows of the table.
    if (inRows_ || first) {
        if (const auto* ch = t_.band(ReportBand::ColumnHeader))
            place(*ch, {}, DisplayItem::ColumnHeader);
    }
}

// Opens a page if none is open. Otherwise it breaks only when the band would pass bodyBottom and
// the page already holds something below the top margin; it breaks at most once, so a band taller
// than a page is still placed. The 0.01 mm absorbs rounding.
void Layouter::ensureRoom(qreal height) {
    if (!pageOpen_) {
        newPage();
        return;
    }
    const qreal top = t_.marginTop;
    if (y_ + height > bodyBottom() + 0.01 && y_ > top + 0.01)
        newPage();
}

// Places blank copies of the band while a whole row plus the reserve still fits. With bodyBottom
// 279, y 250, an 8 mm row and a 12 mm reserve, rows go at 250 and 258; at 266 the total of 286 no
// longer fits.
void Layouter::fillEmptyRows(const ReportBand& data, qreal reserve) {
    if (!t_.fillEmptyRows || data.height <= 0)
        return;
    while (y_ + data.height + reserve <= bodyBottom() + 0.01)
        place(data, {}, DisplayItem::Body, true);
}

// Detail rows are indexed once by the string of their detail key, keeping data order. Master rows
// whose key matches no detail rows print no detail header or footer.
void Layouter::rowLoop(const ReportBand& data) {
    const auto groupHeaders = t_.bandsOf(ReportBand::GroupHeader);
    const auto groupFooters = t_.bandsOf(ReportBand::GroupFooter);
    const auto* detailHeader = t_.band(ReportBand::DetailHeader);
    const auto* detail = t_.band(ReportBand::Detail);
    const auto* detailFooter = t_.band(ReportBand::DetailFooter);
    const ReportRows& rows = d_.main;
    const bool hasDetail = detail && !d_.masterKey.isEmpty() && !d_.detailKey.isEmpty();

    // Detail rows by master key, in their order.
    QHash<QString, QList<int>> detailRows;
    if (hasDetail) {
        for (int i = 0; i < d_.detail.rows.size(); ++i)
            detailRows[d_.detail.value(i, d_.detailKey).toString()].append(i);
    }

    inRows_ = true;
    if (!pageOpen_)
        newPage();
    // Each group band compares only its own field: an outer group change does not repeat an inner
    // header unless the inner value changes too. A header opens on the first row or on a change
    // from the previous row, and a footer closes on the last row or before a change.
    for (int r = 0; r < rows.rows.size(); ++r) {
        // Captures the row index by value and the rows by reference; it is used only within this
        // iteration.
        const FieldFn field = [&rows, r](const QString& name) { return rows.value(r, name); };
        for (const auto* gh : groupHeaders) {
            const QVariant v = rows.value(r, gh->groupField);
            if (r == 0 || rows.value(r - 1, gh->groupField) != v)
                placeFitting(*gh, field, DisplayItem::Body);
        }
        placeFitting(data, field, DisplayItem::Body);
        if (hasDetail) {
            const auto lines = detailRows.value(rows.value(r, d_.masterKey).toString());
            if (!lines.isEmpty() && detailHeader)
                placeFitting(*detailHeader, field, DisplayItem::Body);
            for (int line : lines) {
                // Detail fields come first; names the detail data lacks fall back to the master
                // row's fields.
                const FieldFn df = [this, line, &field](const QString& name) {
                    const int c = d_.detail.fieldIndex(name);
                    return c >= 0 ? d_.detail.value(line, name) : field(name);
                };
                placeFitting(*detail, df, DisplayItem::Body);
            }
            if (!lines.isEmpty() && detailFooter)
                placeFitting(*detailFooter, field, DisplayItem::Body);
        }
        for (const auto* gf : groupFooters) {
            const QVariant v = rows.value(r, gf->groupField);
            if (r + 1 == rows.rows.size() || rows.value(r + 1, gf->groupField) != v)
                placeFitting(*gf, field, DisplayItem::Body);
        }
    }
    const auto* summary = t_.band(ReportBand::Summary);
    // Ruled rows continue the band that carries the lines: the detail band when the master rows
    // print nothing of their own.
    fillEmptyRows(data.height <= 0 && detail ? *detail : data, summary ? summary->height : 0);
    inRows_ = false;
}

// Sets paragraphs line by line as separate items, each checked by ensureRoom, so a paragraph can
// break across pages. All lines share one row number. Line height is 1.5 × the font's line
// spacing, and the band's height is added after each paragraph as spacing.
void Layouter::flow(const ReportBand& b) {
    QStringList paragraphs = b.paragraphs;
    if (!b.flowEditId.isEmpty() && o_.edits.contains(b.flowEditId))
        paragraphs = o_.edits.value(b.flowEditId).split(QLatin1Char('\n'));
    const QString family = b.flowStyle.family.isEmpty() ? t_.fontFamily : b.flowStyle.family;
    const qreal size = b.flowStyle.size > 0 ? b.flowStyle.size : t_.fontSize;
    const bool bold = b.flowStyle.bold == 1;
    // Prefers the full width of the template's columns, and uses the content width when there are
    // none.
    const qreal width = t_.columns.isEmpty() ? t_.contentWidth() : t_.columnX(int(t_.columns.size()));
    const QFont font = makeFont(family, size, bold);
    const QFontMetricsF fm(font, &measureDevice());
    const qreal lineHeight = fm.lineSpacing() * kPxToMm * 1.5;
    if (!pageOpen_)
        newPage();
    const int row = row_++;
    for (const auto& para : paragraphs) {
        const QString text = resolve(para, {});
        QTextLayout layout(text, font, &measureDevice());
        QTextOption opt;
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        bool firstLine = true;
        QList<QPair<int, int>> lines;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            const qreal indent = firstLine ? b.indent : 0;
            // QTextLayout works in measuring pixels: 180 mm is 180 / 0.0353 ≈ 5102 px. Only the
            // first line is narrowed by the indent.
            line.setLineWidth((width - indent) / kPxToMm);
            lines.append({line.textStart(), line.textLength()});
            firstLine = false;
        }
        layout.endLayout();
        if (text.isEmpty())
            lines.append({0, 0});
        for (int i = 0; i < lines.size(); ++i) {
            ensureRoom(lineHeight);
            DisplayItem d;
            d.rect = QRectF(t_.marginLeft + (i == 0 ? b.indent : 0), y_, width - (i == 0 ? b.indent : 0),
                            lineHeight);
            // Trimming drops the space left at each wrap point.
            d.text = text.mid(lines[i].first, lines[i].second).trimmed();
            if (hasPageToken(d.text))
                d.raw = d.text;
            d.family = family;
            d.size = size;
            d.bold = bold;
            // Lines that wrapped are justified as set text is; the last line of a paragraph is not.
            d.align = int(Qt::AlignVCenter) |
                      int(i + 1 < lines.size() && (b.flowStyle.align & Qt::AlignJustify) ? Qt::AlignJustify
                                                                                         : Qt::AlignLeft);
            d.wrap = false;
            d.padding = 0;
            d.editId = b.flowEditId;
            d.row = row;
            d.col = t_.columns.isEmpty() ? -1 : 0;
            d.span = t_.columns.isEmpty() ? 1 : int(t_.columns.size());
            doc_.pages.last().items.append(d);
            y_ += lineHeight;
        }
        y_ += b.height;
    }
}

// Returns an empty document when there is no data. A summary opens a page if none is open, and
// pageBreakAfter closes the page so that the next band opens a fresh one.
PreparedDocument Layouter::run() {
    if (!d_.hasData)
        return {};
    for (const auto& b : t_.bands) {
        switch (b.type) {
        case ReportBand::Data:
            if (b.pageBreakBefore && pageOpen_)
                newPage();
            rowLoop(b);
            break;
        case ReportBand::Summary:
            if ((b.pageBreakBefore && pageOpen_) || !pageOpen_)
                newPage();
            placeFitting(b, {}, DisplayItem::Body);
            if (b.pageBreakAfter)
                finishPage();
            break;
        case ReportBand::Flow:
            if (b.pageBreakBefore && pageOpen_)
                newPage();
            flow(b);
            if (b.pageBreakAfter)
                finishPage();
            break;
        default:
            break;
        }
    }
    // A template with no body bands still produces one page of furniture.
    if (!pageOpen_ && doc_.pages.isEmpty())
        newPage(); // a template of furniture only (a cover) is one page
    finishPage();
    // The single section covers every page from 0. numberPages runs only after it is recorded,
    // since section page tokens need its counts.
    DocumentSection s;
    s.label = o_.sectionLabel.isEmpty() ? t_.name : o_.sectionLabel;
    s.firstPage = 0;
    s.pageCount = doc_.pageCount();
    s.columns = t_.columns;
    s.kind = d_.kind;
    doc_.sections.append(s);
    doc_.numberPages();
    return doc_;
}

} // namespace

// Advancing the generation makes every font's width cache on this thread forget the previous
// layout's texts.
PreparedDocument layoutReport(const ReportTemplate& tpl, const ReportData& data,
                              const LayoutOptions& options) {
    ++measureGeneration();
    Layouter l(tpl, data, options);
    return l.run();
}

namespace {

// Metrics per font, made once: looking a font up costs more than measuring a short text.
struct FontMeasure {
    QFontMetricsF metrics;
    qreal lineHeight = 0; // px, one line of wrapped text
    // Widths of the texts measured during one layout: units, codes and amounts repeat down a
    // table, and shaping a text costs far more than finding it. Kept for one layout only.
    QHash<QString, qreal> advances;
    quint64 generation = 0;

    qreal advance(const QString& text) {
        if (generation != measureGeneration()) {
            advances.clear();
            generation = measureGeneration();
        }
        const auto found = advances.constFind(text);
        if (found != advances.constEnd())
            return *found;
        if (advances.size() >= 100000) // measured outside any layout, or one huge report
            advances.clear();
        const qreal w = metrics.horizontalAdvance(text);
        advances.insert(text, w);
        return w;
    }
};

// Keyed by family, size to 6 significant digits and a b/n flag. The one-entry `last` skips the
// hash for consecutive calls in the same font; its pointer stays valid because cache entries are
// never removed.
FontMeasure& fontMeasure(const QString& family, qreal sizePt, bool bold) {
    // Never freed: fonts must not outlive the GUI application, and the process ends soon after it.
    thread_local auto* cache = new QHash<QString, std::shared_ptr<FontMeasure>>;
    // Cells of one column come in the same font one after another.
    thread_local struct {
        QString family;
        qreal size = -1;
        bool bold = false;
        FontMeasure* measure = nullptr;
    } last;
    if (last.measure && last.size == sizePt && last.bold == bold && last.family == family)
        return *last.measure;
    const QString key = family + QLatin1Char('|') + QString::number(sizePt, 'g', 6) + (bold ? u'b' : u'n');
    auto& slot = (*cache)[key];
    if (!slot) {
        const QFontMetricsF fm(makeFont(family, sizePt, bold), &measureDevice());
        // The wrapped height of one CJK ideograph serves as the font's single-line height.
        const qreal line =
            fm.boundingRect(QRectF(0, 0, 1e7, 1e7), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                            QStringLiteral("国"))
                .height();
        slot = std::make_shared<FontMeasure>(FontMeasure{fm, line, {}, measureGeneration()});
    }
    last.family = family;
    last.size = sizePt;
    last.bold = bold;
    last.measure = slot.get();
    return *slot;
}

} // namespace

// Width is clamped to at least 1 mm; 50 mm is about 1417 px. A single line narrower than the width
// minus one pixel returns one line height; any other text is broken by word wrap in a very tall
// box.
qreal measureTextHeight(const QString& text, const QString& family, qreal sizePt, bool bold, qreal widthMm) {
    FontMeasure& m = fontMeasure(family, sizePt, bold);
    const qreal widthPx = std::max<qreal>(1, widthMm) / kPxToMm;
    // Most cells hold one short line: its width decides, without breaking it into lines. A pixel
    // of room keeps the cases near the edge with the line breaker.
    if (!text.contains(QLatin1Char('\n')) && m.advance(text) < widthPx - 1)
        return m.lineHeight * kPxToMm;
    const QRectF r = m.metrics.boundingRect(QRectF(0, 0, widthPx, 1e7),
                                            Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    return r.height() * kPxToMm;
}

// Advance width in mm, reusing the per-layout width cache.
qreal measureTextWidth(const QString& text, const QString& family, qreal sizePt, bool bold) {
    return fontMeasure(family, sizePt, bold).advance(text) * kPxToMm;
}

} // namespace quarno::reports
