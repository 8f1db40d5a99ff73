/*
 * Runs quarno-cli as a separate process for each row of a data-driven table and checks its stdout,
 * its stderr and its exit code against that row. The `eval` command computes a formula, optionally
 * with name=value declarations, and `bigrmb` writes an amount in words. The rows expect exit code
 * 0 on success, 1 when the input is rejected and 2 when the argument count is wrong, with every
 * error message prefixed by "quarno-cli: ".
 */
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QProcess>
#include <QTest>

using namespace quarno;

class CliFormulaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the CLI arguments and the exact trimmed stdout and stderr expected; `none` is
    // the empty string, so a row expecting an error also requires that nothing is printed on
    // stdout.
    void commands_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("sum") << QStringList{"eval", "1+2*3"} << 0 << "7" << none;
        QTest::newRow("formula text")
            << QStringList{"eval", "人工费×3.5%", "人工费=1000"} << 0 << "35" << none;
        // Full-width brackets, plus and percent signs and × are accepted as operators: (1+2)×0.5
        // gives 1.5.
        QTest::newRow("full width") << QStringList{"eval", "（1＋2）×50％"} << 0 << "1.5" << none;
        // 1/3*3 is 1 in doubles and 1-0.9 is 0.09999999999999998, so the output must be the
        // shortest round-trip form rather than a rounded fixed precision.
        QTest::newRow("shortest number")
            << QStringList{"eval", "1/3*3-0.9"} << 0 << "0.09999999999999998" << none;
        QTest::newRow("blank formula") << QStringList{"eval", " "} << 0 << "0" << none;
        QTest::newRow("unknown name")
            << QStringList{"eval", "x+1"} << 1 << none << "quarno-cli: 未定义的变量：x";
        // A declaration is given here so that the failure comes from the result not being finite,
        // not from parsing the declarations.
        QTest::newRow("division by zero")
            << QStringList{"eval", "1/0", "a=1"} << 1 << none << "quarno-cli: 计算结果不是有限数";
        QTest::newRow("syntax error") << QStringList{"eval", "1--2"} << 1 << none
                                      << "quarno-cli: 公式语法错误：第2个字符处不能连写“--”";
        QTest::newRow("eval without expression")
            << QStringList{"eval"} << 2 << none << "quarno-cli: usage: quarno-cli eval EXPR [DECLARATIONS]";
        QTest::newRow("eval too many") << QStringList{"eval", "1", "a=1", "b"} << 2 << none
                                       << "quarno-cli: usage: quarno-cli eval EXPR [DECLARATIONS]";
        QTest::newRow("money words") << QStringList{"bigrmb", "1234.56"} << 0 << "壹仟贰佰叁拾肆元伍角陆分整"
                                     << none;
        QTest::newRow("negative amount") << QStringList{"bigrmb", "-12.3"} << 0 << "负壹拾贰元叁角整" << none;
        QTest::newRow("junk amount") << QStringList{"bigrmb", "abc"} << 1 << none
                                     << "quarno-cli: 金额“abc”不是数字";
        QTest::newRow("two points") << QStringList{"bigrmb", "1.2.3"} << 1 << none
                                    << "quarno-cli: 金额“1.2.3”不是数字";
        QTest::newRow("too large") << QStringList{"bigrmb", "99999999999999999"} << 1 << none
                                   << "quarno-cli: 金额“99999999999999999”太大，无法写成大写金额";
        QTest::newRow("bigrmb without amount")
            << QStringList{"bigrmb"} << 2 << none << "quarno-cli: usage: quarno-cli bigrmb AMOUNT";
    }

    void commands() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        // The environment must outlive the process, because TestEnv sets the program folder the
        // CLI works on.
        test::TestEnv env;
        QProcess p;
        p.start(test::TestEnv::cliPath(), args);
        QVERIFY(p.waitForFinished(30000));
        // The exit status is checked first so that a crash is not mistaken for a wrong exit code.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Output is read only after the process has finished, so each stream holds everything that
        // was written; trimming drops the trailing newline.
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), output);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()).trimmed(), error);
        QCOMPARE(p.exitCode(), exitCode);
    }
};

QUARNO_TEST(CliFormulaTest)
#include "CliFormulaTest.moc"
