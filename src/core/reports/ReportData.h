#pragma once

// What a report is printed from: the rows of its main data set, the detail rows of master-detail
// kinds (Tables 3B and 3C: the breakdown lines of each quota row) and its variables. Datasets fill
// it from the project database; the report engine lays it out through a template. Values are
// plain QVariants (numbers stay numbers, so exports write numeric cells).

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace quarno::reports {

struct ReportRows {
    QStringList fields;          // column names as templates name them ("XH", "MC", "JE", ...)
    QList<QList<QVariant>> rows; // one list per row, in field order

    int fieldIndex(const QString& field) const { return fields.indexOf(field); }
    QVariant value(int row, const QString& field) const {
        const int c = fieldIndex(field);
        if (row < 0 || row >= rows.size() || c < 0 || c >= rows[row].size())
            return {};
        return rows[row][c];
    }
    bool isEmpty() const { return rows.isEmpty(); }
};

struct ReportData {
    int kind = 0;                       // BJ of the report catalogue
    QHash<QString, QVariant> variables; // common and kind variables, by name
    ReportRows main;
    // Master-detail kinds: detail rows belong to the main row whose masterKey field equals their
    // detailKey field (main "ID" = detail "DEID" for Tables 3B and 3C). Empty fields: no detail.
    ReportRows detail;
    QString masterKey;
    QString detailKey;
    bool hasData = true; // a per-work report without data yields no pages
};

} // namespace quarno::reports
