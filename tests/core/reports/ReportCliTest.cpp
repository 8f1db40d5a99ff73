// quarno-cli report on the example budget (two works): every report into one PDF, chosen kinds into
// a workbook and an ODF text, the arguments it refuses.
#include "ReportFiles.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// The example description sits two levels above the fixtures directory, under examples.
QString example() {
    return QDir::cleanPath(TestEnv::fixturesDir() +
                           QStringLiteral("/../../examples/line-and-equipment.json"));
}

// "OUT\tN pages\tM reports" of a successful run.
int reportedPages(const QString& out) {
    // A missing line gives -1, which fails the "pages > 10" check and cannot equal a real page
    // count.
    const auto m = QRegularExpression(QStringLiteral("\\t(\\d+) pages\\t")).match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class ReportCliTest : public QObject {
    Q_OBJECT

    TestEnv env{true};
    // One temporary folder serves the whole case. The built project and every output land in it,
    // and refused checks that no refused* file was left behind.
    QTemporaryDir dir;
    QString file;

    // The sql command is expected to print a header line and one value line. The value is
    // formatted with two decimals to match how the reports show the total; any other number of
    // lines gives an empty string.
    QString total() {
        const CliRun r =
            runCli({QStringLiteral("sql"), file, QStringLiteral("select GCZJ from JBXX where XM")});
        const QStringList lines = r.out.trimmed().split(QLatin1Char('\n'));
        return lines.size() == 2 ? QString::number(lines[1].toDouble(), 'f', 2) : QString();
    }

private Q_SLOTS:
    // The example project is built once and every slot reads it, so a failed build fails the whole
    // case here.
    void initTestCase() {
        file = dir.filePath(QStringLiteral("示例.gdxm"));
        const CliRun r = runCli({QStringLiteral("build"), example(), QStringLiteral("-o"), file});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    // Every report of the list in one PDF: the pages it reports, the project's name and total.
    void everyReportToPdf() {
        const QString pdf = dir.filePath(QStringLiteral("全部.pdf"));
        const CliRun r = runCli({QStringLiteral("report"), file, QStringLiteral("-o"), pdf});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const int pages = reportedPages(r.out);
        QVERIFY2(pages > 10, qPrintable(r.out));
        QCOMPARE(pdfPages(pdf), pages);
        const QString text = pdfText(pdf);
        const QString projectTotal = total();
        QVERIFY(!projectTotal.isEmpty());
        // Each expected string is put into NFKC form before it is searched for in the text taken
        // from the PDF.
        for (const QString& expected :
             {QStringLiteral("示例县有线电视网络改造工程"), QStringLiteral("总计"), projectTotal,
              QStringLiteral("城区光缆线路工程"), QStringLiteral("前端机房设备安装工程")})
            QVERIFY2(text.contains(expected.normalized(QString::NormalizationForm_KC)),
                     qPrintable(expected + QStringLiteral(" not in the PDF")));
        // The portrait set gives the same reports on portrait pages.
        const QString portrait = dir.filePath(QStringLiteral("竖向.pdf"));
        // --set picks another template set by its folder name, and --kinds 4 limits the output to
        // that kind.
        const CliRun p =
            runCli({QStringLiteral("report"), file, QStringLiteral("--set"), QStringLiteral("A4坚向模板"),
                    QStringLiteral("--kinds"), QStringLiteral("4"), QStringLiteral("-o"), portrait});
        QVERIFY2(p.code == 0, qPrintable(p.err));
        const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+)"))
                              .match(runTool(QStringLiteral("pdfinfo"), {portrait}));
        QVERIFY(size.hasMatch());
        // Portrait here means the width pdfinfo reports is smaller than the height.
        QVERIFY(size.captured(1).toDouble() < size.captured(2).toDouble());
    }

    // A report whose template is missing is left out and named on standard error; the others are
    // written.
    void missingTemplateIsSkipped() {
        const QString sets = env.paths().program(QStringLiteral("Report/"));
        // The template is removed from a copy of the landscape set, so the stock set stays whole
        // for the other slots.
        QVERIFY(copyTree(sets + QStringLiteral("A4横向模板"), sets + QStringLiteral("缺模板")));
        QVERIFY(QFile::remove(sets + QStringLiteral("缺模板/表二(建筑安装工程费用预算表).xml")));
        const QString pdf = dir.filePath(QStringLiteral("缺.pdf"));
        const CliRun r =
            runCli({QStringLiteral("report"), file, QStringLiteral("--set"), QStringLiteral("缺模板"),
                    QStringLiteral("--kinds"), QStringLiteral("4,5"), QStringLiteral("-o"), pdf});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString message = QStringLiteral("quarno-cli: 以下报表的模板不存在或无法读取，已跳过：\n"
                                               "表二(建筑安装工程费用预算表)");
        QVERIFY2(r.err.trimmed().endsWith(message), qPrintable(r.err));
        // Kind 5 loses its template, so only the two kind 4 reports, one per work, remain.
        QVERIFY2(r.out.contains(QStringLiteral("\t2 reports")), qPrintable(r.out)); // Table 1 of each work
        QCOMPARE(pdfPages(pdf), reportedPages(r.out));
    }

    // Chosen kinds only: Table 2 of each work, each followed by its materials tables (kind 9).
    void chosenKindsToWorkbook() {
        const QString xlsx = dir.filePath(QStringLiteral("表二.xlsx"));
        const CliRun r = runCli({QStringLiteral("report"), file, QStringLiteral("--kinds"),
                                 QStringLiteral("5,9"), QStringLiteral("-o"), xlsx});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QStringList names = sheetNames(unzip(xlsx).value(QStringLiteral("xl/workbook.xml")));
        // Sheet names start with the work's two-digit number. Work 01 has both materials sheets,
        // while work 02 has only the 乙供 one.
        QCOMPARE(names, (QStringList{"01表二", "01表四甲(甲供材料表)", "01表四甲(乙供材料表)", "02表二",
                                     "02表四甲(乙供材料表)"}));
    }

    void chosenKindsToOdt() {
        const QString odt = dir.filePath(QStringLiteral("表一.odt"));
        const CliRun r = runCli({QStringLiteral("report"), file, QStringLiteral("--kinds"),
                                 QStringLiteral("3"), QStringLiteral("-o"), odt});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString content = QString::fromUtf8(unzip(odt).value(QStringLiteral("content.xml")));
        QVERIFY(content.contains(QStringLiteral("示例县有线电视网络改造工程")));
        // The total appears as a cell value with two decimals, the same form total() produces.
        QVERIFY(content.contains(QStringLiteral("office:value=\"%1\"").arg(total())));
    }

    void refused_data() {
        QTest::addColumn<QStringList>("args"); // FILE and OUT replaced
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // In these rows, exit code 2 marks arguments rejected as usage errors. Code 1 marks a
        // failure after the arguments were accepted.
        QTest::newRow("no output") << QStringList{"report", "FILE"} << 2 << "usage";
        QTest::newRow("unknown format")
            << QStringList{"report", "FILE", "-o", "OUT.doc"} << 2 << ".pdf, .xlsx or .odt";
        QTest::newRow("kinds not numbers")
            << QStringList{"report", "FILE", "--kinds", "4,x", "-o", "OUT.pdf"} << 2 << "usage";
        QTest::newRow("no such kind") << QStringList{"report", "FILE", "--kinds", "77", "-o", "OUT.pdf"} << 1
                                      << "no report of the kinds";
        QTest::newRow("no such set") << QStringList{"report", "FILE", "--set", "A5", "-o", "OUT.pdf"} << 1
                                     << "的模板不存在";
        QTest::newRow("no such project")
            << QStringList{"report", "NOFILE", "-o", "OUT.pdf"} << 1 << "no such file";
    }
    void refused() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        const QString output = dir.filePath(QStringLiteral("refused"));
        // NOFILE is replaced before FILE because FILE is part of NOFILE. Replacing FILE first
        // would leave "NO" in front of the project path.
        for (QString& a : args) {
            a.replace(QStringLiteral("NOFILE"), dir.filePath(QStringLiteral("nothing.gdxm")));
            a.replace(QStringLiteral("FILE"), file);
            a.replace(QStringLiteral("OUT"), output);
        }
        const CliRun r = runCli(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // No refused* file may exist afterwards, so a refused run leaves no partial output.
        QVERIFY(QDir(dir.path()).entryList({QStringLiteral("refused*")}).isEmpty());
    }
};

QUARNO_TEST(ReportCliTest)
#include "ReportCliTest.moc"
