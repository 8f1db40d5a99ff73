// The .xlsx reader: the workbook's parts are unzipped with libarchive and read with
// QXmlStreamReader. Element names are matched by their local name, so both the transitional and
// the strict namespaces of the format are read.

#include "SheetReaderInternal.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QTime>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>

#include <cmath>
#include <memory>

namespace quarno::sheets::detail {

namespace {

// The deleter for unique_ptr, so the archive is freed on every return path of unzipParts.
struct ReadCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

// Part names are compared without case, as the package format asks, and without a leading "/".
QString partKey(QString name) {
    // "/xl/Workbook.xml" and "xl\Workbook.xml" both become "xl/workbook.xml". Because keys are
    // lowercase, the default part names below are written in lowercase.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name.toLower();
}

enum class UnzipResult { Ok, CannotOpen, Damaged, TooLarge };

// Inflates the XML parts only; pictures and other entries are skipped unread. The cap counts the
// bytes actually inflated, never the sizes the headers claim.
UnzipResult unzipParts(const QString& path, qint64 cap, QHash<QString, QByteArray>& parts) {
    std::unique_ptr<archive, ReadCloser> a(archive_read_new());
    // Only the seekable zip format is enabled, so any other archive kind fails to open.
    archive_read_support_format_zip_seekable(a.get());
    if (archive_read_open_filename(a.get(), QFile::encodeName(path).constData(), 1 << 16) != ARCHIVE_OK)
        return QFile::exists(path) ? UnzipResult::Damaged : UnzipResult::CannotOpen;
    qint64 total = 0;
    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    int entries = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int rc = archive_read_next_header(a.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // Warnings are accepted, and any other non-OK header result makes the file damaged.
        if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
            return UnzipResult::Damaged;
        // The entry count is capped, so a package of countless tiny entries cannot run on.
        if (++entries > 100000)
            return UnzipResult::Damaged;
        // The UTF-8 name is preferred. The raw name is the fallback, decoded as UTF-8 as well, and
        // a nameless entry gets an empty key.
        const char* rawName = archive_entry_pathname_utf8(entry);
        if (!rawName)
            rawName = archive_entry_pathname(entry);
        const QString key = partKey(rawName ? QString::fromUtf8(rawName) : QString());
        // Only regular entries ending in .xml or .rels are inflated. Everything else is skipped,
        // so it never counts toward the cap.
        if (archive_entry_filetype(entry) != AE_IFREG ||
            !(key.endsWith(QLatin1String(".xml")) || key.endsWith(QLatin1String(".rels")))) {
            if (archive_read_data_skip(a.get()) != ARCHIVE_OK)
                return UnzipResult::Damaged;
            continue;
        }
        QByteArray data;
        for (;;) {
            const la_ssize_t n = archive_read_data(a.get(), buffer.get(), 1 << 16);
            if (n < 0)
                return UnzipResult::Damaged;
            if (n == 0)
                break;
            // total adds up across all parts, so the cap limits the whole package: two 300 MiB
            // parts exceed the default 512 MiB.
            total += n;
            if (total > cap)
                return UnzipResult::TooLarge;
            data.append(buffer.get(), qsizetype(n));
        }
        // A later entry with the same key replaces an earlier one.
        parts.insert(key, std::move(data));
    }
    return UnzipResult::Ok;
}

bool isNamed(const QXmlStreamReader& x, QLatin1StringView name) {
    // Only the local name is compared, so prefixes and namespaces never matter.
    return x.name() == name;
}

// The relationship id of a <sheet>: the attribute "id" in the relationships namespace, whatever
// its prefix.
QString relationshipId(const QXmlStreamAttributes& attributes) {
    // The first namespaced attribute with local name "id" wins. An "id" without a namespace is
    // never taken.
    for (const QXmlStreamAttribute& attribute : attributes)
        if (attribute.name() == QLatin1String("id") && !attribute.namespaceUri().isEmpty())
            return attribute.value().toString();
    return QString();
}

// Texts may carry characters XML cannot hold written as "_x000D_".
QString unescapeText(QString text) {
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters ("_x", four hex digits, "_"), so i + 6 must still lie
        // inside the text.
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() && text.at(i + 1) == QLatin1Char('x') &&
            text.at(i + 6) == QLatin1Char('_')) {
            bool ok = false;
            // A run that is not hex fails toUInt, so "_xZZZZ_" is copied through as written.
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out += QChar(char16_t(code));
                // Adding six leaves the loop's own increment to step over the closing underscore.
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The text of a string item (<si> or <is>): its own <t> and those of its rich-text runs joined;
// phonetic guides (<rPh>) are not part of the text. The reader stands on the item's start.
QString readRichText(QXmlStreamReader& x) {
    QString text;
    // depth starts at 1 for the item itself, and the loop ends when the item's end tag brings it
    // to 0.
    int depth = 1;
    // Counts open <rPh> elements; <t> text inside any of them is left out.
    int phonetic = 0;
    while (depth > 0 && !x.atEnd()) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (isNamed(x, QLatin1StringView("rPh"))) {
                ++phonetic;
            } else if (isNamed(x, QLatin1StringView("t"))) {
                // readElementText consumes up to </t>, which the loop then never sees, so depth is
                // lowered here to balance the increment above.
                const QString part = x.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
                if (phonetic == 0)
                    text += part;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (isNamed(x, QLatin1StringView("rPh")))
                --phonetic;
        }
    }
    return unescapeText(std::move(text));
}

struct Relationship {
    QString type;
    // This is already a part key, resolved and lowercased, so it looks up the parts hash directly.
    QString target; // resolved part key
};

// Resolves a relationship target against the folder of the part that holds the relationships.
QString resolveTarget(const QString& sourcePart, const QString& target) {
    QString raw = target;
    raw.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList segments;
    // A relative target starts from the source part's folder: source "xl/workbook.xml" with target
    // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml". A leading "/" starts from the
    // package root instead.
    if (!raw.startsWith(QLatin1Char('/'))) {
        segments = sourcePart.split(QLatin1Char('/'));
        // For the root relationships the source is empty, so its split is [""], and dropping that
        // leaves the root.
        segments.removeLast();
    }
    for (const QString& segment : raw.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." pops a folder but never above the root, so "../../x" from "xl/workbook.xml" gives
        // "x". A "." is dropped.
        if (segment == QLatin1String(".."))
            segments.isEmpty() ? void() : segments.removeLast();
        else if (segment != QLatin1String("."))
            segments << segment;
    }
    return partKey(segments.join(QLatin1Char('/')));
}

QString relsPartFor(const QString& part) {
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels",
    // because slash is -1 and the folder is therefore empty.
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QLatin1String("_rels/") + part.mid(slash + 1) + QLatin1String(".rels");
}

bool readRelationships(const QHash<QString, QByteArray>& parts, const QString& sourcePart,
                       QHash<QString, Relationship>& out) {
    const auto it = parts.constFind(relsPartFor(sourcePart));
    if (it == parts.cend())
        return true; // a part without relationships
    QXmlStreamReader x(*it);
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && isNamed(x, QLatin1StringView("Relationship"))) {
            const QXmlStreamAttributes a = x.attributes();
            // External targets are not package parts and are left out of the map.
            if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
                continue;
            // Entries are keyed by Id, and a duplicate Id keeps the later entry.
            out.insert(a.value(QLatin1String("Id")).toString(),
                       {a.value(QLatin1String("Type")).toString(),
                        resolveTarget(sourcePart, a.value(QLatin1String("Target")).toString())});
        }
    }
    // Only an XML parse error fails. A missing Id or Target just maps to an empty string.
    return !x.hasError();
}

// Fills kinds with one NumberKind per <xf> inside <cellXfs>, in order, so a cell's s attribute
// indexes it directly.
bool readStyles(const QByteArray& xml, QList<NumberKind>& kinds) {
    QXmlStreamReader x(xml);
    // Custom formats from <numFmt>. An <xf> sees only those read before it.
    QHash<int, NumberKind> custom;
    bool inCellXfs = false;
    while (!x.atEnd()) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (isNamed(x, QLatin1StringView("numFmt"))) {
                bool ok = false;
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                if (ok)
                    custom.insert(
                        id, classifyFormat(x.attributes().value(QLatin1String("formatCode")).toString()));
            } else if (isNamed(x, QLatin1StringView("cellXfs"))) {
                inCellXfs = true;
            } else if (inCellXfs && isNamed(x, QLatin1StringView("xf"))) {
                bool ok = false;
                const int id = x.attributes().value(QLatin1String("numFmtId")).toInt(&ok);
                // A missing or unparsable numFmtId makes the entry Plain. Otherwise a custom kind
                // is used if defined, else builtinKind.
                kinds.append(!ok ? NumberKind::Plain : custom.value(id, builtinKind(id)));
            }
        } else if (token == QXmlStreamReader::EndElement && isNamed(x, QLatin1StringView("cellXfs"))) {
            inCellXfs = false;
        }
    }
    return !x.hasError();
}

// A cell of type "d" holds ISO 8601 text; it is written in our forms, guided by the style.
QString isoDateText(const QString& text, NumberKind kind) {
    const QString trimmed = text.trimmed();
    QString datePart = trimmed;
    QString timePart;
    // A "T" splits the date from the time. Without it, a colon alone means the text is a time of
    // day.
    const qsizetype t = trimmed.indexOf(QLatin1Char('T'));
    if (t >= 0) {
        datePart = trimmed.left(t);
        timePart = trimmed.mid(t + 1);
    } else if (trimmed.contains(QLatin1Char(':'))) {
        datePart.clear();
        timePart = trimmed;
    }
    // Fractions and zones do not change the shown wall time.
    for (const QChar stop : {QLatin1Char('.'), QLatin1Char('Z'), QLatin1Char('+'), QLatin1Char('-')}) {
        const qsizetype at = timePart.indexOf(stop);
        if (at >= 0)
            timePart.truncate(at);
    }
    const QDate date = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    QTime time = QTime::fromString(timePart, QStringLiteral("HH:mm:ss"));
    // Seconds are optional: "14:30" is read by the second pattern as 14:30:00.
    if (!time.isValid())
        time = QTime::fromString(timePart, QStringLiteral("HH:mm"));
    const bool hasDate = date.isValid();
    const bool hasTime = time.isValid();
    // A present part that fails to parse, or text with neither part, is returned unchanged.
    if ((!datePart.isEmpty() && !hasDate) || (!timePart.isEmpty() && !hasTime) || (!hasDate && !hasTime))
        return text;
    const QString dateText = hasDate ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    // A value with no time shows as midnight wherever a time is needed.
    const QString timeOnly = hasTime ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00");
    switch (kind) {
    case NumberKind::Date:
        // A date-styled cell holding only a time still shows that time.
        return hasDate ? dateText : timeOnly;
    case NumberKind::Time:
    case NumberKind::ElapsedTime:
        return timeOnly;
    case NumberKind::DateTime:
        return hasDate ? dateText + QLatin1Char(' ') + timeOnly : timeOnly;
    case NumberKind::Plain:
        break;
    }
    // With a Plain style, a date alone or a date at midnight shows as a date; otherwise date and
    // time are joined by a space.
    if (!hasDate)
        return timeOnly;
    if (!hasTime || time == QTime(0, 0))
        return dateText;
    return dateText + QLatin1Char(' ') + timeOnly;
}

// "C5" → column 2, row 4 (0-based). Columns beyond XFD or rows beyond the format's limit are
// refused like any other junk.
bool parseCellRef(QStringView ref, qint64& row, qint64& col) {
    qsizetype i = 0;
    qint64 c = 0;
    // Letters are ASCII only, case-insensitive, and count in bijective base 26: "AB" is 1 × 26 + 2
    // = 28, which is column 27 0-based.
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // 16384 is the last column allowed. Longer letter runs fail here before c can overflow.
        if (c > 16384)
            return false;
        ++i;
    }
    // A reference needs both letters and a row number.
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    // The rest must parse wholly and start with a digit, so a sign or a space after the letters is
    // refused. Rows run from 1 to 1048576.
    if (!ok || r < 1 || r > 1048576 || !ref[i].isDigit())
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// "A1:C3", or a single cell.
bool parseRange(QStringView ref, qint64& r1, qint64& c1, qint64& r2, qint64& c2) {
    const qsizetype colon = ref.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        if (!parseCellRef(ref, r1, c1))
            return false;
        // A single cell is a 1 × 1 range.
        r2 = r1;
        c2 = c1;
        return true;
    }
    // Both ends must parse, but their order is not checked here.
    return parseCellRef(ref.left(colon), r1, c1) && parseCellRef(ref.mid(colon + 1), r2, c2);
}

// Holds only references, built in readXlsx from locals that outlive every readWorksheet call.
struct BookContext {
    const QString& path;
    const QStringList& sharedStrings;
    const QList<NumberKind>& kinds;
    bool date1904;
};

bool readWorksheet(const QByteArray& xml, const BookContext& book, SheetBuilder& builder, QString* error) {
    QXmlStreamReader x(xml);
    // Starts at -1 so that a first <row> without r becomes row 0.
    qint64 row = -1;
    qint64 lastCol = -1;
    const auto damaged = [&]() {
        if (error)
            *error = msgDamaged(book.path);
        return false;
    };
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (isNamed(x, QLatin1StringView("row"))) {
            const QStringView r = x.attributes().value(QLatin1String("r"));
            if (r.isEmpty()) {
                // A row without r follows the previous one.
                ++row;
            } else {
                bool ok = false;
                const qint64 n = r.toLongLong(&ok);
                if (!ok || n < 1 || n > 1048576)
                    return damaged();
                row = n - 1;
            }
            // The column resets per row, so cells without r start again at column A.
            lastCol = -1;
        } else if (isNamed(x, QLatin1StringView("c"))) {
            const QXmlStreamAttributes a = x.attributes();
            // A cell before any <row> goes on row 0. A cell with r takes both row and column from
            // it, and lastCol follows so that the next unnamed cell comes right after.
            qint64 cellRow = std::max<qint64>(row, 0);
            qint64 col = lastCol + 1;
            const QStringView ref = a.value(QLatin1String("r"));
            if (!ref.isEmpty() && !parseCellRef(ref, cellRow, col))
                return damaged();
            lastCol = col;
            const QString type = a.value(QLatin1String("t")).toString();
            bool styleOk = false;
            // When s is absent or not a number, styleOk stays false and the cell is read as Plain.
            const int style = a.value(QLatin1String("s")).toInt(&styleOk);
            QString value;
            QString inlineText;
            bool hasInline = false;
            // The cell's children: <v> its value, <is> an inline string, <f> the formula (its
            // cached result is the <v>).
            while (!x.atEnd()) {
                const auto token = x.readNext();
                if (token == QXmlStreamReader::EndElement && isNamed(x, QLatin1StringView("c")))
                    break;
                if (token != QXmlStreamReader::StartElement)
                    continue;
                if (isNamed(x, QLatin1StringView("v"))) {
                    value = x.readElementText(QXmlStreamReader::IncludeChildElements);
                } else if (isNamed(x, QLatin1StringView("is"))) {
                    inlineText = readRichText(x);
                    hasInline = true;
                } else {
                    // skipCurrentElement consumes the whole subtree, so a <v> nested in another
                    // child, such as a formula, is never taken as the cell's value.
                    x.skipCurrentElement();
                }
            }
            // A parse error inside a cell ends the loop, and the check after it reports the sheet
            // as damaged.
            if (x.hasError())
                break;
            QString text;
            if (type == QLatin1String("s")) {
                // An empty shared-string cell stays empty. An index outside the table is damage,
                // not a blank.
                if (!value.isEmpty()) {
                    bool ok = false;
                    const qint64 index = value.trimmed().toLongLong(&ok);
                    if (!ok || index < 0 || index >= book.sharedStrings.size())
                        return damaged();
                    text = book.sharedStrings.at(index);
                }
            } else if (type == QLatin1String("inlineStr")) {
                // For inline strings, an <is> element wins over <v>.
                text = hasInline ? inlineText : unescapeText(value);
            } else if (type == QLatin1String("str")) {
                text = unescapeText(value);
            } else if (type == QLatin1String("b")) {
                // "1", or "true" in any case, is TRUE; any other non-empty value is FALSE.
                if (!value.isEmpty())
                    text = (value.trimmed() == QLatin1String("1") ||
                            value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
                               ? QStringLiteral("TRUE")
                               : QStringLiteral("FALSE");
            } else if (type == QLatin1String("e")) {
                text = value.trimmed();
            } else {
                // A style index outside kinds falls back to Plain.
                const NumberKind kind = styleOk && style >= 0 && style < book.kinds.size()
                                            ? book.kinds.at(style)
                                            : NumberKind::Plain;
                if (type == QLatin1String("d")) {
                    text = value.isEmpty() ? QString() : isoDateText(value, kind);
                } else if (!value.isEmpty()) {
                    bool ok = false;
                    // Surrounding spaces are ignored when reading the number; the raw value is
                    // kept only if parsing fails.
                    const double number = value.trimmed().toDouble(&ok);
                    if (!ok)
                        text = value; // not a number after all: keep what the file holds
                    else if (kind == NumberKind::Plain)
                        text = plainNumber(number);
                    else
                        text = serialText(number, kind, book.date1904);
                }
            }
            // Every cell is passed on, even with empty text. add is where the row and column
            // limits are enforced.
            if (!builder.add(cellRow, col, std::move(text), error))
                return false;
        } else if (isNamed(x, QLatin1StringView("mergeCell"))) {
            qint64 r1, c1, r2, c2;
            // A range that does not parse is skipped rather than treated as damage.
            if (parseRange(x.attributes().value(QLatin1String("ref")), r1, c1, r2, c2))
                builder.addMerge(r1, c1, r2, c2);
        }
    }
    if (x.hasError())
        return damaged();
    return true;
}

} // namespace

bool readXlsx(const QString& path, Workbook& out, QString* error, const ReadLimits& limits) {
    QHash<QString, QByteArray> parts;
    // Each unzip failure maps to its own message, and only Ok continues.
    switch (unzipParts(path, limits.maxUnpackedBytes, parts)) {
    case UnzipResult::Ok:
        break;
    case UnzipResult::CannotOpen:
        if (error)
            *error = msgCannotOpen(path);
        return false;
    case UnzipResult::Damaged:
        if (error)
            *error = msgDamaged(path);
        return false;
    case UnzipResult::TooLarge:
        if (error)
            *error = msgTooLarge(path, limits.maxUnpackedBytes);
        return false;
    }
    const auto damaged = [&]() {
        if (error)
            *error = msgDamaged(path);
        return false;
    };

    // The package's root relationships name the workbook part.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    {
        // The empty source makes readRelationships look up "_rels/.rels". Without a relationship
        // whose type ends in /officeDocument, the default part stays.
        QHash<QString, Relationship> root;
        if (!readRelationships(parts, QString(), root))
            return damaged();
        for (const Relationship& rel : std::as_const(root))
            if (rel.type.endsWith(QLatin1String("/officeDocument")))
                workbookPart = rel.target;
    }
    const auto workbookXml = parts.constFind(workbookPart);
    if (workbookXml == parts.cend())
        return damaged();
    QHash<QString, Relationship> rels;
    if (!readRelationships(parts, workbookPart, rels))
        return damaged();

    struct SheetEntry {
        QString name;
        QString relId;
    };
    // Sheets in workbook order, each with the relationship id that leads to its part.
    QList<SheetEntry> entries;
    bool date1904 = false;
    {
        QXmlStreamReader x(*workbookXml);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (isNamed(x, QLatin1StringView("workbookPr"))) {
                // "1", or "true" in any case, selects the 1904 system. Absent or anything else
                // leaves the 1900 system.
                const QStringView flag = x.attributes().value(QLatin1String("date1904"));
                date1904 = flag == QLatin1String("1") ||
                           flag.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (isNamed(x, QLatin1StringView("sheet"))) {
                entries.append(
                    {x.attributes().value(QLatin1String("name")).toString(), relationshipId(x.attributes())});
            }
        }
        if (x.hasError())
            return damaged();
    }

    // These lowercase defaults match the lowercase part keys and are used when the workbook
    // relationships name no such part.
    QString sharedPart = QStringLiteral("xl/sharedstrings.xml");
    QString stylesPart = QStringLiteral("xl/styles.xml");
    for (const Relationship& rel : std::as_const(rels)) {
        if (rel.type.endsWith(QLatin1String("/sharedStrings")))
            sharedPart = rel.target;
        else if (rel.type.endsWith(QLatin1String("/styles")))
            stylesPart = rel.target;
    }

    QStringList sharedStrings;
    // A missing shared strings part is allowed. A cell of type s then fails its index check in
    // readWorksheet.
    if (const auto it = parts.constFind(sharedPart); it != parts.cend()) {
        QXmlStreamReader x(*it);
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && isNamed(x, QLatin1StringView("si")))
                sharedStrings.append(readRichText(x));
        if (x.hasError())
            return damaged();
    }
    QList<NumberKind> kinds;
    // Without a styles part, kinds stays empty and every number reads as Plain.
    if (const auto it = parts.constFind(stylesPart); it != parts.cend())
        if (!readStyles(*it, kinds))
            return damaged();

    const BookContext book{path, sharedStrings, kinds, date1904};
    for (const SheetEntry& entry : std::as_const(entries)) {
        const auto rel = rels.constFind(entry.relId);
        // A sheet whose relationship id is not among the workbook relationships makes the whole
        // file damaged.
        if (rel == rels.cend())
            return damaged();
        // A builder is made for every entry, even those not read, so each listed sheet yields one
        // Sheet.
        SheetBuilder builder(entry.name, limits);
        // Chart sheets and the like hold no cells; they stay in the list so that sheet numbers
        // match the tabs the user sees.
        if (rel->type.endsWith(QLatin1String("/worksheet"))) {
            const auto xml = parts.constFind(rel->target);
            if (xml == parts.cend())
                return damaged();
            // readWorksheet sets error itself, including limit errors from the builder, so it is
            // only passed on here.
            if (!readWorksheet(*xml, book, builder, error))
                return false;
        }
        Sheet sheet;
        if (!builder.finish(sheet, path, error))
            return false;
        // Sheets are appended one by one, so after a failure out may already hold the earlier
        // ones.
        out.sheets.append(std::move(sheet));
    }
    return true;
}

} // namespace quarno::sheets::detail
