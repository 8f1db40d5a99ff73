#pragma once

// A report template: page setup, a column grid and bands of items, read from our own versioned XML
// format (docs/report-templates.md). Parsing checks everything the layout relies on, so a template
// that parses lays out without further checks; errors carry the line of the offending element.

#include <QList>
#include <QPageLayout>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace quarno::reports {

inline constexpr int kTemplateFormatVersion = 1;

// Per-side borders of a cell.
enum Border : quint8 {
    BorderNone = 0,
    BorderLeft = 1,
    BorderTop = 2,
    BorderRight = 4,
    BorderBottom = 8,
    BorderAll = 15
};

struct TextStyle {
    QString family;      // empty: the report's default
    qreal size = 0;      // points; 0: the report's default
    int bold = -1;       // -1: inherit
    int align = 0;       // Qt::Alignment; 0: left, vertically centred
    bool wrap = true;    // word wrap inside the cell
    bool shrink = false; // shrink the font until the text fits one line
};

// A boolean expression over row fields: comparisons joined by "and"/"or" ("and" binds tighter).
// A comparison is `FIELD [% N] OP VALUE`, OP one of = != <> < <= > >=, VALUE a number or 'text'.
struct Condition {
    struct Term {
        QString field;
        int modulo = 0;
        QString op;
        QVariant value;
    };
    QList<QList<Term>> anyOf; // or of ands
    bool isEmpty() const { return anyOf.isEmpty(); }
    bool eval(const std::function<QVariant(const QString&)>& field) const;
    QStringList fields() const;
};

struct ReportItem {
    enum Kind { Text, Line };
    Kind kind = Text;
    // Grid placement (col >= 0) or free placement in mm relative to the band (col < 0).
    int col = -1;
    int span = 1;
    qreal x = 0, y = 0, w = 0, h = 0; // h 0: the band's height (grid items: y/h inside the band)
    QString text;        // with ${VAR}, [FIELD], [PAGE], [PAGES], [SECTION_PAGE], [SECTION_PAGES]
    QString format;      // number format for a text that is exactly one [FIELD]
    bool number = false; // export as a numeric cell
    quint8 borders = BorderNone;
    qreal borderWidth = 0.2; // mm
    qreal padding = 0.8;     // mm, left and right
    TextStyle style;
    QString editId; // non-empty: the prepared text may be edited (cover, notes)
    int line = 0;   // source line, for messages
};

struct ConditionalStyle {
    Condition when;
    int bold = -1;
    qreal size = 0;
    int line = 0;
};

struct ReportBand {
    enum Type {
        Title,
        PageHeader,
        ColumnHeader,
        GroupHeader,
        Data,
        DetailHeader,
        Detail,
        DetailFooter,
        GroupFooter,
        Summary,
        Flow,
        PageFooter
    };
    Type type = Data;
    qreal height = 6; // mm; Flow: the height of one line gap between paragraphs
    bool stretch = false;
    bool notOnFirstPage = false;
    bool printIfEmpty = true;
    bool pageBreakBefore = false;
    bool pageBreakAfter = false;
    QString groupField; // GroupHeader/GroupFooter: a new group starts where this field changes
    QList<ReportItem> items;
    QList<ConditionalStyle> styles;
    // Flow: paragraphs set across the column grid (or the whole width), split across pages by line.
    QStringList paragraphs;
    qreal indent = 0; // mm, first line of each paragraph
    TextStyle flowStyle;
    QString flowEditId;
    int line = 0;
};

struct ReportTemplate {
    int version = kTemplateFormatVersion;
    QString name;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QSizeF paperMm{210, 297}; // portrait size
    qreal marginLeft = 15, marginTop = 12, marginRight = 15, marginBottom = 12;
    QString fontFamily = QStringLiteral("Noto Serif CJK SC");
    qreal fontSize = 9;
    bool fillEmptyRows = false; // rule empty data rows down to the page footer
    QList<qreal> columns;       // grid widths in mm
    QList<ReportBand> bands;

    QSizeF pageSizeMm() const;
    qreal contentWidth() const;
    qreal columnX(int col) const; // left edge of a grid column relative to the left margin
    const ReportBand* band(ReportBand::Type type) const;
    QList<const ReportBand*> bandsOf(ReportBand::Type type) const;

    // Every [FIELD] of main-row bands, every [FIELD] of detail bands, every ${VAR}.
    QSet<QString> mainFields() const;
    QSet<QString> detailFields() const;
    QSet<QString> variables() const;
};

struct TemplateError {
    int line = 0;
    QString message;
    QString text() const;
};

// Parses and validates. On failure returns false and fills `errors` (one per fault found).
bool parseTemplate(const QByteArray& xml, ReportTemplate& out, QList<TemplateError>& errors);
bool loadTemplate(const QString& path, ReportTemplate& out, QList<TemplateError>& errors);

// "0.00;;  ": positive;negative;zero sections; the zero section (even blank) replaces a value that
// rounds to zero; an empty negative section uses the positive one with a minus sign. "#,##0.00"
// groups thousands. Text before and after the digits is kept.
QString formatNumber(const QString& pattern, double value);

// The template of a report: <program folder>/Report/<set>/<report name>.xml. The audit cover
// (kind -1) is printed from the cover's template; the domestic materials table (kind 9) has none
// of its own, its tables print from the main materials table's.
QString templatePath(const QString& programFolder, const QString& set, const QString& reportName, int kind);

// Names used in a text: [FIELD] (not page tokens) and ${VAR}.
QStringList textFields(const QString& text);
QStringList textVariables(const QString& text);
bool isPageToken(const QString& name);

} // namespace quarno::reports
