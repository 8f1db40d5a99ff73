/*
 * Serves the template editor: it finds the catalogue row for a template file, builds preview data
 * either from made-up rows or from the open project, lays the template out over that data, and
 * saves edited XML. Sample data is shaped by the template itself, so every field and variable it
 * names gets a value and every detail band has lines keyed to a main row. Saving parses the XML
 * first and writes only XML that parses.
 */
#include "TemplateEditing.h"

#include "Database.h"
#include "IniFile.h"
#include "ReportDatasets.h"
#include "ReportLayout.h"
#include "WorkList.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace quarno::reports {

// The ORDER BY puts rows with a non-negative BJ ahead of negative ones, then sorts by PX and ID,
// and LIMIT 1 keeps only the first. If the query fails or matches nothing, `found` stays false,
// kind stays 0 and the name falls back to the file's base name.
TemplateReport reportOfTemplate(Database& management, const QString& templatePath) {
    TemplateReport out;
    const QString name = QFileInfo(templatePath).completeBaseName();
    const QueryResult r = management.query(
        QStringLiteral("SELECT BJ, ylMC, BH FROM glBGBH WHERE ylMC=?1 ORDER BY (BJ<0), PX, ID LIMIT 1"),
        {name});
    if (r.ok && !r.rows.empty()) {
        out.found = true;
        out.kind = r.rows[0][0].toInt();
        out.name = r.rows[0][1].toString();
        out.number = r.rows[0][2].toString();
    } else {
        out.name = name;
    }
    return out;
}

namespace {

// Fields whose items print a number format or export a numeric cell.
QSet<QString> numericFields(const ReportTemplate& tpl) {
    QSet<QString> out;
    for (const ReportBand& band : tpl.bands)
        for (const ReportItem& item : band.items)
            if (!item.format.isEmpty() || item.number)
                for (const QString& f : textFields(item.text))
                    out.insert(f);
    return out;
}

// `row` is 1-based and scales both kinds of value: for row 2 a numeric field gets 2469.12 and a
// field named QTY gets "QTY2".
QList<QVariant> sampleRow(const QStringList& fields, const QSet<QString>& numbers, int row) {
    QList<QVariant> values;
    for (const QString& f : fields)
        values << (numbers.contains(f) ? QVariant(1234.56 * row) : QVariant(f + QString::number(row)));
    return values;
}

} // namespace

ReportData sampleReportData(const ReportTemplate& tpl, int kind) {
    ReportData data;
    data.kind = kind;
    const QSet<QString> numbers = numericFields(tpl);

    // The kind's own fields come first and the template's extra fields are appended after them
    // without duplicates, so the column order follows reportFields.
    QStringList mainFields = reportFields(kind);
    for (const QString& f : tpl.mainFields())
        if (!mainFields.contains(f))
            mainFields << f;
    data.main.fields = mainFields;
    // If neither the kind nor the template names a main field, no main rows are made, and so no
    // detail rows either.
    const bool withRows = !tpl.mainFields().isEmpty() || !reportFields(kind).isEmpty();
    for (int row = 1; withRows && row <= 3; ++row)
        data.main.rows << sampleRow(mainFields, numbers, row);

    QStringList detailFields = reportDetailFields(kind);
    for (const QString& f : tpl.detailFields())
        if (!detailFields.contains(f))
            detailFields << f;
    if (!detailFields.isEmpty() && withRows) {
        data.masterKey = QStringLiteral("ID");
        data.detailKey = QStringLiteral("DEID");
        // When the key is not already a main field, it is appended with the values 1, 2, 3. When
        // it is already a field, its sampled value serves as the key instead.
        if (!data.main.fields.contains(data.masterKey)) {
            data.main.fields << data.masterKey;
            for (int row = 0; row < data.main.rows.size(); ++row)
                data.main.rows[row] << row + 1;
        }
        if (!detailFields.contains(data.detailKey))
            detailFields << data.detailKey;
        data.detail.fields = detailFields;
        const int keyColumn = int(data.main.fields.indexOf(data.masterKey));
        const int detailKeyColumn = int(detailFields.indexOf(data.detailKey));
        for (int row = 0; row < data.main.rows.size(); ++row)
            for (int line = 1; line <= 2; ++line) {
                QList<QVariant> values = sampleRow(detailFields, numbers, line);
                // The sampled DEID is overwritten with the main row's key, so each of the six
                // detail lines (two per main row) links back to its row.
                values[detailKeyColumn] = data.main.rows[row][keyColumn];
                data.detail.rows << values;
            }
    }

    QStringList variables = reportVariables(kind);
    for (const QString& v : tpl.variables())
        if (!variables.contains(v))
            variables << v;
    for (const QString& v : variables)
        data.variables.insert(v, QStringLiteral("〔%1〕").arg(v));
    return data;
}

ReportData projectReportData(Database& project, const IniFile& config, const TemplateReport& report,
                             QString* error) {
    ReportContext ctx(project);
    for (const WorkEntry& w : WorkList::works(project))
        ctx.works << w.id;
    applyConfig(ctx, config);
    ReportRequest request;
    request.kind = report.kind == kind::kAuditCover ? kind::kAuditCover : report.kind;
    request.gcid = ctx.works.value(0);
    request.number = report.number;
    // With no works the call returns before reportData, so `error` is left untouched and only
    // `hasData` tells the caller there is nothing to print.
    if (ctx.works.isEmpty()) {
        ReportData none;
        none.kind = report.kind;
        none.hasData = false;
        return none;
    }
    return reportData(ctx, request, error);
}

PreparedDocument previewDocument(const ReportTemplate& tpl, const ReportData& data) {
    LayoutOptions options;
    options.sectionLabel = tpl.name;
    return layoutReport(tpl, data, options);
}

bool saveTemplateFile(const QString& path, const QByteArray& xml, QList<TemplateError>& errors,
                      QString& error) {
    // Both outputs are cleared first. After a parse failure `errors` is non-empty and `error` is
    // empty, which tells a template fault apart from a file fault.
    errors.clear();
    error.clear();
    ReportTemplate parsed;
    if (!parseTemplate(xml, parsed, errors))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.write(xml) != xml.size()) {
        error = file.errorString();
        // Dropping the temporary file after a short write keeps a partial template from replacing
        // the file at `path`.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace quarno::reports
