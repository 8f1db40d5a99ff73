/*
 * Checks IniFile in both directions. Values set in memory are saved as UTF-8 with Chinese section
 * and key names written as plain text. Older GBK files are read back. Editing one value keeps
 * comments and line order, and boolean text is read with a fallback default.
 */
#include "IniFile.h"
#include "TestRegistry.h"
#include "TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quarno;

class IniFileTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsChineseSectionsAndKeepsThemReadable() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.ini"));
        IniFile ini;
        // The value carries a space and a percent sign, so the test shows both are stored and read
        // back exactly as given, not escaped.
        ini.setValue(QStringLiteral("综合设置"), QStringLiteral("ExtItemPath"), QStringLiteral("/tmp/项目 100%.gdxm"));
        ini.setValue(QStringLiteral("表二设置"), QStringLiteral("人工单价"), QStringLiteral("48"));
        QVERIFY(ini.save(path));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The saved bytes are decoded as UTF-8 here, so the two contains checks fail if the file
        // was written in another encoding or with the names escaped.
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains(QStringLiteral("[综合设置]")));
        QVERIFY(text.contains(QStringLiteral("人工单价=48")));

        IniFile back(path);
        QCOMPARE(back.value(QStringLiteral("综合设置"), QStringLiteral("ExtItemPath")),
                 QStringLiteral("/tmp/项目 100%.gdxm"));
        QCOMPARE(back.intValue(QStringLiteral("表二设置"), QStringLiteral("人工单价"), 0), 48);
    }

    void readsGbkFiles() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("old.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // toGbk produces the legacy encoding, with CRLF line ends and a leading ; comment line;
        // the IniFile constructed from the path must work out the encoding by itself.
        f.write(toGbk(QStringLiteral("; 旧文件\r\n[表四设置]\r\n运杂费率=3.5\r\n")));
        f.close();
        IniFile ini(path);
        QCOMPARE(ini.value(QStringLiteral("表四设置"), QStringLiteral("运杂费率")), QStringLiteral("3.5"));
    }

    void keepsCommentsAndOrderWhenChangingOneValue() {
        IniFile ini;
        ini.parse(QStringLiteral("; head\n[A]\nx=1\n\n[B]\ny=2\n"));
        ini.setValue(QStringLiteral("A"), QStringLiteral("z"), QStringLiteral("3"));
        ini.setValue(QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("4"));
        // z=3 lands right after x=1, inside section A and before the blank line, while y is
        // replaced where it stood.
        QCOMPARE(ini.toText(), QStringLiteral("; head\n[A]\nx=1\nz=3\n\n[B]\ny=4\n"));
        // The lowercase "a" still finds section A, so section lookup ignores case, and the keys
        // come back in file order.
        QCOMPARE(ini.keys(QStringLiteral("a")), QStringList({QStringLiteral("x"), QStringLiteral("z")}));
    }

    void boolValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("-1") << "-1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("true") << "True" << true;
        // Text that is neither a number nor a known word does not count as false: boolValue
        // returns the default it was given, true here.
        QTest::newRow("junk keeps default") << "maybe" << true;
    }
    void boolValues() {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        IniFile ini;
        ini.setValue(QStringLiteral("S"), QStringLiteral("k"), text);
        QCOMPARE(ini.boolValue(QStringLiteral("S"), QStringLiteral("k"), true), expected);
    }
};

QUARNO_TEST(IniFileTest)
#include "IniFileTest.moc"
