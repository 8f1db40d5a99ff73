// Every report of the shipped catalogue has a valid template in both sets of the built program
// folder, and the templates name only fields and variables their report provides.
#include "ReportDatasets.h"
#include "ReportLayout.h"
#include "ReportPainter.h"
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
    return TestEnv::distDir() + QStringLiteral("/Report/") + set + QLatin1Char('/') + name +
           QStringLiteral(".xml");
}

const QStringList kSets = {QStringLiteral("A4横向模板"), QStringLiteral("A4坚向模板")};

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
        QCOMPARE(t.orientation, path.contains(QStringLiteral("A4横向模板")) ? QPageLayout::Landscape
                                                                            : QPageLayout::Portrait);

        // The lists the datasets fill: a detail band also reads its master row's fields.
        const QStringList fields = reportFields(kind);
        const QStringList detailFields = reportDetailFields(kind) + fields;
        for (const auto& f : t.mainFields())
            QVERIFY2(fields.contains(f),
                     qPrintable(QStringLiteral("field %1 does not exist for kind %2").arg(f).arg(kind)));
        for (const auto& f : t.detailFields())
            QVERIFY2(
                detailFields.contains(f),
                qPrintable(QStringLiteral("detail field %1 does not exist for kind %2").arg(f).arg(kind)));
        const QStringList variables = reportVariables(kind);
        for (const auto& v : t.variables())
            QVERIFY2(variables.contains(v),
                     qPrintable(QStringLiteral("variable %1 does not exist for kind %2").arg(v).arg(kind)));

        // Lays out on empty data: a table prints its ruled form on one page.
        ReportData d;
        d.kind = kind;
        d.main.fields = fields;
        // With QUARNO_SHOTS naming a folder, each form is written there as PDF with a few sample
        // rows, to be looked at (pdftoppm).
        if (const QString shots = qEnvironmentVariable("QUARNO_SHOTS"); !shots.isEmpty()) {
            ReportData sample = d;
            sample.variables = {{"XMMC", "某县广播电视网络线路工程"},
                                {"DXMC", "城区光缆线路"},
                                {"JSDW", "某县广电网络公司"},
                                {"BGBH", "GD-B3J"},
                                {"FZR", "张三"},
                                {"SHR", "李四"},
                                {"BZR", "王五"},
                                {"BZRQ", "2009年03月05日"},
                                {"FYMX", "建筑安装工程费：1605.93元；其他费用：173.45元"},
                                {"CLLX", "主要材料表"},
                                {"WBMC", "美元"},
                                {"GCZJ", "1779.38"}};
            for (int i = 0; i < 60; ++i) {
                QList<QVariant> row;
                for (const auto& f : fields) {
                    if (f == "XH")
                        row.append(i + 1);
                    else if (f == "MC" || f == "XM" || f == "GCMC" || f == "DEMC" || f == "XM2")
                        row.append(i % 7 == 0
                                       ? QStringLiteral("敷设埋式光缆（36芯以下）穿越铁路、公路及其他障碍物")
                                       : QStringLiteral("安装光缆接头盒"));
                    else if (f == "XMLX")
                        row.append(i % 10 == 9 ? 7 : 3);
                    else if (f.contains("BH") || f == "DH")
                        row.append(QStringLiteral("TXL1-%1").arg(i, 3, 10, QLatin1Char('0')));
                    else if (f.contains("DW"))
                        row.append(QStringLiteral("千米条"));
                    else if (f == "GG")
                        row.append(QStringLiteral("GYTA-36B1"));
                    else if (f.startsWith("YJ"))
                        row.append(QStringLiteral("人工费×费率"));
                    else
                        row.append(i % 5 == 0 ? 0.0 : 12.345 * (i + 1));
                }
                sample.main.rows.append(row);
            }
            const PreparedDocument shown = layoutReport(t, sample);
            const QString set =
                path.contains(QStringLiteral("A4横向模板")) ? QStringLiteral("h") : QStringLiteral("v");
            writePdf(shown, shots + QLatin1Char('/') + set + QLatin1Char('-') +
                                QFileInfo(path).completeBaseName() + QStringLiteral(".pdf"));
        }
        const PreparedDocument doc = layoutReport(t, d);
        QCOMPARE(doc.pageCount(), 1);
        for (const auto& it : doc.pages[0].items)
            QVERIFY2(it.rect.right() <= doc.pages[0].sizeMm.width() &&
                         it.rect.bottom() <= doc.pages[0].sizeMm.height(),
                     qPrintable(it.text));
    }

    // The fixed captions of bands that do not grow (column headings above all) fit their cells:
    // a heading that wraps to more lines than its cell holds is cut off on paper.
    void fixedCaptionsFitTheirCells_data() {
        QTest::addColumn<QString>("path");
        for (const auto& set : kSets) {
            const QDir dir(TestEnv::distDir() + QStringLiteral("/Report/") + set);
            for (const auto& f : dir.entryList({QStringLiteral("*.xml")}, QDir::Files))
                QTest::newRow(qPrintable(set + QLatin1Char('/') + f)) << dir.filePath(f);
        }
    }
    void fixedCaptionsFitTheirCells() {
        QFETCH(QString, path);
        ReportTemplate t;
        QList<TemplateError> errors;
        QVERIFY2(loadTemplate(path, t, errors), qPrintable(errors.value(0).text()));
        QStringList cut;
        for (const auto& b : t.bands) {
            if (b.stretch || b.type == ReportBand::Flow)
                continue;
            for (const auto& it : b.items) {
                // The currency name is the one variable of headings; it reads as "美元" mostly.
                QString text = it.text;
                text.replace(QStringLiteral("${WBMC}"), QStringLiteral("美元"));
                if (it.kind != ReportItem::Text || it.col < 0 || text.isEmpty() ||
                    text.contains(QLatin1Char('[')) || text.contains(QStringLiteral("${")))
                    continue;
                qreal width = 0;
                for (int c = it.col; c < it.col + it.span && c < t.columns.size(); ++c)
                    width += t.columns[c];
                const QString family = it.style.family.isEmpty() ? t.fontFamily : it.style.family;
                const qreal size = it.style.size > 0 ? it.style.size : t.fontSize;
                const bool bold = it.style.bold == 1;
                const qreal room = width - 2 * it.padding;
                const qreal height = it.h > 0 ? it.h : b.height - it.y;
                const bool fits = it.style.wrap
                                      ? measureTextHeight(text, family, size, bold, room) <= height
                                      : it.style.shrink || measureTextWidth(text, family, size, bold) <= room;
                if (!fits)
                    cut << QStringLiteral("line %1: %2").arg(it.line).arg(text);
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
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
