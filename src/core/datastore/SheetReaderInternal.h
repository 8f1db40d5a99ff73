#pragma once

// Pieces the three spreadsheet readers share; not part of the reader's interface.

#include "SheetReader.h"

#include <QHash>
#include <QString>

#include <vector>

namespace quarno::sheets::detail {

// User-facing texts of the readers.
QString msgUnknownType(const QString& path);
QString msgCannotOpen(const QString& path);
QString msgDamaged(const QString& path);
QString msgTooLarge(const QString& path, qint64 limitBytes);
QString msgProtected(const QString& path);

// A number as the import stages it: the 15 significant digits a spreadsheet shows, then the
// shortest plain text (no grouping, no exponent).
QString plainNumber(double value);

// What a number format makes of a number.
enum class NumberKind { Plain, Date, Time, ElapsedTime, DateTime };
// The kind of a format code (the first section decides).
NumberKind classifyFormat(const QString& code);
// The kind of a format built into the writing program, by id, when the file does not define it.
NumberKind builtinKind(int id);
// A serial date-time in the 1900 or 1904 system as the import's text for the kind.
QString serialText(double serial, NumberKind kind, bool date1904);

// Collects the non-empty cells of one sheet in any order and builds the dense rows. Limits are
// checked as cells arrive, so a hostile file never makes us allocate its claimed size.
class SheetBuilder {
public:
    SheetBuilder(QString name, const ReadLimits& limits);
    // row and col are 0-based. False with `error` set when the cell lies beyond the limits.
    bool add(qint64 row, qint64 col, QString text, QString* error);
    // Clears every cell of the range but its top-left one (applied by finish()).
    void addMerge(qint64 row1, qint64 col1, qint64 row2, qint64 col2);
    bool finish(Sheet& out, const QString& path, QString* error);
    const QString& name() const { return name_; }

private:
    struct Cell {
        int row;
        int col;
        QString text;
    };
    struct Merge {
        int row1, col1, row2, col2;
    };
    QString name_;
    ReadLimits limits_;
    qint64 maxCells_;
    std::vector<Cell> cells_;
    std::vector<Merge> merges_;
};

// Formula results, booleans, errors and merged ranges of a BIFF8 workbook's worksheets, in workbook order,
// keyed by row << 16 | column: the cells libfreexl reads as empty or as bare codes. Empty when the file is
// not an unencrypted BIFF8 compound file.
struct BiffSheetExtras {
    QString name;
    QHash<quint64, QString> cells;
    struct Range {
        int row1, col1, row2, col2;
    };
    QList<Range> merges; // libfreexl does not give merged ranges either
};
QList<BiffSheetExtras> scanBiffExtras(const QByteArray& file);
// Whether a compound file is a workbook saved with a password to open: its zip package lies
// encrypted in a stream "EncryptedPackage".
bool isEncryptedPackage(const QByteArray& file);

bool readCsv(const QString& path, Workbook& out, QString* error, const ReadLimits& limits);
bool readXlsx(const QString& path, Workbook& out, QString* error, const ReadLimits& limits);
bool readXls(const QString& path, Workbook& out, QString* error, const ReadLimits& limits);

} // namespace quarno::sheets::detail
