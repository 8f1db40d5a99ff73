/*
 * Table-driven checks of the text helpers. ToBigRMB turns an amount string into upper-case Chinese
 * money words, GetHzPy turns text into a code of initials, GetSB_XL_GD sorts a category into 0, 1
 * or 2, SetZYLB lists categories, Strt replaces text ignoring case, and GetLastStr finds the last
 * occurrence. Each _data slot fills rows that the slot of the same name fetches and compares one
 * at a time.
 */
#include "TextUtils.h"
#include "TestRegistry.h"

#include <QTest>

using namespace quarno;

class TextUtilsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void toBigRMB_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("words");
        // Every result ends in 整, and amounts are rounded to cents.
        QTest::newRow("thousands with cents") << "1234.56"
                                              << "壹仟贰佰叁拾肆元伍角陆分整";
        QTest::newRow("inner zeros") << "1005"
                                     << "壹仟零伍元整";
        QTest::newRow("one hundred million") << "100000000"
                                             << "壹亿元整";
        QTest::newRow("zero tenths") << "10.05"
                                     << "壹拾元零伍分整";
        // Zero gives only "元整", with no digit word.
        QTest::newRow("zero") << "0"
                              << "元整";
        QTest::newRow("half") << "0.5"
                              << "元伍角整";
        QTest::newRow("tenths only") << "12.3"
                                     << "壹拾贰元叁角整";
        QTest::newRow("cents only") << "0.05"
                                    << "元零伍分整";
        QTest::newRow("ten thousand") << "10000"
                                      << "壹万元整";
        QTest::newRow("hundred thousand") << "100000"
                                          << "壹拾万元整";
        QTest::newRow("zero before tens") << "1010"
                                          << "壹仟零壹拾元整";
        // A zero gap between the 亿 and 万 groups is written once as 零.
        QTest::newRow("zero between yi and wan") << "100010000"
                                                 << "壹亿零壹万元整";
        QTest::newRow("yi and wan") << "120000000"
                                    << "壹亿贰仟万元整";
        QTest::newRow("thirteen digits") << "9999999999999.99"
                                         << "玖万玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分整";
        // Fourteen digits write the top group as 万亿; sixteen integer digits is the largest row
        // that still gets words, and 1e16, with seventeen, gives an empty string.
        QTest::newRow("fourteen digits") << "10000000000000"
                                         << "壹拾万亿元整";
        QTest::newRow("sixteen digits") << "1234567890123456"
                                        << "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌亿玖仟零壹拾贰万叁仟肆佰伍拾陆元整";
        QTest::newRow("too large") << "1e16"
                                   << "";
        QTest::newRow("rounded to cents") << "12.345"
                                          << "壹拾贰元叁角伍分整";
        // 2.675 has no exact double and the nearest one lies just below it, so rounding that
        // double to cents would give 2.67; the expected 捌分 shows the half is rounded up.
        QTest::newRow("rounded half up") << "2.675"
                                         << "贰元陆角捌分整";
        // 0.999 rounds to 1.00 and carries into the yuan.
        QTest::newRow("rounds into yuan") << "0.999"
                                          << "壹元整";
        // Surrounding blanks are ignored.
        QTest::newRow("blanks") << " 1005 "
                                << "壹仟零伍元整";
        QTest::newRow("negative") << "-12.3"
                                  << "负壹拾贰元叁角整";
        // -0.001 rounds to zero and loses its sign, so no 负 appears.
        QTest::newRow("negative rounding to zero") << "-0.001"
                                                   << "元整";
        // Unparsable or empty input is read as zero rather than rejected.
        QTest::newRow("junk as zero") << "abc"
                                      << "元整";
        QTest::newRow("empty as zero") << ""
                                       << "元整";
    }

    void toBigRMB() {
        QFETCH(QString, amount);
        QFETCH(QString, words);
        QCOMPARE(ToBigRMB(amount), words);
    }

    void getHzPy_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // Each Chinese character gives one lower-case initial; Latin letters, digits and '-' are
        // kept as they are.
        QTest::newRow("survey table") << "调查表"
                                      << "dcb";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("latin kept") << "ABC工程123"
                                    << "ABCgc123";
        QTest::newRow("equipment installation") << "设备安装"
                                                << "sbaz";
        // The same character 调 gives d in 调查表 but t in 调试, so the initial depends on the text
        // around it.
        QTest::newRow("tiao alone") << "调试"
                                    << "ts";
        QTest::newRow("cable") << "电缆-12芯"
                               << "dl-12x";
        // Characters with no initial, such as second-level GB2312, text outside GBK or full-width
        // punctuation, each become one space; the emoji, though two UTF-16 units, still yields a
        // single space.
        QTest::newRow("second level GB2312") << "亍"
                                             << " ";
        QTest::newRow("outside GBK") << "a😀b"
                                     << "a b";
        QTest::newRow("full width punctuation") << "（a）"
                                                << " a ";
    }

    void getHzPy() {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QCOMPARE(GetHzPy(text), code);
    }

    void getSB_XL_GD_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("kind");
        // 设备 wins over 管道; 线路管道工程 gives 1 while 管道工程 gives 2, and empty or unknown text falls back
        // to 1.
        QTest::newRow("equipment") << "设备安装工程" << 0;
        QTest::newRow("line and pipe") << "线路管道工程" << 1;
        QTest::newRow("pipe") << "管道工程" << 2;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("cabling") << "综合布线" << 1;
        QTest::newRow("equipment wins") << "设备管道" << 0;
        QTest::newRow("other") << "其他" << 1;
    }

    void getSB_XL_GD() {
        QFETCH(QString, category);
        QFETCH(int, kind);
        QCOMPARE(GetSB_XL_GD(category), kind);
    }

    void setZYLB() {
        // Exactly two categories, in this order.
        QCOMPARE(SetZYLB(), QStringList({QStringLiteral("线路管道工程"), QStringLiteral("设备安装工程")}));
    }

    void strt_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("oldPart");
        QTest::addColumn<QString>("newPart");
        QTest::addColumn<QString>("result");
        // Matching ignores case, and every occurrence is replaced.
        QTest::newRow("ignores case") << "ABCabc"
                                      << "b"
                                      << "x"
                                      << "AxCaxc";
        QTest::newRow("chinese") << "调查表"
                                 << "调查"
                                 << "dc"
                                 << "dc表";
        // An empty old part leaves the text unchanged.
        QTest::newRow("empty old") << "abc"
                                   << ""
                                   << "x"
                                   << "abc";
        // Inserted text is not searched again, so each of the three "a" becomes "aa" once.
        QTest::newRow("new contains old") << "aaa"
                                          << "a"
                                          << "aa"
                                          << "aaaaaa";
        QTest::newRow("delete") << "Hello"
                                << "L"
                                << ""
                                << "Heo";
        QTest::newRow("absent") << "abc"
                                << "z"
                                << "y"
                                << "abc";
    }

    void strt() {
        QFETCH(QString, text);
        QFETCH(QString, oldPart);
        QFETCH(QString, newPart);
        QFETCH(QString, result);
        QCOMPARE(Strt(text, oldPart, newPart), result);
    }

    void getLastStr_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        QTest::addColumn<int>("position");
        // Positions count from 1 and 0 means not found, also for an empty part or text; in
        // "C:\a\b\c.txt" the last backslash is the 7th character.
        QTest::newRow("last backslash") << "C:\\a\\b\\c.txt"
                                        << "\\" << 7;
        QTest::newRow("last of two") << "abcabc"
                                     << "bc" << 5;
        QTest::newRow("absent") << "abc"
                                << "x" << 0;
        QTest::newRow("empty part") << "abc"
                                    << "" << 0;
        QTest::newRow("empty text") << ""
                                    << "a" << 0;
        // Counts characters, so the backslash in 工程\项目 is at 3; overlapping matches count, so "aa"
        // is last found at 2 in "aaa".
        QTest::newRow("chinese counts characters") << "工程\\项目"
                                                   << "\\" << 3;
        QTest::newRow("overlapping") << "aaa"
                                     << "aa" << 2;
        QTest::newRow("whole text") << "abc"
                                    << "abc" << 1;
    }

    void getLastStr() {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QFETCH(int, position);
        QCOMPARE(GetLastStr(text, part), position);
    }
};

// Registers the class with the test runner; the moc include is needed because Q_OBJECT is declared
// in this .cpp file.
QUARNO_TEST(TextUtilsTest)
#include "TextUtilsTest.moc"
