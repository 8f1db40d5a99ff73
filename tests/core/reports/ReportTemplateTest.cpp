/*
 * Tests the report template engine with Qt Test data-driven slots. parseTemplate turns XML into a
 * ReportTemplate plus a list of TemplateError. formatNumber renders a number by a pattern, and
 * style conditions evaluate against a field lookup. textFields and textVariables pick names out of
 * item text, and templatePath maps a report name and kind to a file. Each _data slot feeds its
 * namesake one row at a time, most inputs are built through wrap, and the slots share no state.
 */
#include "ReportTemplate.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno::reports;

namespace {

QByteArray wrap(const QByteArray& body, const QByteArray& root = R"(<report format="1" name="t">)") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root +
           "\n<page paper=\"A4\" orientation=\"portrait\" "
           "margins=\"10 10 10 10\"/>\n<columns>20 40 30</columns>\n" +
           body + "\n</report>\n";
}

} // namespace

class ReportTemplateTest : public QObject {
    Q_OBJECT
private slots:
    // Checks what the parser derives rather than copies. A right alignment is combined with
    // vertical centring, and the letters lrtb become BorderAll. A text with format and exactly one
    // field gets the number flag, and the field and variable sets are gathered from the template.
    void parsesBandsAndItems() {
        const QByteArray xml = wrap(
            R"(<band type="title" height="12"><text col="0" span="3" size="16" bold="1" align="center">${XMMC}</text></band>
<band type="columnHeader" height="8"><text col="0" border="all">序号</text><text col="1" span="2" border="lrtb">名称</text></band>
<band type="data" height="6" stretch="1"><text col="0">[XH]</text><text col="1">[MC]</text><text col="2" format="0.00;;  " align="right">[JE]</text>
<style when="XMLX % 10 >= 6 or MC = '合计'" bold="1"/></band>
<band type="pageFooter" height="8"><text x="0" w="90">第[PAGE]页 共[PAGES]页</text></band>)");
        ReportTemplate t;
        QList<TemplateError> errors;
        QVERIFY2(parseTemplate(xml, t, errors), qPrintable(errors.value(0).text()));
        QCOMPARE(t.orientation, QPageLayout::Portrait);
        QCOMPARE(t.columns, (QList<qreal>{20, 40, 30}));
        QCOMPARE(t.bands.size(), 4);
        const ReportBand* data = t.band(ReportBand::Data);
        QVERIFY(data && data->stretch);
        QCOMPARE(data->items[2].format, QStringLiteral("0.00;;  "));
        QVERIFY(data->items[2].number);
        QCOMPARE(data->items[2].style.align, int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(t.band(ReportBand::ColumnHeader)->items[1].borders, quint8(BorderAll));
        // XMLX appears only in the style condition, so mainFields also collects condition fields.
        // The footer's PAGE and PAGES are not counted as fields.
        QCOMPARE(t.mainFields(), (QSet<QString>{"XH", "MC", "JE", "XMLX"}));
        QCOMPARE(t.variables(), (QSet<QString>{"XMMC"}));
        QCOMPARE(data->styles.size(), 1);
        // Builds a field lookup for eval: XMLX yields xmlx, and any other field yields mc.
        auto row = [](QVariant xmlx, QString mc) {
            return [=](const QString& f) { return f == QLatin1String("XMLX") ? xmlx : QVariant(mc); };
        };
        // With 17, 17 % 10 is 7, which is at least 6, so the rule holds. With 13 the remainder is
        // 3, so the next check fails, while the one after holds through the or branch because MC
        // is 合计.
        QVERIFY(data->styles[0].when.eval(row(17, "x")));
        QVERIFY(!data->styles[0].when.eval(row(13, "x")));
        QVERIFY(data->styles[0].when.eval(row(13, "合计")));
    }

    // Each fault is reported with the line of the element that holds it.
    void reportsErrorsWithLines_data() {
        // Each row gives the XML, the line the first error must carry, and its exact message.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("message");
        QTest::newRow("column beyond the grid")
            << wrap("<band type=\"data\" height=\"6\">\n<text col=\"2\" span=\"2\">[A]</text></band>") << 6
            << "列 2 跨 2 列超出列网格（共 3 列）";
        QTest::newRow("unknown band") << wrap("<band type=\"datta\"/>") << 5 << "未知的栏类型 \"datta\"";
        QTest::newRow("two data bands")
            << wrap("<band type=\"data\"/>\n<band type=\"data\"/>") << 6 << "栏 \"data\" 只能有一个";
        QTest::newRow("format on mixed text")
            << wrap("<band type=\"data\">\n<text col=\"0\" format=\"0.00\">共[JE]元</text></band>") << 6
            << "format 只能用于恰好一个 [字段] 的文本";
        QTest::newRow("bad condition")
            << wrap("<band type=\"data\">\n<style when=\"XMLX ~ 3\" bold=\"1\"/></band>") << 6
            << "条件 \"XMLX ~ 3\" 无法解析";
        QTest::newRow("free item without width")
            << wrap("<band type=\"title\">\n<text x=\"3\">A</text></band>") << 6
            << "不在列网格中的项目需要宽度 w（毫米）";
        QTest::newRow("bad border")
            << wrap("<band type=\"data\">\n<text col=\"0\" border=\"lx\">A</text></band>") << 6
            << "边框 \"lx\" 无效（all、none 或 l t r b 的组合）";
        QTest::newRow("unknown attribute")
            << wrap("<band type=\"data\">\n<text col=\"0\" colour=\"red\">A</text></band>") << 6
            << "元素 <text> 没有属性 colour";
        QTest::newRow("newer format")
            << wrap("", R"(<report format="2">)") << 2 << "模板格式版本 2 不受支持（本程序读版本 1）";
        QTest::newRow("no version") << wrap("", "<report>") << 2 << "<report> 缺少格式版本 format";
        QTest::newRow("broken xml") << wrap("<band type=\"data\">\n<text col=\"0\">A</txet></band>") << 6
                                    << "XML 错误：Opening and ending tag mismatch.";
        // This row is not built with wrap, and its expected line is 0 because the grid check
        // belongs to no single element. 100 + 100 = 200 mm is compared with 190 mm, a 210 mm wide
        // page less two 10 mm margins.
        QTest::newRow("grid wider than the page")
            << QByteArray("<report format=\"1\">\n<page orientation=\"portrait\" margins=\"10 10 10 10\"/>\n"
                          "<columns>100 100</columns></report>")
            << 0 << "列宽合计 200.0 毫米超过版心宽度 190.0 毫米";
        QTest::newRow("detail without data")
            << wrap("<band type=\"detail\" height=\"5\"><text col=\"0\">[MC]</text></band>") << 5
            << "明细栏需要数据栏";
        QTest::newRow("group without field")
            << wrap("<band type=\"groupHeader\"/>") << 5 << "分组栏需要 group 字段";
        QTest::newRow("margins") << wrap("").replace("10 10 10 10", "10 10") << 3
                                 << "页边距需要四个毫米数：左 上 右 下";
    }
    // Only the first error is checked, and more may follow it. For lines above zero, text() must
    // prefix the message with 第N行：, for example 第6行：… for the grid row.
    void reportsErrorsWithLines() {
        QFETCH(QByteArray, xml);
        QFETCH(int, line);
        QFETCH(QString, message);
        ReportTemplate t;
        QList<TemplateError> errors;
        QVERIFY(!parseTemplate(xml, t, errors));
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.first().message, message);
        QCOMPARE(errors.first().line, line);
        if (line > 0)
            QCOMPARE(errors.first().text(), QStringLiteral("第%1行：%2").arg(line).arg(message));
    }

    // Patterns hold up to three sections split by semicolons: positive, negative and zero. An
    // empty negative section reuses the positive one with a minus sign. A value that rounds to
    // zero at the pattern's decimals takes the zero section, so 0.004 and -0.001 give the same
    // empty string as 0. Without a zero section, zero prints by the positive section.
    void formatsNumbers_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        // 1605.925 is expected to round up to 1605.93.
        QTest::newRow("two decimals") << "0.00;;  " << 1605.925 << "1605.93";
        QTest::newRow("zero is blank") << "0.00;;  " << 0.0 << "";
        QTest::newRow("rounds to zero is blank") << "0.00;;  " << 0.004 << "";
        QTest::newRow("tiny negative is blank") << "0.00;;  " << -0.001 << "";
        QTest::newRow("negative uses positive with sign") << "0.00;;  " << -12.5 << "-12.50";
        QTest::newRow("three decimals") << "0.000;;  " << 2.5 << "2.500";
        QTest::newRow("no zero section shows zero") << "0.00" << 0.0 << "0.00";
        QTest::newRow("literal zero section") << "0.00;-0.00;—" << 0.0 << "—";
        // A written negative section prints the absolute value, so -3 becomes (3.00).
        QTest::newRow("negative section") << "0.00;(0.00)" << -3.0 << "(3.00)";
        QTest::newRow("thousands") << "#,##0.00" << 1234567.891 << "1,234,567.89";
        QTest::newRow("thousands small") << "#,##0.00" << 999.0 << "999.00";
        // A pattern without decimals rounds, so 41.6 becomes 42.
        QTest::newRow("integer") << "0" << 41.6 << "42";
        QTest::newRow("suffix kept") << "0.00元" << 7.0 << "7.00元";
    }
    void formatsNumbers() {
        QFETCH(QString, pattern);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(formatNumber(pattern, value), expected);
    }

    // Every field returns the row's value. Text that reads as a number compares as one ("63" =
    // 63), and a null value compares as 0. Keyword and binds tighter than or: with 3, (3 > 10 and
    // 3 < 20) is false, but 3 = 3 makes the whole condition true.
    void evaluatesConditions_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("modulo hit") << "XMLX % 10 >= 6" << QVariant(16) << true;
        QTest::newRow("modulo miss") << "XMLX % 10 >= 6" << QVariant(13) << false;
        QTest::newRow("text number") << "XMLX = 63" << QVariant("63") << true;
        QTest::newRow("null as zero") << "XMLX = 0" << QVariant() << true;
        QTest::newRow("not equal") << "XMLX <> 3" << QVariant(3) << false;
        QTest::newRow("text compare") << "XMLX = '总计'" << QVariant("总计") << true;
        QTest::newRow("and binds tighter") << "XMLX > 10 and XMLX < 20 or XMLX = 3" << QVariant(3) << true;
        QTest::newRow("and both") << "XMLX > 10 and XMLX < 20" << QVariant(25) << false;
        QTest::newRow("empty text") << "XMLX = ''" << QVariant("") << true;
    }
    void evaluatesConditions() {
        QFETCH(QString, when);
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        // The condition is HTML-escaped before going into the attribute, so quotes and the < > of
        // <> survive the XML parse.
        const QByteArray xml = wrap("<band type=\"data\"><style when=\"" + when.toHtmlEscaped().toUtf8() +
                                    "\" bold=\"1\"/></band>");
        ReportTemplate t;
        QList<TemplateError> errors;
        QVERIFY2(parseTemplate(xml, t, errors), qPrintable(errors.value(0).text()));
        QCOMPARE(t.band(ReportBand::Data)->styles[0].when.eval([&](const QString&) { return value; }),
                 expected);
    }

    // [NAME] marks a field and ${NAME} a variable. PAGE and the SECTION_PAGE counters are left
    // out, and brackets holding a digit, a space or Chinese text are no fields.
    void namesFieldsAndVariables_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QStringList>("variables");
        QTest::newRow("mixed") << "${BGBH} [MC] 第[PAGE]页" << QStringList{"MC"} << QStringList{"BGBH"};
        QTest::newRow("brackets that are no field") << "[1] [ A] [表]" << QStringList{} << QStringList{};
        QTest::newRow("section pages") << "[SECTION_PAGE]/[SECTION_PAGES]" << QStringList{} << QStringList{};
    }
    void namesFieldsAndVariables() {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, variables);
        QCOMPARE(textFields(text), fields);
        QCOMPARE(textVariables(text), variables);
    }

    // templatePath joins the folder, Report, the set and the name plus .xml, and gives one slash
    // whether or not the folder ends in one. Kind -1 swaps the name for 报表封面, while kind 1 keeps
    // it. Kind 9 maps 国内主要材料表 to 主要材料表.
    void findsTemplateFiles_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("table") << "/opt/q"
                               << "表二(建筑安装工程费用预算表)" << 5
                               << "/opt/q/Report/A4横向模板/表二(建筑安装工程费用预算表).xml";
        QTest::newRow("audit cover uses the cover")
            << "/opt/q/"
            << "审计封面" << -1 << "/opt/q/Report/A4横向模板/报表封面.xml";
        QTest::newRow("name kept for other kinds")
            << "/opt/q/"
            << "审计封面" << 1 << "/opt/q/Report/A4横向模板/审计封面.xml";
        QTest::newRow("domestic materials use the main materials table")
            << "/opt/q"
            << "表四甲(国内主要材料表)" << 9 << "/opt/q/Report/A4横向模板/表四甲(主要材料表).xml";
    }
    void findsTemplateFiles() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        QCOMPARE(templatePath(folder, QStringLiteral("A4横向模板"), name, kind), expected);
    }
};

QUARNO_TEST(ReportTemplateTest)
#include "ReportTemplateTest.moc"
