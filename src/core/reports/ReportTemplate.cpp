/*
 * Reads report templates from XML into a ReportTemplate and supplies the helpers that layout and
 * data reading use with it. Parser walks the document element by element with a QXmlStreamReader,
 * filling the template and appending every problem it finds to the error list instead of stopping
 * at the first one. It runs the whole-template checks in validate() only when parsing reported
 * nothing. Conditions parsed here for conditional styles are evaluated later against a row through
 * a field lookup. formatNumber renders values with a "positive;negative;zero" pattern, and
 * textFields and textVariables find the [FIELD] and ${VAR} tokens whose names the template methods
 * gather for data reading.
 */
#include "ReportTemplate.h"

#include "Formula.h"
#include "ReportDatasets.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <cmath>
#include <tuple>

namespace quarno::reports {

namespace {

const QRegularExpression& fieldPattern() {
    // Matches a field token such as [AMOUNT], with the name in group 1. The name must start with a
    // letter or underscore.
    static const QRegularExpression re(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    return re;
}

const QRegularExpression& variablePattern() {
    // Matches a variable token such as ${PROJECT}, with the name in group 1.
    static const QRegularExpression re(QStringLiteral("\\$\\{([A-Za-z_][A-Za-z0-9_]*)\\}"));
    return re;
}

// Maps a band's type attribute to its enum. `single` marks types that a template may hold only
// once.
struct BandName {
    const char* name;
    ReportBand::Type type;
    bool single;
};

// Group headers, group footers and flow bands may repeat. Every other band type is allowed once.
const BandName kBandNames[] = {
    {"title", ReportBand::Title, true},
    {"pageHeader", ReportBand::PageHeader, true},
    {"columnHeader", ReportBand::ColumnHeader, true},
    {"groupHeader", ReportBand::GroupHeader, false},
    {"data", ReportBand::Data, true},
    {"detailHeader", ReportBand::DetailHeader, true},
    {"detail", ReportBand::Detail, true},
    {"detailFooter", ReportBand::DetailFooter, true},
    {"groupFooter", ReportBand::GroupFooter, false},
    {"summary", ReportBand::Summary, true},
    {"flow", ReportBand::Flow, false},
    {"pageFooter", ReportBand::PageFooter, true},
};

// Holds references to the input bytes, the output template and the error list, so all three must
// outlive run(). Every error records the reader's current line unless a line is given.
class Parser {
public:
    Parser(const QByteArray& xml, ReportTemplate& out, QList<TemplateError>& errors)
        : xml_(xml), out_(out), errors_(errors) {}

    bool run();

private:
    int line() const { return int(reader_.lineNumber()); }
    void error(int line, const QString& message) { errors_.append({line, message}); }
    void error(const QString& message) { error(line(), message); }

    bool number(const QXmlStreamAttributes& a, const char* name, qreal& out, qreal min = 0);
    bool flag(const QXmlStreamAttributes& a, const char* name, bool& out);
    void style(const QXmlStreamAttributes& a, TextStyle& s);
    void checkAttributes(const QXmlStreamAttributes& a, const QStringList& allowed);
    void readPage();
    void readColumns();
    void readBand();
    void readItem(ReportBand& band, ReportItem::Kind kind);
    void readStyle(ReportBand& band);
    bool parseCondition(const QString& text, Condition& out);
    void validate();

    QXmlStreamReader reader_;
    const QByteArray& xml_;
    ReportTemplate& out_;
    QList<TemplateError>& errors_;
};

// An absent attribute returns true and leaves `out` at its default. An unparsable, infinite or too
// small value reports an error, returns false and also leaves `out` untouched. Example: size="0.5"
// with min 1 is rejected.
bool Parser::number(const QXmlStreamAttributes& a, const char* name, qreal& out, qreal min) {
    const QString key = QLatin1String(name);
    if (!a.hasAttribute(key))
        return true;
    bool ok = false;
    const double v = a.value(key).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min) {
        error(QStringLiteral("属性 %1 的值 \"%2\" 不是有效的数").arg(key, a.value(key).toString()));
        return false;
    }
    out = v;
    return true;
}

// Accepts only "1", "true", "0" and "false". Any other spelling is an error and keeps the old
// value.
bool Parser::flag(const QXmlStreamAttributes& a, const char* name, bool& out) {
    const QString key = QLatin1String(name);
    if (!a.hasAttribute(key))
        return true;
    const auto v = a.value(key);
    if (v == QLatin1String("1") || v == QLatin1String("true")) {
        out = true;
    } else if (v == QLatin1String("0") || v == QLatin1String("false")) {
        out = false;
    } else {
        error(QStringLiteral("属性 %1 只能是 0 或 1").arg(key));
        return false;
    }
    return true;
}

// Reports each unknown attribute separately, naming the element the reader is on. Parsing
// continues after the report.
void Parser::checkAttributes(const QXmlStreamAttributes& a, const QStringList& allowed) {
    for (const auto& attr : a) {
        if (!allowed.contains(attr.name().toString()))
            error(QStringLiteral("元素 <%1> 没有属性 %2")
                      .arg(reader_.name().toString(), attr.name().toString()));
    }
}

// Family, size and bold change the style only when given. Bold is stored as 1 or 0 only after the
// flag parses, so an absent or bad bold keeps the style's own value.
void Parser::style(const QXmlStreamAttributes& a, TextStyle& s) {
    if (a.hasAttribute(QLatin1String("family")))
        s.family = a.value(QLatin1String("family")).toString();
    number(a, "size", s.size, 1);
    bool b = false;
    if (a.hasAttribute(QLatin1String("bold")) && flag(a, "bold", b))
        s.bold = b ? 1 : 0;
    flag(a, "wrap", s.wrap);
    flag(a, "shrink", s.shrink);
    // Alignment is always rewritten. Without attributes it is left and vertically centred, and an
    // invalid value keeps the default for that axis. Example: align="right" valign="top" gives
    // AlignRight | AlignTop.
    int h = Qt::AlignLeft, v = Qt::AlignVCenter;
    const QString align = a.value(QLatin1String("align")).toString();
    if (align == QLatin1String("center"))
        h = Qt::AlignHCenter;
    else if (align == QLatin1String("right"))
        h = Qt::AlignRight;
    else if (align == QLatin1String("justify"))
        h = Qt::AlignJustify;
    else if (!align.isEmpty() && align != QLatin1String("left"))
        error(QStringLiteral("对齐方式 \"%1\" 无效（left、center、right、justify）").arg(align));
    const QString valign = a.value(QLatin1String("valign")).toString();
    if (valign == QLatin1String("top"))
        v = Qt::AlignTop;
    else if (valign == QLatin1String("bottom"))
        v = Qt::AlignBottom;
    else if (!valign.isEmpty() && valign != QLatin1String("middle"))
        error(QStringLiteral("垂直对齐方式 \"%1\" 无效（top、middle、bottom）").arg(valign));
    s.align = h | v;
}

void Parser::readPage() {
    const auto a = reader_.attributes();
    checkAttributes(a, {QStringLiteral("paper"), QStringLiteral("orientation"), QStringLiteral("margins"),
                        QStringLiteral("width"), QStringLiteral("height")});
    const QString paper = a.value(QLatin1String("paper")).toString();
    // A missing paper attribute means A4. Paper sizes are stored portrait-first, and the
    // orientation turns them later.
    if (paper == QLatin1String("A4") || paper.isEmpty()) {
        out_.paperMm = {210, 297};
    } else if (paper == QLatin1String("A3")) {
        out_.paperMm = {297, 420};
    } else if (paper == QLatin1String("custom")) {
        qreal w = 0, h = 0;
        // Each side of a custom paper must be at least 50 mm. A side that is missing or rejected
        // stays 0 and triggers the error below.
        number(a, "width", w, 50);
        number(a, "height", h, 50);
        if (w <= 0 || h <= 0)
            error(QStringLiteral("自定义纸张需要 width 和 height（毫米）"));
        // Custom sizes are also stored with the shorter side first, so width and height may be
        // given either way round.
        out_.paperMm = {std::min(w, h), std::max(w, h)};
    } else {
        error(QStringLiteral("纸张 \"%1\" 无效（A4、A3、custom）").arg(paper));
    }
    const QString o = a.value(QLatin1String("orientation")).toString();
    if (o == QLatin1String("portrait"))
        out_.orientation = QPageLayout::Portrait;
    else if (o == QLatin1String("landscape") || o.isEmpty())
        out_.orientation = QPageLayout::Landscape;
    else
        error(QStringLiteral("方向 \"%1\" 无效（portrait、landscape）").arg(o));
    if (a.hasAttribute(QLatin1String("margins"))) {
        const QStringList parts =
            a.value(QLatin1String("margins")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QList<qreal> m;
        for (const auto& p : parts) {
            bool ok = false;
            const double v = p.toDouble(&ok);
            if (ok && v >= 0)
                m.append(v);
        }
        // Comparing with the parts count catches parts that did not parse or were negative,
        // because those were dropped from `m`. Example: "10 10 x 10" leaves three numbers and is
        // rejected, and the margins keep their defaults.
        if (m.size() != 4 || m.size() != parts.size())
            error(QStringLiteral("页边距需要四个毫米数：左 上 右 下"));
        else
            std::tie(out_.marginLeft, out_.marginTop, out_.marginRight, out_.marginBottom) =
                std::tuple(m[0], m[1], m[2], m[3]);
    }
    reader_.skipCurrentElement();
}

void Parser::readColumns() {
    // The line is taken before readElementText, which moves the reader past the element.
    const int at = line();
    const QStringList parts =
        reader_.readElementText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    out_.columns.clear();
    for (const auto& p : parts) {
        bool ok = false;
        const double v = p.toDouble(&ok);
        // The first bad width stops the parsing. Columns read before it stay in the list, but the
        // error fails the template.
        if (!ok || v <= 0) {
            error(at, QStringLiteral("列宽 \"%1\" 不是正的毫米数").arg(p));
            return;
        }
        out_.columns.append(v);
    }
    if (out_.columns.isEmpty())
        error(at, QStringLiteral("列网格为空"));
}

void Parser::readItem(ReportBand& band, ReportItem::Kind kind) {
    ReportItem item;
    item.kind = kind;
    item.line = line();
    const auto a = reader_.attributes();
    checkAttributes(a,
                    {QStringLiteral("col"), QStringLiteral("span"), QStringLiteral("x"), QStringLiteral("y"),
                     QStringLiteral("w"), QStringLiteral("h"), QStringLiteral("align"),
                     QStringLiteral("valign"), QStringLiteral("border"), QStringLiteral("borderWidth"),
                     QStringLiteral("padding"), QStringLiteral("family"), QStringLiteral("size"),
                     QStringLiteral("bold"), QStringLiteral("wrap"), QStringLiteral("shrink"),
                     QStringLiteral("format"), QStringLiteral("type"), QStringLiteral("edit")});
    // Span defaults to 1 and is read only together with col. The `ok` flag is reused for the span
    // check.
    if (a.hasAttribute(QLatin1String("col"))) {
        bool ok = false;
        item.col = a.value(QLatin1String("col")).toInt(&ok);
        if (!ok || item.col < 0)
            error(QStringLiteral("col 必须是从 0 开始的列号"));
        item.span = a.hasAttribute(QLatin1String("span")) ? a.value(QLatin1String("span")).toInt(&ok) : 1;
        if (!ok || item.span < 1)
            error(QStringLiteral("span 必须是正整数"));
    }
    // Position, size, border width and padding must be non-negative. Bad values keep their
    // defaults and report an error.
    number(a, "x", item.x);
    number(a, "y", item.y);
    number(a, "w", item.w);
    number(a, "h", item.h);
    number(a, "borderWidth", item.borderWidth);
    number(a, "padding", item.padding);
    style(a, item.style);
    // A missing border attribute reads as an empty string, so the loop adds no borders. Letters
    // combine, for example "lb" gives left and bottom. The first unknown letter reports an error
    // and stops the loop.
    const QString border = a.value(QLatin1String("border")).toString();
    if (border == QLatin1String("all")) {
        item.borders = BorderAll;
    } else if (border != QLatin1String("none")) {
        for (const QChar c : border) {
            if (c == QLatin1Char('l'))
                item.borders |= BorderLeft;
            else if (c == QLatin1Char('t'))
                item.borders |= BorderTop;
            else if (c == QLatin1Char('r'))
                item.borders |= BorderRight;
            else if (c == QLatin1Char('b'))
                item.borders |= BorderBottom;
            else {
                error(QStringLiteral("边框 \"%1\" 无效（all、none 或 l t r b 的组合）").arg(border));
                break;
            }
        }
    }
    item.format = a.value(QLatin1String("format")).toString();
    const QString type = a.value(QLatin1String("type")).toString();
    if (type == QLatin1String("number"))
        item.number = true;
    else if (!type.isEmpty() && type != QLatin1String("text"))
        error(QStringLiteral("类型 \"%1\" 无效（number、text）").arg(type));
    item.editId = a.value(QLatin1String("edit")).toString();
    // Line items have no text, so their content is skipped. Text items take their whole element
    // text.
    if (kind == ReportItem::Line) {
        reader_.skipCurrentElement();
    } else {
        item.text = reader_.readElementText();
        // A reader error here abandons the item. run() reports the XML error afterwards.
        if (reader_.hasError())
            return;
    }
    if (!item.format.isEmpty()) {
        // The first field match must cover the whole text. Example: "[AMOUNT]" passes, while
        // "Total [AMOUNT]" or "[A][B]" fail. A valid format also marks the item as numeric.
        if (!fieldPattern().match(item.text).hasMatch() ||
            fieldPattern().match(item.text).capturedLength() != item.text.size())
            error(item.line, QStringLiteral("format 只能用于恰好一个 [字段] 的文本"));
        else
            item.number = true;
    }
    // A text item off the column grid needs its own width. A line item does not need one.
    if (item.col < 0 && (item.w <= 0 && kind == ReportItem::Text))
        error(item.line, QStringLiteral("不在列网格中的项目需要宽度 w（毫米）"));
    band.items.append(item);
}

void Parser::readStyle(ReportBand& band) {
    ConditionalStyle s;
    s.line = line();
    const auto a = reader_.attributes();
    checkAttributes(a, {QStringLiteral("when"), QStringLiteral("bold"), QStringLiteral("size")});
    // A style with a missing or unparsable condition is still stored after the error, but the
    // error fails the whole template.
    if (!parseCondition(a.value(QLatin1String("when")).toString(), s.when))
        error(QStringLiteral("条件 \"%1\" 无法解析").arg(a.value(QLatin1String("when")).toString()));
    bool b = false;
    if (a.hasAttribute(QLatin1String("bold")) && flag(a, "bold", b))
        s.bold = b ? 1 : 0;
    number(a, "size", s.size, 1);
    band.styles.append(s);
    reader_.skipCurrentElement();
}

// "or" binds looser than "and": the text splits on " or " first, then each part on " and ", and
// each term must match the whole pattern. Example: "ROW % 2 = 0 and KIND = 'A'" gives one group of
// two terms, the first with modulo 2 and number 0.
bool Parser::parseCondition(const QString& text, Condition& out) {
    static const QRegularExpression term(
        QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*(?:%\\s*(\\d+))?\\s*(<=|>=|<>|!=|=|<|>)\\s*('([^']*)"
                       "'|-?\\d+(?:\\.\\d+)?)\\s*$"));
    out.anyOf.clear();
    // An empty condition is a parse failure, so a style cannot exist without a test.
    if (text.trimmed().isEmpty())
        return false;
    const QStringList ors = text.split(QRegularExpression(QStringLiteral("\\s+or\\s+")));
    for (const auto& orPart : ors) {
        QList<Condition::Term> ands;
        for (const auto& t : orPart.split(QRegularExpression(QStringLiteral("\\s+and\\s+")))) {
            const auto m = term.match(t);
            if (!m.hasMatch())
                return false;
            Condition::Term c;
            c.field = m.captured(1);
            c.modulo = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
            // "<>" is stored as "!=", so eval only has to know one spelling.
            c.op = m.captured(3) == QLatin1String("<>") ? QStringLiteral("!=") : m.captured(3);
            // A quoted value is kept as a string and a bare number as a double. eval chooses
            // string or numeric comparison from this type.
            if (m.captured(4).startsWith(QLatin1Char('\'')))
                c.value = m.captured(5);
            else
                c.value = m.captured(4).toDouble();
            // Modulo 0 is rejected here, which lets eval treat a modulo of 0 as having no modulo.
            if (c.modulo == 0 && !m.captured(2).isEmpty())
                return false;
            ands.append(c);
        }
        out.anyOf.append(ands);
    }
    return true;
}

void Parser::readBand() {
    ReportBand band;
    band.line = line();
    const auto a = reader_.attributes();
    checkAttributes(a, {QStringLiteral("type"), QStringLiteral("height"), QStringLiteral("stretch"),
                        QStringLiteral("notOnFirstPage"), QStringLiteral("printIfEmpty"),
                        QStringLiteral("pageBreakBefore"), QStringLiteral("pageBreakAfter"),
                        QStringLiteral("group"), QStringLiteral("indent"), QStringLiteral("edit"),
                        QStringLiteral("family"), QStringLiteral("size"), QStringLiteral("bold"),
                        QStringLiteral("align"), QStringLiteral("valign")});
    const QString type = a.value(QLatin1String("type")).toString();
    const BandName* found = nullptr;
    for (const auto& b : kBandNames) {
        if (type == QLatin1String(b.name))
            found = &b;
    }
    // An unknown band type reports an error and skips the whole element with its children.
    if (!found) {
        error(QStringLiteral("未知的栏类型 \"%1\"").arg(type));
        reader_.skipCurrentElement();
        return;
    }
    band.type = found->type;
    // A second copy of a single band is reported but still read and appended. The error fails the
    // template either way.
    if (found->single && out_.band(band.type))
        error(QStringLiteral("栏 \"%1\" 只能有一个").arg(type));
    number(a, "height", band.height, 0);
    flag(a, "stretch", band.stretch);
    flag(a, "notOnFirstPage", band.notOnFirstPage);
    flag(a, "printIfEmpty", band.printIfEmpty);
    flag(a, "pageBreakBefore", band.pageBreakBefore);
    flag(a, "pageBreakAfter", band.pageBreakAfter);
    number(a, "indent", band.indent);
    style(a, band.flowStyle);
    band.flowEditId = a.value(QLatin1String("edit")).toString();
    band.groupField = a.value(QLatin1String("group")).toString();
    // Group bands need the field whose change starts or ends a group.
    if ((band.type == ReportBand::GroupHeader || band.type == ReportBand::GroupFooter) &&
        band.groupField.isEmpty())
        error(QStringLiteral("分组栏需要 group 字段"));
    while (reader_.readNextStartElement()) {
        const auto n = reader_.name();
        // Flow bands hold paragraphs only. Other bands hold text, line and style children, and
        // anything else is reported and skipped.
        if (band.type == ReportBand::Flow) {
            if (n == QLatin1String("para"))
                band.paragraphs.append(reader_.readElementText());
            else {
                error(QStringLiteral("流式文本栏只能包含 <para>"));
                reader_.skipCurrentElement();
            }
        } else if (n == QLatin1String("text")) {
            readItem(band, ReportItem::Text);
        } else if (n == QLatin1String("line")) {
            readItem(band, ReportItem::Line);
        } else if (n == QLatin1String("style")) {
            readStyle(band);
        } else {
            error(QStringLiteral("栏中不能有 <%1>").arg(n.toString()));
            reader_.skipCurrentElement();
        }
    }
    out_.bands.append(band);
}

// Checks the template as a whole. It runs only on a template that parsed without errors, and all
// sizes are in millimetres with half a millimetre of tolerance on widths.
void Parser::validate() {
    const qreal width = out_.contentWidth();
    qreal sum = 0;
    for (qreal c : out_.columns)
        sum += c;
    if (!out_.columns.isEmpty() && sum > width + 0.5)
        error(
            0,
            QStringLiteral("列宽合计 %1 毫米超过版心宽度 %2 毫米").arg(sum, 0, 'f', 1).arg(width, 0, 'f', 1));
    // Example: A4 landscape is 297 x 210, and with 10 mm margins all round the printable area is
    // 277 x 190. A page header, column header and page footer totalling 185 mm fail the check
    // below, because 185 + 10 > 190.
    const qreal pageHeight = out_.pageSizeMm().height() - out_.marginTop - out_.marginBottom;
    if (pageHeight <= 20 || width <= 20)
        error(0, QStringLiteral("页边距过大，版心不足"));
    qreal fixed = 0;
    for (const auto& b : out_.bands) {
        if (b.type == ReportBand::PageHeader || b.type == ReportBand::ColumnHeader ||
            b.type == ReportBand::PageFooter)
            fixed += b.height;
        for (const auto& it : b.items) {
            // Grid items must end within the grid. Example: with 4 columns, col 3 with span 2
            // fails.
            if (it.col >= 0 && it.col + it.span > out_.columns.size())
                error(it.line, QStringLiteral("列 %1 跨 %2 列超出列网格（共 %3 列）")
                                   .arg(it.col)
                                   .arg(it.span)
                                   .arg(out_.columns.size()));
            // Free items are measured from the left of the printable area and must end within its
            // width.
            if (it.col < 0 && it.x + it.w > width + 0.5)
                error(it.line, QStringLiteral("项目超出版心宽度"));
        }
        if (b.height > pageHeight)
            error(b.line, QStringLiteral("栏高 %1 毫米超过版心高度").arg(b.height));
        const bool detail = b.type == ReportBand::DetailHeader || b.type == ReportBand::Detail ||
                            b.type == ReportBand::DetailFooter;
        if (detail && !out_.band(ReportBand::Data))
            error(b.line, QStringLiteral("明细栏需要数据栏"));
        // A data band of height 0 prints nothing of the master row: a master-detail report whose
        // detail lines carry the master's fields on their first line.
        if (b.type == ReportBand::Data && b.height <= 0 && !out_.band(ReportBand::Detail))
            error(b.line, QStringLiteral("数据栏高度必须大于 0"));
    }
    if (fixed + 10 > pageHeight)
        error(0, QStringLiteral("页眉、列标题和页脚占满了版心"));
}

bool Parser::run() {
    reader_.addData(xml_);
    // The first element must be <report>. Anything before it, or a document with no element, is an
    // error.
    if (!reader_.readNextStartElement()) {
        error(QStringLiteral("不是 XML 报表模板"));
    } else if (reader_.name() != QLatin1String("report")) {
        error(QStringLiteral("根元素必须是 <report>"));
    } else {
        const auto a = reader_.attributes();
        bool ok = false;
        // The format version must be a number from 1 up to the version this program reads.
        out_.version = a.value(QLatin1String("format")).toInt(&ok);
        if (!ok)
            error(QStringLiteral("<report> 缺少格式版本 format"));
        else if (out_.version > kTemplateFormatVersion || out_.version < 1)
            error(QStringLiteral("模板格式版本 %1 不受支持（本程序读版本 %2）")
                      .arg(out_.version)
                      .arg(kTemplateFormatVersion));
        out_.name = a.value(QLatin1String("name")).toString();
        flag(a, "fillEmptyRows", out_.fillEmptyRows);
        // Unknown top-level elements are reported and skipped so that the rest is still checked. A
        // later <page> or <columns> element overrides an earlier one.
        while (reader_.readNextStartElement()) {
            const auto n = reader_.name();
            if (n == QLatin1String("page")) {
                readPage();
            } else if (n == QLatin1String("font")) {
                const auto fa = reader_.attributes();
                if (fa.hasAttribute(QLatin1String("family")))
                    out_.fontFamily = fa.value(QLatin1String("family")).toString();
                number(fa, "size", out_.fontSize, 1);
                reader_.skipCurrentElement();
            } else if (n == QLatin1String("columns")) {
                readColumns();
            } else if (n == QLatin1String("band")) {
                readBand();
            } else {
                error(QStringLiteral("未知元素 <%1>").arg(n.toString()));
                reader_.skipCurrentElement();
            }
        }
    }
    // A document cut short gets its own message, distinct from other XML errors.
    if (reader_.hasError() && reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        error(QStringLiteral("XML 错误：%1").arg(reader_.errorString()));
    else if (reader_.hasError())
        error(QStringLiteral("XML 不完整：%1").arg(reader_.errorString()));
    // Validation is skipped after any error, so a half-read template does not produce follow-on
    // complaints.
    if (errors_.isEmpty())
        validate();
    return errors_.isEmpty();
}

// Strings are trimmed before parsing, so " 12 " counts as 12. Other types use QVariant's own
// conversion.
double toNumber(const QVariant& v, bool* ok) {
    if (v.typeId() == QMetaType::QString) {
        bool good = false;
        const double d = v.toString().trimmed().toDouble(&good);
        *ok = good;
        return d;
    }
    return v.toDouble(ok);
}

} // namespace

// Returns true as soon as one group has all of its terms hold. A group fails at its first false
// term, and an empty condition is false.
bool Condition::eval(const std::function<QVariant(const QString&)>& field) const {
    for (const auto& ands : anyOf) {
        bool all = true;
        for (const auto& t : ands) {
            QVariant v = field(t.field);
            int cmp = 0;
            if (t.value.typeId() == QMetaType::Double) {
                bool ok = false;
                double n = toNumber(v, &ok);
                if (!ok)
                    n = 0; // an empty value compares as zero, as a blank cell sums as zero
                if (t.modulo > 0)
                    n = std::fmod(std::trunc(n), double(t.modulo));
                const double r = t.value.toDouble();
                cmp = n < r ? -1 : (n > r ? 1 : 0);
            } else {
                // String values are compared as strings, by character codes and with case
                // mattering.
                cmp = QString::compare(v.toString(), t.value.toString());
            }
            bool hold = false;
            if (t.op == QLatin1String("="))
                hold = cmp == 0;
            else if (t.op == QLatin1String("!="))
                hold = cmp != 0;
            else if (t.op == QLatin1String("<"))
                hold = cmp < 0;
            else if (t.op == QLatin1String("<="))
                hold = cmp <= 0;
            else if (t.op == QLatin1String(">"))
                hold = cmp > 0;
            else
                hold = cmp >= 0;
            if (!hold) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

// Names are listed in term order and are not de-duplicated.
QStringList Condition::fields() const {
    QStringList out;
    for (const auto& ands : anyOf)
        for (const auto& t : ands)
            out.append(t.field);
    return out;
}

QString TemplateError::text() const {
    return line > 0 ? QStringLiteral("第%1行：%2").arg(line).arg(message) : message;
}

// Paper is kept portrait, so landscape swaps the sides. Example: A4 landscape gives 297 x 210.
QSizeF ReportTemplate::pageSizeMm() const {
    return orientation == QPageLayout::Landscape ? QSizeF(paperMm.height(), paperMm.width()) : paperMm;
}

qreal ReportTemplate::contentWidth() const {
    return pageSizeMm().width() - marginLeft - marginRight;
}

// Gives the sum of the widths of the columns before `col`, measured from the first column's left
// edge, and stops at the end of the grid. Example: with widths 20, 30 and 40, column 2 is at 50
// and column 9 is at 90.
qreal ReportTemplate::columnX(int col) const {
    qreal x = 0;
    for (int i = 0; i < col && i < columns.size(); ++i)
        x += columns[i];
    return x;
}

// Returns the first band of the type, or null when there is none. Parser uses it to spot
// duplicates of single bands.
const ReportBand* ReportTemplate::band(ReportBand::Type type) const {
    for (const auto& b : bands) {
        if (b.type == type)
            return &b;
    }
    return nullptr;
}

QList<const ReportBand*> ReportTemplate::bandsOf(ReportBand::Type type) const {
    QList<const ReportBand*> out;
    for (const auto& b : bands) {
        if (b.type == type)
            out.append(&b);
    }
    return out;
}

namespace {
bool isDetailBand(ReportBand::Type t) {
    return t == ReportBand::DetailHeader || t == ReportBand::Detail || t == ReportBand::DetailFooter;
}
bool isRowBand(ReportBand::Type t) {
    return t == ReportBand::Data || t == ReportBand::GroupHeader || t == ReportBand::GroupFooter;
}
} // namespace

// Gathers the fields the main rows need: group fields, fields in the items of data and group
// bands, and fields tested by their styles. Page tokens are left out by textFields.
QSet<QString> ReportTemplate::mainFields() const {
    QSet<QString> out;
    for (const auto& b : bands) {
        if (!isRowBand(b.type))
            continue;
        if (!b.groupField.isEmpty())
            out.insert(b.groupField);
        for (const auto& it : b.items)
            for (const auto& f : textFields(it.text))
                out.insert(f);
        for (const auto& s : b.styles)
            for (const auto& f : s.when.fields())
                out.insert(f);
    }
    return out;
}

// The same collection as mainFields, for the detail header, detail and detail footer bands. Detail
// bands have no group field.
QSet<QString> ReportTemplate::detailFields() const {
    QSet<QString> out;
    for (const auto& b : bands) {
        if (!isDetailBand(b.type))
            continue;
        for (const auto& it : b.items)
            for (const auto& f : textFields(it.text))
                out.insert(f);
        for (const auto& s : b.styles)
            for (const auto& f : s.when.fields())
                out.insert(f);
    }
    return out;
}

// Variables come from every band, in item texts and flow paragraphs alike.
QSet<QString> ReportTemplate::variables() const {
    QSet<QString> out;
    for (const auto& b : bands) {
        for (const auto& it : b.items)
            for (const auto& v : textVariables(it.text))
                out.insert(v);
        for (const auto& p : b.paragraphs)
            for (const auto& v : textVariables(p))
                out.insert(v);
    }
    return out;
}

// Resets the template and the error list first, so nothing from an earlier parse survives.
bool parseTemplate(const QByteArray& xml, ReportTemplate& out, QList<TemplateError>& errors) {
    out = ReportTemplate();
    errors.clear();
    Parser p(xml, out, errors);
    return p.run();
}

bool loadTemplate(const QString& path, ReportTemplate& out, QList<TemplateError>& errors) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        errors = {{0, QStringLiteral("无法打开报表模板 %1").arg(path)}};
        return false;
    }
    return parseTemplate(f.readAll(), out, errors);
}

// The result has the form <programFolder>/Report/<set>/<name>.xml, with exactly one slash after
// the folder. Two kinds swap in another report's template name.
QString templatePath(const QString& programFolder, const QString& set, const QString& reportName, int kind) {
    QString name = reportName;
    if (kind == kind::kAuditCover)
        name.replace(QStringLiteral("审计封面"), QStringLiteral("报表封面"));
    else if (kind == kind::kMaterials)
        name = materialsTableName(kind::kMainMaterials);
    QString folder = programFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Report/") + set + QLatin1Char('/') + name + QStringLiteral(".xml");
}

QString formatNumber(const QString& pattern, double value) {
    // The pattern has up to three sections split by ';': positive, negative and zero.
    const QStringList sections = pattern.split(QLatin1Char(';'));
    const QString positive = sections.value(0);
    auto render = [](const QString& section, double v, bool minus) -> QString {
        // Within a section, the number is the first run of '#', '0', ',' and '.'. The text before
        // and after it is kept as it stands.
        int first = -1;
        for (int i = 0; i < section.size() && first < 0; ++i)
            if (section[i] == QLatin1Char('#') || section[i] == QLatin1Char('0'))
                first = i;
        if (first < 0)
            return section; // a literal section
        int last = first;
        for (int i = first; i < section.size(); ++i) {
            const QChar c = section[i];
            if (c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') ||
                c == QLatin1Char('.'))
                last = i;
            else
                break;
        }
        const QString digits = section.mid(first, last - first + 1);
        const int dot = digits.indexOf(QLatin1Char('.'));
        // The number of decimals is the count of characters after the '.' in that run.
        const int decimals = dot < 0 ? 0 : int(digits.size() - dot - 1);
        QString body = QString::number(std::fabs(v), 'f', decimals);
        if (digits.contains(QLatin1Char(','))) {
            const int intEnd =
                body.indexOf(QLatin1Char('.')) < 0 ? int(body.size()) : int(body.indexOf(QLatin1Char('.')));
            // Commas are inserted from the right every three integer digits. Example: with
            // "#,##0.00", 1234567.891 renders "1234567.89" and then "1,234,567.89".
            for (int i = intEnd - 3; i > 0; i -= 3)
                body.insert(i, QLatin1Char(','));
        }
        // Without a negative section, the minus sign goes after any literal prefix, before the
        // digits.
        return section.left(first) + (minus ? QStringLiteral("-") : QString()) + body + section.mid(last + 1);
    };
    // An empty pattern prints the value with up to 15 significant digits.
    if (positive.isEmpty())
        return QString::number(value, 'g', 15);
    // Decimals of the positive section decide what counts as zero.
    const int dot = positive.indexOf(QLatin1Char('.'));
    int decimals = 0;
    if (dot >= 0) {
        while (dot + 1 + decimals < positive.size() && (positive[dot + 1 + decimals] == QLatin1Char('0') ||
                                                        positive[dot + 1 + decimals] == QLatin1Char('#')))
            ++decimals;
    }
    // Amounts round as the budget rounds them (half away from zero, nudged), so 1605.925 prints
    // 1605.93 although the double lies a hair below.
    value = tvoRound(value, decimals);
    const bool zero = value == 0;
    // With a zero section, a value that rounds to zero prints that section, and prints an empty
    // string when the section is blank. Example: "0.00;-0.00;" turns 0.004 into an empty string.
    if (zero && sections.size() >= 3)
        return sections[2].trimmed().isEmpty() ? QString() : sections[2];
    if (value < 0 && !zero) {
        // A non-empty negative section is rendered without a minus sign, so it supplies its own
        // sign, for example with brackets.
        if (sections.size() >= 2 && !sections[1].isEmpty())
            return render(sections[1], value, false);
        return render(positive, value, true);
    }
    return render(positive, value, false);
}

QStringList textFields(const QString& text) {
    QStringList out;
    auto it = fieldPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString name = it.next().captured(1);
        // Page tokens are filled in by the layout, so they are not counted as data fields.
        if (!isPageToken(name))
            out.append(name);
    }
    return out;
}

QStringList textVariables(const QString& text) {
    QStringList out;
    auto it = variablePattern().globalMatch(text);
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

bool isPageToken(const QString& name) {
    return name == QLatin1String("PAGE") || name == QLatin1String("PAGES") ||
           name == QLatin1String("SECTION_PAGE") || name == QLatin1String("SECTION_PAGES");
}

} // namespace quarno::reports
