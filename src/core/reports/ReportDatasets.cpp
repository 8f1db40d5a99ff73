/*
 * Fills the data of each report kind from the project database and tells whether a report would
 * print. A Builder joins the context, the request, a Reader and the output. build() sets the
 * common variables and then dispatches on the kind to a reader that queries with the variant's
 * column prefix and stores rows under a fixed field list. The Reader stops all reads after the
 * first failure, and checkConnection later also picks up failures counted on the connection.
 * reportData runs a full build and reportHasData a probe; the field and variable lists say what
 * each kind supplies.
 */
#include "ReportDatasets.h"

#include "Database.h"
#include "Formula.h"
#include "IniFile.h"
#include "TextUtils.h"

#include <QDate>

namespace quarno::reports {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// "%.2f" of an amount; a difference that rounds to zero prints "0.00", never "-0.00".
QString money(double value) {
    // -0.0 compares equal to 0, so the assignment replaces a negative zero, such as the rounded
    // value of -0.004, with positive zero.
    double v = tvoRound(value, 2);
    if (v == 0)
        v = 0;
    return QString::number(v, 'f', 2);
}

// "2009-03-05 …" → "2009年03月05日"; anything else prints nothing.
QString dateText(const QString& stored) {
    // Only the first ten characters are parsed, so a trailing time is ignored; an empty or
    // malformed value yields an empty string.
    const QDate d = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return d.toString(QStringLiteral("yyyy年MM月dd日"));
}

// The project's works as one bound parameter: `GCID IN (SELECT value FROM json_each(?n))`.
QString worksJson(const ReportContext& ctx, qint64 gcid) {
    QStringList ids;
    for (qint64 id : ctx.works)
        ids << QString::number(id);
    // With no works listed, the requested work stands alone, so the array is never empty: works 12
    // and 15 give "[12,15]".
    if (ids.isEmpty())
        ids << QString::number(gcid);
    return QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Reads through one place so that every failed statement ends the report with its error.
class Reader {
public:
    // The failure count at construction is the baseline for checkConnection, so a Reader must
    // exist before the reads it covers.
    Reader(Database& db, QString* error) : db_(db), error_(error), failuresBefore_(db.failureCount()) {}

    bool ok() const { return !failed_; }

    QueryResult query(const QString& sql, const QVariantList& params) {
        // After a failure, each later query returns an empty, not-ok result without touching the
        // database.
        if (failed_)
            return {};
        QueryResult r = db_.query(sql, params);
        if (!r.ok)
            fail(r.error);
        return r;
    }
    // A single value; a statement that fails is an error, no row gives `fallback`.
    QVariant value(const QString& sql, const QVariantList& params, const QVariant& fallback = {}) {
        const QueryResult r = query(sql, params);
        // A failed read, no row and an empty first row all give the fallback; only the first
        // column of the first row is used.
        if (!r.ok || r.isEmpty() || r.rows[0].isEmpty())
            return fallback;
        return r.rows[0][0];
    }
    // Readers of other modules (work parameters) count their failures on the connection.
    bool checkConnection() {
        // Uses the connection's last error, or its first recorded failure when the last one is
        // empty.
        if (!failed_ && db_.failureCount() != failuresBefore_)
            fail(db_.lastError().isEmpty() ? db_.firstFailure() : db_.lastError());
        return !failed_;
    }
    void fail(const QString& error) {
        // Only the first failure counts; later ones change neither the flag nor the message.
        if (failed_)
            return;
        failed_ = true;
        // A generic message replaces an empty one, because callers such as withData treat an empty
        // error as success.
        if (error_)
            *error_ = error.isEmpty() ? QStringLiteral("读取报表数据失败") : error;
    }

private:
    Database& db_;
    QString* error_;
    int failuresBefore_;
    bool failed_ = false;
};

// Fields label columns by position, so each SELECT must list its columns in the order of its field
// list.
ReportRows toRows(const QueryResult& r, const QStringList& fields) {
    ReportRows out;
    out.fields = fields;
    out.rows.reserve(qsizetype(r.rows.size()));
    for (const auto& row : r.rows)
        out.rows.append(QList<QVariant>(row.begin(), row.end()));
    return out;
}

// Without an XMLX column the answer is false; otherwise at least one row must carry the given
// code.
bool hasXmlx(const ReportRows& rows, int xmlx) {
    const int c = rows.fieldIndex(QStringLiteral("XMLX"));
    if (c < 0)
        return false;
    for (const auto& row : rows.rows)
        if (row.value(c).toInt() == xmlx)
            return true;
    return false;
}

// Entry lines of code `e` with quantity 0 are left out unless empty lines are printed; their
// category subtotals and totals (other codes) stay.
QString zeroFilter(const ReportContext& ctx, int e) {
    if (ctx.printZeroRows)
        return {};
    // With prefix cs and code 3 this adds " AND iif(XMLX=3,csSL<>0,1)": rows of code 3 need a
    // nonzero quantity, and all other rows pass.
    return QStringLiteral(" AND iif(XMLX=%1,%2SL<>0,1)").arg(e).arg(ctx.variant.prefix);
}

const QStringList& b1Fields() {
    // table1 joins this same list into its SELECT, so the order here is the column order.
    static const QStringList f = {"GCID",  "DepID", "LX",   "PX",  "XH",    "BH",    "GCMC", "JZGCF", "AZSB",
                                  "BAZSB", "GCFY",  "QTFY", "YBF", "JSQLX", "ZBKBF", "HJ",   "WBHJ"};
    return f;
}
const QStringList& table2Fields() {
    static const QStringList f = {"XH", "XM", "YJ", "FY", "XH2", "XM2", "YJ2", "FY2"};
    return f;
}
const QStringList& table3AFields() {
    static const QStringList f = {"XH", "BH", "XM", "DW", "SL", "JG", "PG", "JGHJ", "PGHJ"};
    return f;
}
const QStringList& quotaFields() {
    static const QStringList f = {"ID", "DEBH", "DEMC", "DEDW", "DESL"};
    return f;
}
const QStringList& breakdownFields() {
    static const QStringList f = {"DEID", "XH",   "MC",   "DWYL", "JG",  "SL",
                                  "JE",   "DEBH", "DEMC", "DEDW", "DESL"};
    return f;
}
const QStringList& table4Fields() {
    static const QStringList f = {"XH", "DH", "MC", "GG", "DW", "SL", "JG", "JE", "BeiZhu", "XMLX"};
    return f;
}
const QStringList& table4ImportedFields() {
    static const QStringList f = {"XH", "DH",   "MC", "GG",   "DW",     "SL",
                                  "JG", "WBJG", "JE", "WBJE", "BeiZhu", "XMLX"};
    return f;
}
const QStringList& table5Fields() {
    static const QStringList f = {"XH", "XM", "YJ", "FY", "WBFY", "BeiZhu", "XMLX"};
    return f;
}

// Variant columns are read from the prefixed column under the plain name: with prefix cs, SL
// becomes "csSL AS SL"; other fields are read as named.
QString columnList(const QStringList& fields, const QString& prefix, const QStringList& variantColumns) {
    QStringList out;
    for (const QString& f : fields)
        out << (variantColumns.contains(f) ? prefix + f + QStringLiteral(" AS ") + f : f);
    return out.join(QLatin1Char(','));
}

bool isMaterialsKind(int k) {
    // Assumes the six materials kinds are consecutive; materialsKindText and materials() index
    // their arrays by the offset from the owner-supplied kind.
    return k >= kind::kOwnerSupplied && k <= kind::kSeparate;
}

// ---- the kinds ----

struct Builder {
    const ReportContext& ctx;
    const ReportRequest& req;
    Reader& read;
    ReportData& out;
    // Only whether the report prints anything: each kind asks whether a row that decides it
    // exists, through the very filters of its full read, and reads no variables.
    bool probe = false;

    // Whether `fromWhere` ("T WHERE ...") selects any row.
    bool exists(const QString& fromWhere, const QVariantList& params) {
        // The fallback 0 turns a failed read into "no row"; the Reader has already recorded the
        // failure.
        return read.value(QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1)").arg(fromWhere), params, 0)
                   .toInt() != 0;
    }

    QString v() const { return ctx.variant.prefix; }
    qint64 g() const { return req.gcid; }
    int d() const { return ctx.variant.DepID; }
    int l() const { return ctx.variant.LYBZ; }
    void set(const char* name, const QVariant& value) {
        out.variables.insert(QString::fromUtf8(name), value);
    }

    // Joins the work's ZYDH and the catalogue number with a hyphen, "A" and "3" giving "A-3"; if
    // one is empty, the other is used alone.
    QString tableNumber(const QString& zydh) const {
        if (zydh.isEmpty())
            return req.number;
        if (req.number.isEmpty())
            return zydh;
        return zydh + QLatin1Char('-') + req.number;
    }

    void common() {
        const QueryResult p = read.query(
            QStringLiteral("SELECT XMMC,XMBH,XMJD,GCZJ FROM JBXX WHERE XM<>0 ORDER BY ID LIMIT 1"), {});
        // With no project row, a list of null values of the right length keeps the indexing in
        // range, so the texts come out empty and GCZJ prints "0.00".
        const QVariantList project = p.isEmpty() ? QVariantList(4) : p.rows[0];
        set("XMMC", project[0].toString());
        set("XMBH", project[1].toString());
        set("XMJD", project[2].toString());
        set("GCZJ", money(project[3].toDouble()));
        set("WBMC", currencyName());

        const QueryResult w =
            read.query(QStringLiteral("SELECT XMMC,JSDW,SJDW,SGDW,BZDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,BZRQ,ZYDH "
                                      "FROM JBXX WHERE ID=?1"),
                       {g()});
        const QVariantList work = w.isEmpty() ? QVariantList(13) : w.rows[0];
        const char* names[] = {"DXMC",   "JSDW", "SJDW",   "SGDW", "BZDW",  "FZR",
                               "FZR_ZH", "SHR",  "SHR_ZH", "BZR",  "BZR_ZH"};
        // The first eleven columns map to these names in order; BZRQ at index 11 and ZYDH at index
        // 12 are handled below.
        for (int i = 0; i < 11; ++i)
            set(names[i], work[i].toString());
        set("BZRQ", dateText(work[11].toString()));
        set("ZKH1", QStringLiteral("["));
        set("ZKH2", QStringLiteral("]"));
        set("BGBH", tableNumber(work[12].toString().trimmed()));
        // A distance set in the context overrides the work parameter xxSGJL.
        const double distance = ctx.constructionDistance
                                    ? *ctx.constructionDistance
                                    : workParameterNumber(ctx.db, g(), QStringLiteral("xxSGJL"));
        set("SGJL", money(distance));
    }

    // The currency of imported equipment: the first work in tree order that imports equipment
    // and names a currency; empty when no work imports any.
    QString currencyName() {
        // Works without imported equipment are skipped even if they name a currency.
        for (qint64 id : ctx.works) {
            if (!WorkSettings::load(ctx.db, id).b4YJQC)
                continue;
            const QString name = workParameterText(ctx.db, id, QStringLiteral("b4WBBZ")).trimmed();
            if (!name.isEmpty())
                return name;
        }
        return {};
    }

    QString joinedWorkNames() {
        QStringList names;
        for (qint64 id : ctx.works)
            names << read.value(QStringLiteral("SELECT XMMC FROM JBXX WHERE ID=?1"), {id}).toString();
        return names.join(QStringLiteral("、"));
    }

    QVariantList totalRow(const QString& where, const QVariantList& params) {
        // Only the first row in PX, ID order is used; no match gives seven zeros in the column
        // order GCFY, AZSB, BAZSB, QTFY, JZGCF, YBF, HJ.
        const QueryResult r = read.query(
            QStringLiteral("SELECT GCFY,AZSB,BAZSB,QTFY,JZGCF,YBF,HJ FROM B1 WHERE %1 ORDER BY PX,ID LIMIT 1")
                .arg(where),
            params);
        if (r.isEmpty())
            return QVariantList(7, 0.0);
        return r.rows[0];
    }

    double mainMaterials(const QString& prefix) {
        // Sums the prefixed FY of the B2 rows named 主要材料费 over all works of the project; the
        // prefix picks the variant's or the submitted figures.
        return read
            .value(QStringLiteral("SELECT coalesce(sum(%1FY),0) FROM B2 WHERE GCID IN (SELECT value FROM "
                                  "json_each(?1)) AND XM=?2")
                       .arg(prefix),
                   {worksJson(ctx, g()), s("主要材料费")}, 0.0)
            .toDouble();
    }

    void notes() {
        const double materials = mainMaterials(v());
        QVariantList t;
        // Several works join their names and read the department's LX 17 row; one work reads its
        // own LX 7 row. Indexes into t follow totalRow's column order, so t[4] is JZGCF and t[5]
        // is YBF.
        if (ctx.works.size() > 1) {
            set("DXMC", joinedWorkNames());
            t = totalRow(QStringLiteral("DepID=?1 AND LX=17"), {d()});
        } else {
            t = totalRow(QStringLiteral("GCID=?1 AND DepID=?2 AND LX=7"), {g(), d()});
        }
        set("FYMX", feeList({{s("建筑安装工程费"), t[0].toDouble()},
                             {s("主要材料费"), materials},
                             {s("需要安装的设备费"), t[1].toDouble()},
                             {s("不需要安装的设备费"), t[2].toDouble()},
                             {s("其他费用"), t[3].toDouble()},
                             {s("小型建筑工程费"), t[4].toDouble()},
                             {s("预备费"), t[5].toDouble()}}));
    }

    void table1(bool summary) {
        const QString cols = b1Fields().join(QLatin1Char(','));
        // The summary reads the department's rows with LX above 10 across works, while the work
        // table reads that work's rows with LX below 10.
        const QueryResult r =
            summary
                ? read.query(
                      QStringLiteral("SELECT %1 FROM B1 WHERE DepID=?1 AND LX>10 ORDER BY PX,ID").arg(cols),
                      {d()})
                : read.query(
                      QStringLiteral("SELECT %1 FROM B1 WHERE GCID=?1 AND DepID=?2 AND LX<10 ORDER BY PX,ID")
                          .arg(cols),
                      {g(), d()});
        out.main = toRows(r, b1Fields());
    }

    // Two Table 2 rows side by side, in blocks of 50: rows 1–25 of a block on the left, 26–50 on
    // the right, so that a table of any length prints every row.
    void table2() {
        // The probe only asks whether the work has any B2 row; the full read prints as soon as one
        // row exists.
        if (probe) {
            out.hasData = exists(QStringLiteral("B2 WHERE GCID=?1"), {g()});
            return;
        }
        // Rows are numbered from 0; a row whose n mod 50 is below 25 is a left half and takes row
        // n+25 as its right half. With 30 rows, rows 0–4 pair with 25–29 and rows 5–24 have empty
        // right halves.
        const QueryResult r = read.query(
            QStringLiteral(
                "WITH s AS (SELECT XH,XM,%1YJ AS YJ,%1FY AS FY,row_number() OVER (ORDER BY PX,ID)-1 AS n "
                "FROM B2 WHERE GCID=?1) "
                "SELECT a.XH,a.XM,a.YJ,a.FY,b.XH,b.XM,b.YJ,b.FY FROM s a LEFT JOIN s b ON b.n=a.n+25 "
                "WHERE a.n%50<25 ORDER BY a.n")
                .arg(v()),
            {g()});
        out.main = toRows(r, table2Fields());
        out.hasData = !out.main.isEmpty();
    }

    // Table 3 is ordered by chapter when it has heading rows.
    QString chapterOrder(const QString& alias) {
        // A single row with PX below -555 switches the ordering to chapter keys.
        const int headings =
            read.value(QStringLiteral("SELECT count(1) FROM B3J WHERE GCID=?1 AND PX<-555"), {g()}, 0)
                .toInt();
        if (headings < 1)
            return {};
        // Rows with PX below -555 sort by ZLID and the others by FLID, before PX and ID; the
        // trailing comma lets this lead the ORDER BY list.
        return QStringLiteral("iif(%1PX<-555,%1ZLID,%1FLID),").arg(alias);
    }

    void table3A() {
        // Unless zero lines are printed, rows with PX between -555 and 666660 need a nonzero
        // quantity; rows outside that range always pass.
        const QString zero = ctx.printZeroRows
                                 ? QString()
                                 : QStringLiteral(" AND iif(PX BETWEEN -555 AND 666660,%1SL<>0,1)").arg(v());
        if (probe) {
            // The probe uses the same zero filter, so a table of only zero-quantity lines reports
            // no data.
            out.hasData = exists(QStringLiteral("B3J WHERE GCID=?1%1").arg(zero), {g()});
            return;
        }
        const QString order = chapterOrder(QString());
        const QueryResult r = read.query(
            QStringLiteral("SELECT %1 FROM B3J WHERE GCID=?1%2 ORDER BY %3PX,ID")
                .arg(columnList(table3AFields(), v(), {"SL", "JG", "PG", "JGHJ", "PGHJ"}), zero, order),
            {g()});
        out.main = toRows(r, table3AFields());
        out.hasData = !out.main.isEmpty();
    }

    // Machines (3B) or instruments (3C) of each quota line. The quota's number, name, unit and
    // quantity travel on the first breakdown line of its block too, so a template can print one
    // flat list without padding names to line them up.
    void table3BC(bool machines) {
        // Machines read breakdown types 21–29 and instruments 31–39, bound as ?2 and ?3.
        const int from = machines ? 21 : 31;
        const QString zero =
            ctx.printZeroRows
                ? QString()
                : QStringLiteral(" AND iif(a.DEPX BETWEEN -555 AND 666660,a.%1SL<>0,1)").arg(v());
        if (probe) {
            out.hasData = exists(QStringLiteral("B3Y_B a JOIN B3J b ON a.DEID=b.ID AND a.GCID=b.GCID "
                                                "WHERE a.GCID=?1 AND a.CJLX BETWEEN ?2 AND ?3%1")
                                     .arg(zero),
                                 {g(), from, from + 8});
            return;
        }
        const QString order = chapterOrder(QStringLiteral("b."));
        // Quota rows in the PX range take their XM; the others take the MC of their first
        // breakdown line in the same type range.
        const QString quotaName = QStringLiteral(
            "iif(b.PX BETWEEN -555 AND 666660,b.XM,(SELECT c.MC FROM B3Y_B c WHERE c.DEID=b.ID "
            "AND c.GCID=b.GCID AND c.CJLX BETWEEN ?2 AND ?3 ORDER BY c.PX,c.ID LIMIT 1))");
        const QueryResult r = read.query(
            QStringLiteral("SELECT a.DEID,a.XH,iif(a.DEPX BETWEEN -555 AND "
                           "666660,a.MC,''),a.%1DWYL,a.%1JG,a.%1SL,a.%1JE,"
                           "iif(row_number() OVER w=1,b.BH,NULL),iif(row_number() OVER w=1,%2,NULL),"
                           "iif(row_number() OVER w=1,b.DW,NULL),iif(row_number() OVER w=1,b.%1SL,NULL) "
                           "FROM B3Y_B a JOIN B3J b ON a.DEID=b.ID AND a.GCID=b.GCID "
                           "WHERE a.GCID=?1 AND a.CJLX BETWEEN ?2 AND ?3%3 "
                           "WINDOW w AS (PARTITION BY a.DEID ORDER BY a.PX,a.ID) "
                           "ORDER BY %4b.PX,b.ID,a.PX,a.ID")
                .arg(v(), quotaName, zero, order),
            {g(), from, from + 8});
        out.detail = toRows(r, breakdownFields());
        out.masterKey = QStringLiteral("ID");
        out.detailKey = QStringLiteral("DEID");
        out.main.fields = quotaFields();
        // Each detail row with any of columns 7–10 non-null, which only the first line of a block
        // can be, adds one main row; its ID is the DEID, so the master key matches the detail key.
        for (const auto& row : out.detail.rows)
            if (!row[7].isNull() || !row[8].isNull() || !row[9].isNull() || !row[10].isNull())
                out.main.rows.append({row[0], row[7], row[8], row[9], row[10]});
        // Data is judged from the detail rows, because the main rows are derived from them.
        out.hasData = !out.detail.isEmpty();
    }

    void table4(const QString& where, const QString& order, const QStringList& fields, int entryCode) {
        if (probe) {
            // The probe asks directly for a row of the entry code, which is the row hasXmlx looks
            // for after a full read.
            out.hasData = exists(QStringLiteral("B4_DY WHERE GCID=?1 AND LYBZ=?2%1 AND XMLX=?3").arg(where),
                                 {g(), l(), entryCode});
            return;
        }
        // Only GCID and LYBZ are bound; the caller splices every other condition into where, each
        // starting with " AND".
        const QueryResult r =
            read.query(QStringLiteral("SELECT %1 FROM B4_DY WHERE GCID=?1 AND LYBZ=?2%3 ORDER BY %4")
                           .arg(columnList(fields, v(), {"SL", "JG", "JE", "WBJG", "WBJE"}), where, order),
                       {g(), l()});
        out.main = toRows(r, fields);
        // Subtotals and totals alone do not print; at least one entry line of entryCode must be
        // present.
        out.hasData = hasXmlx(out.main, entryCode);
    }

    // The lists a work does not use print nothing, whatever rows a past setting left behind.
    void gatedTable4(bool used, const QString& where, const QString& order, const QStringList& fields,
                     int entryCode) {
        // Unused lists keep their field names so templates can still bind columns, but they give
        // no rows and no pages.
        if (!used) {
            out.main.fields = fields;
            out.hasData = false;
            return;
        }
        table4(where, order, fields, entryCode);
    }

    // Entries belong to their source by LY; the category subtotals, fees and totals of a source's
    // block carry the block in their key or parent key ("LY20LB10", "LY2099"; "LY00" for the sources 0, 10
    // and 20 together), so the printed table adds up to its total.
    void materials() {
        const WorkSettings ws = WorkSettings::load(ctx.db, g());
        // This is the same exclusion as in materialsKinds, so the tables offered and their
        // contents match.
        const QString cable = ws.b4GLDSB ? QStringLiteral(" AND LB NOT IN (10,20)") : QString();
        static const char* const sources[] = {"IN (10)", "IN (20)", "NOT IN (30,40,50)",
                                              "IN (30)", "IN (40)", "IN (50)"};
        static const char* const blocks[] = {"'LY10'", "'LY20'", "'LY00','LY10','LY20'",
                                             "'LY30'", "'LY40'", "'LY50'"};
        // Offset 0 is owner-supplied, 1 contractor-supplied, 2 main, then reused, maintenance and
        // separate. For the main table, entry rows (XMLX 3) need LY outside 30, 40 and 50, and
        // other rows need ZLID or FLID to start with LY00, LY10 or LY20.
        const int i = req.kind - kind::kOwnerSupplied;
        // The "合计" rows of a block ("6L0001", "FJ0002") name their block in FLID only.
        const QString source =
            QStringLiteral(" AND iif(XMLX=3,LY %1,substr(ZLID,1,4) IN (%2) OR substr(FLID,1,4) IN (%2))")
                .arg(QString::fromUtf8(sources[i]), QString::fromUtf8(blocks[i]));
        // A probe reads no variables, so CLLX is set only for a full read.
        if (!probe)
            set("CLLX", materialsKindText(req.kind));
        // Code 3 is the entry line: rows with XMLX 3 to 9 are read in LB, PX, ID order.
        table4(cable + QStringLiteral(" AND XMLX BETWEEN 3 AND 9") + zeroFilter(ctx, 3) + source,
               QStringLiteral("LB,PX,ID"), table4Fields(), 3);
    }

    void table5(bool imported) {
        // Table 5A reads XMLX 1–9 and Table 5B 11–19; the first code of each range is the entry
        // line that decides printing.
        const int from = imported ? 11 : 1;
        if (probe) {
            out.hasData = exists(QStringLiteral("B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3 AND XMLX=?2"),
                                 {g(), from, from + 8});
            return;
        }
        const QueryResult r = read.query(
            QStringLiteral("SELECT %1 FROM B5 WHERE GCID=?1 AND XMLX BETWEEN ?2 AND ?3 ORDER BY PX,ID")
                .arg(columnList(table5Fields(), v(), {"YJ", "FY", "WBFY"})),
            {g(), from, from + 8});
        out.main = toRows(r, table5Fields());
        out.hasData = hasXmlx(out.main, from);
    }

    void auditCover() {
        QHash<qint64, QString> numbers;
        // Only works with XM 0 and a non-empty XMBH give a number; the others are left out.
        const QueryResult r = read.query(
            QStringLiteral("SELECT ID,XMBH FROM JBXX WHERE ID IN (SELECT value FROM json_each(?1)) AND "
                           "coalesce(XMBH,'')<>'' AND XM=0"),
            {worksJson(ctx, g())});
        for (const auto& row : r.rows)
            numbers.insert(row[0].toLongLong(), row[1].toString());
        // In tree order, as the works are listed.
        QStringList list;
        // The hash is only for lookup; walking the works restores tree order, so works 5 and 3
        // numbered "B" and "A" print "B,A".
        for (qint64 id : ctx.works.isEmpty() ? QList<qint64>{g()} : ctx.works)
            if (numbers.contains(id))
                list << numbers.value(id);
        set("GCBH", list.join(QLatin1Char(',')));
    }

    // Submitted against approved: the submitted figures are the compiled variant's, or the
    // first review's when the engineering department submits; the approved ones the current
    // variant's.
    void auditSummary() {
        // When the submitting department is 工程部, the submitted figures come from the cs-prefixed
        // columns; otherwise from the unprefixed ones.
        const bool review = ctx.submittingDepartment == s("工程部");
        const QString submitted = review ? QStringLiteral("cs") : QString();
        const QueryResult machines = read.query(
            QStringLiteral(
                "SELECT coalesce(sum(%1JE),0),coalesce(sum(%2JE),0) FROM B3Y_B WHERE GCID IN (SELECT "
                "value FROM json_each(?1)) AND CJLX=29")
                .arg(submitted, v()),
            {worksJson(ctx, g())});
        // Column 0 sums the submitted JE and column 1 the current variant's, over CJLX 29 lines of
        // all works.
        const double je1 = machines.isEmpty() ? 0 : machines.rows[0][0].toDouble();
        const double je2 = machines.isEmpty() ? 0 : machines.rows[0][1].toDouble();
        const double fy1 = mainMaterials(submitted);
        const double fy2 = mainMaterials(v());
        if (ctx.works.size() > 1)
            set("DXMC", joinedWorkNames());
        // Submitted totals come from department 1 when 工程部 submits, else from department 0;
        // approved totals come from the current variant's department.
        const QVariantList t1 = totalRow(QStringLiteral("DepID=?1 AND LX=17"), {review ? 1 : 0});
        const QVariantList t2 = totalRow(QStringLiteral("DepID=?1 AND LX=17"), {d()});
        // These are the notes' fees with machinery in place of the reserve; feeList drops zero
        // amounts. The GCSJ, CLSJ and JXSJ differences are submitted minus approved: 1200 against
        // 1000 prints 200.00.
        auto items = [](const QVariantList& t, double materials, double machinery) {
            return feeList({{s("建筑安装工程费"), t[0].toDouble()},
                            {s("主要材料费"), materials},
                            {s("需要安装的设备费"), t[1].toDouble()},
                            {s("不需要安装的设备费"), t[2].toDouble()},
                            {s("其他费用"), t[3].toDouble()},
                            {s("小型建筑工程费"), t[4].toDouble()},
                            {s("机械费"), machinery}});
        };
        set("GCFY1", money(t1[0].toDouble()));
        set("SSJE", money(t1[6].toDouble()));
        set("SSJE2", ToBigRMB(money(t1[6].toDouble())));
        set("GCFY2", money(t2[0].toDouble()));
        set("SDJE", money(t2[6].toDouble()));
        set("SDJE2", ToBigRMB(money(t2[6].toDouble())));
        set("FYMX1", items(t1, fy1, je1));
        set("FYMX2", items(t2, fy2, je2));
        set("GCSJ", money(t1[6].toDouble() - t2[6].toDouble()));
        set("CLSJ", money(fy1 - fy2));
        set("JXSJ", money(je1 - je2));
    }

    // The kinds whose rows decide whether they print; the others print unless their read fails.
    static bool rowsDecide(int k) {
        switch (k) {
        case kind::kTable2:
        case kind::kTable3A:
        case kind::kTable3B:
        case kind::kTable3C:
        case kind::kEquipment:
        case kind::kNonInstalled:
        case kind::kImportedMaterials:
        case kind::kImportedEquipment:
        case kind::kImportedNonInstalled:
        case kind::kTable5A:
        case kind::kTable5B:
        case kind::kSmallWorks:
            return true;
        default:
            // Every materials kind is decided by its rows too, in step with the materials branch
            // of build.
            return isMaterialsKind(k);
        }
    }

    void build() {
        // A probe only needs hasData, so it skips the common variables.
        if (!probe)
            common();
        // The work's settings gate the optional lists and pick the equipment order; a failed load
        // is caught by checkConnection after the build.
        const WorkSettings ws = WorkSettings::load(ctx.db, g());
        const QString order = QStringLiteral("PX,ID");
        switch (req.kind) {
        case kind::kNotes:
            notes();
            break;
        case kind::kTable1Summary:
        case kind::kTable1:
            table1(req.kind == kind::kTable1Summary);
            break;
        case kind::kTable2:
            table2();
            break;
        case kind::kTable3A:
            table3A();
            break;
        case kind::kTable3B:
        case kind::kTable3C:
            table3BC(req.kind == kind::kTable3B);
            break;
        case kind::kEquipment:
            // With b4GLDSB, equipment sorts by category first; the same setting drops categories
            // 10 and 20 from the materials tables.
            table4(QStringLiteral(" AND XMLX BETWEEN 13 AND 19") + zeroFilter(ctx, 13),
                   ws.b4GLDSB ? QStringLiteral("LB,PX,ID") : order, table4Fields(), 13);
            break;
        case kind::kNonInstalled:
            gatedTable4(ws.b4BAZSB, QStringLiteral(" AND XMLX BETWEEN 23 AND 29") + zeroFilter(ctx, 23),
                        order, table4Fields(), 23);
            break;
        case kind::kImportedMaterials:
        case kind::kImportedEquipment:
        case kind::kImportedNonInstalled: {
            const int e = req.kind * 10 - 87; // 33, 43, 53
            // Imported lists need imported equipment, and the imported non-installed list also
            // needs non-installed equipment. Each range runs from e to e+6, for example 33 to 39.
            const bool used = ws.b4YJQC && (req.kind != kind::kImportedNonInstalled || ws.b4BAZSB);
            gatedTable4(used,
                        QStringLiteral(" AND XMLX BETWEEN %1 AND %2").arg(e).arg(e + 6) + zeroFilter(ctx, e),
                        order, table4ImportedFields(), e);
            break;
        }
        case kind::kTable5A:
        case kind::kTable5B:
            table5(req.kind == kind::kTable5B);
            break;
        case kind::kSmallWorks:
            // Rows with XMLX 61–69 are read in source order, while code 63 is the entry line that
            // filters zeros and decides printing.
            gatedTable4(ws.b5XXJZF, QStringLiteral(" AND XMLX BETWEEN 61 AND 69") + zeroFilter(ctx, 63),
                        QStringLiteral("LY,PX,ID"), table4Fields(), 63);
            break;
        case kind::kAuditCover:
            auditCover();
            break;
        case kind::kAuditApproval:
        case kind::kAuditComparison:
            auditSummary();
            break;
        default:
            // Any other kind that is not a materials kind gets only the common variables and keeps
            // hasData at its default of true.
            if (isMaterialsKind(req.kind))
                materials();
            break;
        }
    }
};

} // namespace

bool reportHasData(const ReportContext& ctx, const ReportRequest& request, QString* error) {
    // Only a failed read keeps these from printing, and one read per project answers for them.
    if (!Builder::rowsDecide(request.kind))
        return reportData(ctx, request, error).hasData;
    ReportData out;
    out.kind = request.kind;
    QString failure;
    Reader read(ctx.db, &failure);
    Builder b{ctx, request, read, out};
    // The flag must be set before build so that no common variables or full reads run.
    b.probe = true;
    b.build();
    // This check also runs when no statement failed, because settings and parameter readers count
    // their failures only on the connection.
    if (read.checkConnection()) {
        if (error)
            error->clear();
        return out.hasData;
    }
    if (error)
        *error = failure;
    return false;
}

ReportData reportData(const ReportContext& ctx, const ReportRequest& request, QString* error) {
    ReportData out;
    out.kind = request.kind;
    QString failure;
    Reader read(ctx.db, &failure);
    Builder{ctx, request, read, out}.build();
    if (read.checkConnection()) {
        if (error)
            error->clear();
        return out;
    }
    // The partly filled data is dropped: a failed report comes back empty with hasData false, so
    // it yields no pages.
    ReportData failed;
    failed.kind = request.kind;
    failed.hasData = false;
    if (error)
        *error = failure;
    return failed;
}

void applyConfig(ReportContext& ctx, const IniFile& config) {
    // Must run before any build: the variant gives the prefix, DepID and LYBZ that queries use,
    // the department chooses the audit columns, and the flag, false by default, controls zero
    // filters.
    ctx.variant = Variant::fromConfig(config);
    ctx.submittingDepartment = config.value(s("综合设置"), QStringLiteral("SSBM")).trimmed();
    ctx.printZeroRows = config.boolValue(s("预览打印"), QStringLiteral("dyDYWL"), false);
}

QString feeList(const QList<QPair<QString, double>>& items) {
    QStringList parts;
    for (const auto& [name, amount] : items)
        if (tvoRound(amount, 2) > 0)
            parts << name + QStringLiteral("：") + money(amount) + QStringLiteral("元");
    return parts.join(QStringLiteral("；"));
}

QStringList commonReportVariables() {
    // These are the 21 names that common() sets for every kind.
    return {"XMMC", "XMBH",   "XMJD", "GCZJ",   "WBMC", "SGJL",   "DXMC", "JSDW", "SJDW", "SGDW", "BZDW",
            "FZR",  "FZR_ZH", "SHR",  "SHR_ZH", "BZR",  "BZR_ZH", "BZRQ", "ZKH1", "ZKH2", "BGBH"};
}

QStringList reportDetailFields(int k) {
    // Only the master-detail kinds have detail fields; an empty list means no detail rows.
    if (k == kind::kTable3B || k == kind::kTable3C)
        return breakdownFields();
    return {};
}

QStringList reportFields(int k) {
    switch (k) {
    case kind::kTable1Summary:
    case kind::kTable1:
        return b1Fields();
    case kind::kTable2:
        return table2Fields();
    case kind::kTable3A:
        return table3AFields();
    case kind::kTable3B:
    case kind::kTable3C: {
        // Quota fields come first, then the breakdown fields not yet present: ID, DEBH, DEMC,
        // DEDW, DESL, DEID, XH, MC, DWYL, JG, SL, JE.
        QStringList f = quotaFields();
        for (const QString& d : breakdownFields())
            if (!f.contains(d))
                f << d;
        return f;
    }
    case kind::kEquipment:
    case kind::kNonInstalled:
    case kind::kSmallWorks:
        return table4Fields();
    case kind::kImportedMaterials:
    case kind::kImportedEquipment:
    case kind::kImportedNonInstalled:
        return table4ImportedFields();
    case kind::kTable5A:
    case kind::kTable5B:
        return table5Fields();
    default:
        return isMaterialsKind(k) ? table4Fields() : QStringList();
    }
}

QStringList reportVariables(int k) {
    QStringList v = commonReportVariables();
    switch (k) {
    case kind::kNotes:
        v << "FYMX";
        break;
    case kind::kAuditCover:
        v << "GCBH";
        break;
    case kind::kAuditApproval:
    case kind::kAuditComparison:
        // These are the names that auditSummary sets.
        v << "GCFY1"
          << "SSJE"
          << "SSJE2"
          << "GCFY2"
          << "SDJE"
          << "SDJE2"
          << "FYMX1"
          << "FYMX2"
          << "GCSJ"
          << "CLSJ"
          << "JXSJ";
        break;
    default:
        if (isMaterialsKind(k))
            v << "CLLX";
        break;
    }
    return v;
}

QString materialsKindText(int k) {
    static const char* const names[] = {"甲供材料表", "乙供材料表", "主要材料表",
                                        "利旧材料表", "维护材料表", "单列材料表"};
    // Other kinds give an empty name, and materialsTableName passes that on as empty.
    return isMaterialsKind(k) ? QString::fromUtf8(names[k - kind::kOwnerSupplied]) : QString();
}

QString materialsTableName(int k) {
    // The owner-supplied kind, for example, gives 表四甲(甲供材料表).
    return isMaterialsKind(k) ? s("表四甲(") + materialsKindText(k) + QLatin1Char(')') : QString();
}

} // namespace quarno::reports
