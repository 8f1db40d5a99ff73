// Every report of the shipped catalogue has a valid template in both sets of the built program
// folder, and the templates name only fields and variables their report provides.
#include "ReportLayout.h"
#include "ReportTemplate.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

using namespace quarno::reports;
using quarno::test::TestEnv;

namespace {

struct CatalogueRow {
    QString name;
    int kind = 0;
};

// The report rows of the catalogue source: (ID, MC, ylMC, GZBM, BJ, ...).
QList<CatalogueRow> catalogue() {
    // The source tree's data/ sits beside tests/.
    const QString tests = QFileInfo(QStringLiteral(QUARNO_TEST_FIXTURES_DIR)).path();
    QFile f(QDir::cleanPath(tests + QStringLiteral("/../data/bz/GL.sql")));
    QList<CatalogueRow> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QString sql = QString::fromUtf8(f.readAll());
    const int start = sql.indexOf(QStringLiteral("INSERT INTO glBGBH"));
    const int end = sql.indexOf(QLatin1Char(';'), start);
    static const QRegularExpression row(QStringLiteral("\\(\\d+, '[^']*', '([^']*)', '[^']*', (-?\\d+),"));
    auto it = row.globalMatch(sql.mid(start, end - start));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2).toInt()});
    }
    return out;
}

QString templateFile(const QString& set, const CatalogueRow& r) {
    // The audit cover is printed from the cover's template.
    const QString name = r.kind == -1 ? QStringLiteral("报表封面") : r.name;
    return TestEnv::distDir() + QStringLiteral("/Report/") + set + QLatin1Char('/') + name + QStringLiteral(".xml");
}

const QStringList kSets = {QStringLiteral("A4横向模板"), QStringLiteral("A4坚向模板")};

// Common variables every report gets, and what each kind adds.
const QStringList kCommon = {"XMMC", "XMBH", "XMJD", "GCZJ", "WBMC", "SGJL", "DXMC", "JSDW", "SJDW", "SGDW",
                             "BZDW", "FZR", "FZR_ZH", "SHR", "SHR_ZH", "BZR", "BZR_ZH", "BZRQ", "ZKH1", "ZKH2",
                             "BGBH"};

QStringList kindVariables(int kind) {
    switch (kind) {
    case 2:
        return {"FYMX"};
    case -1:
        return {"GCBH"};
    case -2:
    case -3:
        return {"GCFY1", "GCFY2", "SSJE", "SSJE2", "SDJE", "SDJE2", "FYMX1", "FYMX2", "GCSJ", "CLSJ", "JXSJ"};
    default:
        return kind >= 91 && kind <= 96 ? QStringList{"CLLX"} : QStringList{};
    }
}

QStringList kindFields(int kind) {
    const QStringList t4 = {"XH", "DH", "MC", "GG", "DW", "SL", "JG", "JE", "BeiZhu", "XMLX"};
    if (kind == 3 || kind == 4)
        return {"ID",   "GCID",  "DepID", "LX",  "PX",  "XH",  "BH",   "GCMC", "JZGCF", "AZSB",
                "BAZSB", "GCFY", "QTFY", "YBF", "JSQLX", "ZBKBF", "HJ", "WBHJ", "JSS"};
    if (kind == 5)
        return {"XH", "XM", "YJ", "FY", "XH2", "XM2", "YJ2", "FY2"};
    if (kind == 6)
        return {"XH", "BH", "XM", "DW", "SL", "JG", "PG", "JGHJ", "PGHJ"};
    if (kind == 7 || kind == 8)
        return {"ID", "DEID", "XH", "DEBH", "DEMC", "DEDW", "DESL", "MC", "DWYL", "JG", "SL", "JE"};
    if (kind == 10 || kind == 11 || kind == 17 || (kind >= 91 && kind <= 96))
        return t4;
    if (kind >= 12 && kind <= 14)
        return t4 + QStringList{"WBJG", "WBJE"};
    if (kind == 15 || kind == 16)
        return {"XH", "XM", "YJ", "FY", "WBFY", "BeiZhu", "XMLX"};
    return {};
}

} // namespace

class ShippedTemplatesTest : public QObject {
    Q_OBJECT
private slots:
    void everyReportHasValidTemplates_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        const auto rows = catalogue();
        QVERIFY(rows.size() >= 26);
        for (const auto& set : kSets) {
            for (const auto& r : rows) {
                if (r.kind == 9)
                    continue; // printed as the tables by source, kinds 91 to 96
                QTest::newRow(qPrintable(set + QLatin1Char('/') + r.name)) << templateFile(set, r) << r.kind;
            }
        }
    }
    void everyReportHasValidTemplates() {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        ReportTemplate t;
        QList<TemplateError> errors;
        QVERIFY2(loadTemplate(path, t, errors), qPrintable(errors.value(0).text()));
        QCOMPARE(t.orientation,
                 path.contains(QStringLiteral("A4横向模板")) ? QPageLayout::Landscape : QPageLayout::Portrait);

        const QStringList fields = kindFields(kind);
        for (const auto& f : t.mainFields() + t.detailFields())
            QVERIFY2(fields.contains(f), qPrintable(QStringLiteral("field %1 does not exist for kind %2").arg(f).arg(kind)));
        const QStringList variables = kCommon + kindVariables(kind);
        for (const auto& v : t.variables())
            QVERIFY2(variables.contains(v),
                     qPrintable(QStringLiteral("variable %1 does not exist for kind %2").arg(v).arg(kind)));

        // Lays out on empty data: a table prints its ruled form on one page.
        ReportData d;
        d.kind = kind;
        d.main.fields = fields;
        const PreparedDocument doc = layoutReport(t, d);
        QCOMPARE(doc.pageCount(), 1);
        for (const auto& it : doc.pages[0].items)
            QVERIFY2(it.rect.right() <= doc.pages[0].sizeMm.width() && it.rect.bottom() <= doc.pages[0].sizeMm.height(),
                     qPrintable(it.text));
    }

    // Nothing in the folders that the catalogue does not name (a misspelt file is never found).
    void noStrayTemplates() {
        QStringList names = {QStringLiteral("报表封面")};
        for (const auto& r : catalogue())
            names.append(r.name);
        for (const auto& set : kSets) {
            const QDir dir(TestEnv::distDir() + QStringLiteral("/Report/") + set);
            const QStringList files = dir.entryList({QStringLiteral("*.xml")}, QDir::Files);
            QCOMPARE(files.size(), 24);
            for (const auto& f : files)
                QVERIFY2(names.contains(f.chopped(4)), qPrintable(f));
        }
    }
};

QUARNO_TEST(ShippedTemplatesTest)
#include "ShippedTemplatesTest.moc"
