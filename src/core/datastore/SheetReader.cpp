#include "SheetReader.h"

#include "Formula.h"
#include "SheetReaderInternal.h"
#include "TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace quarno::sheets {

namespace detail {

namespace {

// Dense rows of empty QStrings still cost 24 bytes a cell: a sheet with one cell at A200000 and
// one at IV1 would claim 1.2 GB within the row and column limits.
constexpr qint64 kMaxCells = 16'000'000;

QString fileLabel(const QString& path) {
    return QFileInfo(path).fileName();
}

QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString timeText(qint64 hours, qint64 seconds) {
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':') +
           twoDigits(seconds % 60);
}

} // namespace

QString msgUnknownType(const QString& path) {
    return QStringLiteral("不能读入“%1”：只能读入 .xlsx、.xls 或 .csv 文件。").arg(fileLabel(path));
}

QString msgCannotOpen(const QString& path) {
    return QStringLiteral("无法打开文件“%1”。").arg(QDir::toNativeSeparators(path));
}

QString msgDamaged(const QString& path) {
    return QStringLiteral("文件“%1”已损坏或不是有效的Excel工作簿，无法读入。").arg(fileLabel(path));
}

QString msgTooLarge(const QString& path, qint64 limitBytes) {
    return QStringLiteral("文件“%1”的数据超过 %2 MB，无法读入。")
        .arg(fileLabel(path))
        .arg(std::max<qint64>(1, limitBytes >> 20));
}

QString msgProtected(const QString& path) {
    return QStringLiteral("文件“%1”设有密码保护，无法读入。请在Excel中取消密码后另存，再读入。")
        .arg(fileLabel(path));
}

QString plainNumber(double value) {
    if (!std::isfinite(value))
        return formatNumber(value);
    // The binary value behind "0.1+0.2" is 0.30000000000000004; users saw 0.3 in the sheet.
    const QByteArray shown = QByteArray::number(value, 'g', 15);
    return formatNumber(shown.toDouble());
}

// A format shows a date or time when its first section holds y, m, d, h or s outside quotes,
// brackets, escapes and fills; m alone next to h or s is minutes.
NumberKind classifyFormat(const QString& code) {
    bool y = false, m = false, d = false, h = false, s = false, elapsed = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char(';'))
            break;
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                break;
            i = end;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                break;
            const QChar first = i + 1 < end ? code.at(i + 1).toLower() : QChar();
            // [h], [mm], [ss]: elapsed time; [Red], [$-804], [DBNum1] hold no date parts.
            if (first == QLatin1Char('h') || first == QLatin1Char('m') || first == QLatin1Char('s')) {
                bool allSame = true;
                for (qsizetype k = i + 1; k < end; ++k)
                    allSame = allSame && code.at(k).toLower() == first;
                if (allSame) {
                    elapsed = true;
                    (first == QLatin1Char('h') ? h : first == QLatin1Char('m') ? m : s) = true;
                }
            }
            i = end;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i; // the next character is literal or a fill
        } else if (code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            i += 4;
        } else if (code.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            i += 2;
        } else {
            switch (c.toLower().unicode()) {
            case 'y':
                y = true;
                break;
            case 'm':
                m = true;
                break;
            case 'd':
                d = true;
                break;
            case 'h':
                h = true;
                break;
            case 's':
                s = true;
                break;
            default:
                break;
            }
        }
    }
    const bool time = h || s;
    const bool date = y || d || (m && !time);
    if (date && time)
        return NumberKind::DateTime;
    if (date)
        return NumberKind::Date;
    if (time || (elapsed && m))
        return elapsed ? NumberKind::ElapsedTime : NumberKind::Time;
    return NumberKind::Plain;
}

// Formats built into the program that writes the file (no <numFmt> needed), by id. 27-36 and
// 50-58 are the East Asian date and time formats, common in files from Chinese installations.
NumberKind builtinKind(int id) {
    if ((id >= 14 && id <= 17) || (id >= 27 && id <= 31) || id == 36 || (id >= 50 && id <= 54) || id == 57 ||
        id == 58)
        return NumberKind::Date;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47 || (id >= 32 && id <= 35) || id == 55 || id == 56)
        return NumberKind::Time;
    if (id == 46)
        return NumberKind::ElapsedTime;
    if (id == 22)
        return NumberKind::DateTime;
    return NumberKind::Plain;
}

// A serial date-time as text. The 1900 system counts 1900-02-29, a day that never was, as
// serial 60; the 1904 system counts from 1904-01-01.
QString serialText(double serial, NumberKind kind, bool date1904) {
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466.0)
        return plainNumber(serial); // shown as "####" in the sheet
    const qint64 totalSeconds = std::llround(serial * 86400.0);
    const qint64 day = totalSeconds / 86400;
    const qint64 second = totalSeconds % 86400;
    if (kind == NumberKind::Time)
        return timeText(second / 3600, second);
    if (kind == NumberKind::ElapsedTime)
        return timeText(totalSeconds / 3600, totalSeconds);
    QString date;
    if (date1904) {
        date = QDate(1904, 1, 1).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    } else if (day == 0) {
        date = QStringLiteral("1900-01-00");
    } else if (day == 60) {
        date = QStringLiteral("1900-02-29");
    } else {
        date = QDate(1899, 12, day < 60 ? 31 : 30).addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (kind == NumberKind::Date)
        return date;
    return date + QLatin1Char(' ') + timeText(second / 3600, second);
}

SheetBuilder::SheetBuilder(QString name, const ReadLimits& limits)
    : name_(std::move(name)), limits_(limits),
      maxCells_(std::min<qint64>(kMaxCells,
                                 qint64(std::max(limits.maxRows, 0)) * std::max(limits.maxColumns, 0))) {}

bool SheetBuilder::add(qint64 row, qint64 col, QString text, QString* error) {
    if (text.isEmpty())
        return true;
    if (col >= limits_.maxColumns || col < 0) {
        if (error)
            *error = QStringLiteral("工作表“%1”超过 %2 列，无法读入。").arg(name_).arg(limits_.maxColumns);
        return false;
    }
    if (row >= limits_.maxRows || row < 0) {
        if (error)
            *error = QStringLiteral("工作表“%1”超过 %2 行，无法读入。").arg(name_).arg(limits_.maxRows);
        return false;
    }
    if (qint64(cells_.size()) >= maxCells_) {
        if (error)
            *error = QStringLiteral("工作表“%1”的单元格超过 %2 个，无法读入。").arg(name_).arg(maxCells_);
        return false;
    }
    cells_.push_back({int(row), int(col), std::move(text)});
    return true;
}

void SheetBuilder::addMerge(qint64 row1, qint64 col1, qint64 row2, qint64 col2) {
    if (row1 > row2)
        std::swap(row1, row2);
    if (col1 > col2)
        std::swap(col1, col2);
    if (row1 < 0 || col1 < 0 || row1 >= limits_.maxRows || col1 >= limits_.maxColumns)
        return; // no cell we keep can lie in it
    row2 = std::min<qint64>(row2, limits_.maxRows);
    col2 = std::min<qint64>(col2, limits_.maxColumns);
    if (row1 == row2 && col1 == col2)
        return;
    merges_.push_back({int(row1), int(col1), int(row2), int(col2)});
}

bool SheetBuilder::finish(Sheet& out, const QString& path, QString* error) {
    out = Sheet{};
    out.name = name_;
    const auto before = [](const Cell& a, const Cell& b) {
        return a.row != b.row ? a.row < b.row : a.col < b.col;
    };
    std::stable_sort(cells_.begin(), cells_.end(), before);
    // A cell written twice keeps its last value, as a spreadsheet would on loading.
    auto write = cells_.begin();
    for (auto it = cells_.begin(); it != cells_.end(); ++it) {
        if (write != cells_.begin() && (write - 1)->row == it->row && (write - 1)->col == it->col)
            *(write - 1) = std::move(*it);
        else
            *write++ = std::move(*it);
    }
    cells_.erase(write, cells_.end());

    // Merged ranges of a sound file never overlap, so the cells visited stay below the cell count;
    // overlapping ranges by the thousand are a damaged or hostile file.
    qint64 budget = qint64(cells_.size()) + 1'000'000;
    for (const Merge& m : merges_) {
        auto it = std::lower_bound(cells_.begin(), cells_.end(), Cell{m.row1, 0, {}}, before);
        for (; it != cells_.end() && it->row <= m.row2; ++it) {
            if (--budget < 0) {
                if (error)
                    *error = msgDamaged(path);
                return false;
            }
            if (it->col >= m.col1 && it->col <= m.col2 && !(it->row == m.row1 && it->col == m.col1))
                it->text.clear();
        }
    }

    int rowCount = 0;
    int columnCount = 0;
    for (const Cell& c : cells_) {
        if (c.text.isEmpty())
            continue;
        rowCount = std::max(rowCount, c.row + 1);
        columnCount = std::max(columnCount, c.col + 1);
    }
    if (qint64(rowCount) * columnCount > maxCells_) {
        if (error)
            *error = QStringLiteral("工作表“%1”的单元格超过 %2 个，无法读入。").arg(name_).arg(maxCells_);
        return false;
    }
    out.columnCount = columnCount;
    out.rows.reserve(rowCount);
    for (int r = 0; r < rowCount; ++r) {
        QStringList row;
        row.resize(columnCount);
        out.rows.append(std::move(row));
    }
    for (Cell& c : cells_)
        if (!c.text.isEmpty())
            out.rows[c.row][c.col] = std::move(c.text);
    cells_.clear();
    merges_.clear();
    return true;
}

namespace {

QString decodeCsvText(const QByteArray& bytes) {
    // Spreadsheets save "Unicode text" as UTF-16 with a byte-order mark.
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    return decodeLocalText(bytes);
}

// Tab when the first lines hold more tabs than commas outside quotes; comma otherwise.
QChar detectSeparator(const QString& text) {
    int commas = 0;
    int tabs = 0;
    int lines = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted) {
            if (c == QLatin1Char(','))
                ++commas;
            else if (c == QLatin1Char('\t'))
                ++tabs;
            else if (c == QLatin1Char('\n') && (commas > 0 || tabs > 0) && ++lines >= 20)
                break;
        }
    }
    return tabs > commas ? QLatin1Char('\t') : QLatin1Char(',');
}

} // namespace

bool readCsv(const QString& path, Workbook& out, QString* error, const ReadLimits& limits) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = msgCannotOpen(path);
        return false;
    }
    if (file.size() > limits.maxUnpackedBytes) {
        if (error)
            *error = msgTooLarge(path, limits.maxUnpackedBytes);
        return false;
    }
    const QString text = decodeCsvText(file.readAll());
    const QChar separator = detectSeparator(text);

    SheetBuilder builder(QFileInfo(path).completeBaseName(), limits);
    qint64 row = 0;
    qint64 col = 0;
    QString field;
    bool quoted = false;       // inside a quoted part of the field
    bool fieldStarted = false; // the record has content, so an end of text closes it
    const auto endField = [&]() {
        const bool ok = builder.add(row, col, std::move(field), error);
        field = QString();
        ++col;
        return ok;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == separator) {
            if (!endField())
                return false;
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            if (!endField())
                return false;
            ++row;
            col = 0;
            fieldStarted = false;
        } else if (c == QLatin1Char('"') && field.isEmpty()) {
            // A quote opens a quoted part anywhere the field is still empty; a quote inside text
            // is kept as written.
            quoted = true;
            fieldStarted = true;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted && !endField())
        return false;

    Sheet sheet;
    if (!builder.finish(sheet, path, error))
        return false;
    out.sheets.append(std::move(sheet));
    return true;
}

} // namespace detail

QString columnLetters(int index) {
    if (index < 0)
        return QString();
    QString letters;
    qint64 n = qint64(index) + 1;
    while (n > 0) {
        const int digit = int((n - 1) % 26);
        letters.prepend(QChar(u'A' + digit));
        n = (n - 1) / 26;
    }
    return letters;
}

bool readWorkbook(const QString& path, Workbook& out, QString* error, const ReadLimits& limits) {
    out = Workbook{};
    const QString suffix = QFileInfo(path).suffix().toLower();
    Workbook read;
    bool ok = false;
    if (suffix == QLatin1String("xlsx") || suffix == QLatin1String("xls")) {
        // Workbooks are often saved under the other extension, and one saved with a password to
        // open is a compound file whatever its name: the first bytes decide.
        QFile file(path);
        const QByteArray magic = file.open(QIODevice::ReadOnly) ? file.read(8) : QByteArray();
        const bool zip = magic.startsWith("PK\x03\x04");
        const bool compound = magic == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
        if (compound && file.size() <= limits.maxUnpackedBytes && file.seek(0) &&
            detail::isEncryptedPackage(file.readAll())) {
            if (error)
                *error = detail::msgProtected(path);
        } else if (zip || (!compound && suffix == QLatin1String("xlsx"))) {
            ok = detail::readXlsx(path, read, error, limits);
        } else {
            ok = detail::readXls(path, read, error, limits);
        }
    } else if (suffix == QLatin1String("csv"))
        ok = detail::readCsv(path, read, error, limits);
    else if (error)
        *error = detail::msgUnknownType(path);
    if (ok)
        out = std::move(read);
    return ok;
}

} // namespace quarno::sheets
