/*
 * Tests for Settings: loading from an INI file, saving back to it, the department-to-prefix
 * mapping, and copying work parameters between GCCS rows and a Settings object. A missing file
 * gives a default-constructed Settings, and the shipped config.ini must equal those defaults.
 * Saving must keep sections that Settings does not write. Each slot builds its own TestEnv or
 * DataModuleFixture, so slots share no files or databases.
 */
#include "Settings.h"
#include "Database.h"
#include "IniFile.h"
#include "CatalogueFixture.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

class SettingsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFileGivesDefaults() {
        TestEnv env;
        // Nothing in a fresh TestEnv creates none.ini, so load must fall back to the built-in
        // defaults. The spot checks pin one text, one flag and one number default, so changing the
        // defaults table fails here.
        const Settings s = Settings::load(env.paths().program(QStringLiteral("none.ini")));
        QVERIFY(s == Settings());
        QCOMPARE(s.text(QStringLiteral("DEBB")), QStringLiteral("广电定额2008版"));
        QVERIFY(s.flag(QStringLiteral("ZDBC")));
        QCOMPARE(s.number(QStringLiteral("b4CLXSW")), 2);
        QCOMPARE(s.text(QStringLiteral("dyBBMB")), QStringLiteral("A4横向模板"));
    }

    void shippedFileMatchesDefaults() {
        // Any key changed in the distributed config.ini but not in the compiled-in defaults, or
        // the other way round, breaks this equality.
        QVERIFY(Settings::load(TestEnv::distDir() + QStringLiteral("/config.ini")) == Settings());
    }

    void roundTripKeepsOtherSections() {
        TestEnv env;
        const QString file = env.paths().configFile();
        // Seeds a key in 数据文件 before saving, so the last check can show that save rewrote only its
        // own values and left this section alone.
        QVERIFY(writeIniValue(file, QStringLiteral("数据文件"), QStringLiteral("KdfIterations"),
                              QStringLiteral("7")));
        Settings s;
        s.setText(QStringLiteral("SYBM"), QStringLiteral("审计部"));
        s.setFlag(QStringLiteral("ZDBC"), false);
        s.setNumber(QStringLiteral("b4CLXSW"), 4);
        QVERIFY(s.save(file));
        const Settings back = Settings::load(file);
        QVERIFY(back == s);
        // variantPrefix follows the SYBM department that was saved: 审计部 maps to sj, as in the
        // variantPrefix table below.
        QCOMPARE(back.variantPrefix(), QStringLiteral("sj"));
        // A false flag is written to the file as "0" under 综合设置.
        QCOMPARE(readIniValue(file, QStringLiteral("综合设置"), QStringLiteral("ZDBC")), QStringLiteral("0"));
        QCOMPARE(readIniValue(file, QStringLiteral("数据文件"), QStringLiteral("KdfIterations")),
                 QStringLiteral("7"));
    }

    void variantPrefix_data() {
        QTest::addColumn<QString>("department");
        QTest::addColumn<QString>("prefix");
        // An empty department and a department outside the mapping (the unknown row) both give an
        // empty prefix.
        QTest::newRow("compiler") << ""
                                  << "";
        QTest::newRow("review") << "工程部"
                                << "cs";
        QTest::newRow("audit") << "审计部"
                               << "sj";
        QTest::newRow("unknown") << "财务部"
                                 << "";
    }
    void variantPrefix() {
        QFETCH(QString, department);
        QFETCH(QString, prefix);
        QCOMPARE(Settings::variantPrefixFor(department), prefix);
    }

    void workParametersRoundTrip() {
        DataModuleFixture f;
        const QString copy =
            f.makeWorkingCopy(ProjectRow{QStringLiteral("P")}, {WorkRow{1, QStringLiteral("W"), 1}});
        QVERIFY(!copy.isEmpty());
        auto db = Database::open(copy);
        QVERIFY(db);
        // Work 1 gets two setting keys plus b4JGYG, which is not a setting, and work 2 gets its
        // own b2KCGDL. readWorkParameters reads only work 1's setting keys, hence two found. The
        // stored flags use "0" for false and "-1" for true.
        QVERIFY(db->exec(QStringLiteral("insert into GCCS(GCID,csName,csValue) values(1,'b2KCGDL','0'),"
                                        "(1,'b4CLXSW','3'),(2,'b2KCGDL','-1'),(1,'b4JGYG','-1')")));
        Settings s;
        const QStringList found = readWorkParameters(*db, 1, s);
        QCOMPARE(found.size(), 2);
        QVERIFY(!s.flag(QStringLiteral("b2KCGDL")));
        QCOMPARE(s.number(QStringLiteral("b4CLXSW")), 3);

        s.setFlag(QStringLiteral("b4YJQC"), true);
        // Writes every setting for work 1. The query below joins values with group_concat, so a
        // key left with two rows would read back as "x,y"; each single value shows that one row
        // per key remains.
        QVERIFY(writeWorkParameters(*f.dm, *db, 1, s));
        auto value = [&](int work, const QString& key) {
            return db
                ->scalar(QStringLiteral("select group_concat(csValue) from GCCS where GCID=?1 and csName=?2"),
                         {work, key})
                .toString();
        };
        QCOMPARE(value(1, QStringLiteral("b4YJQC")), QStringLiteral("-1"));
        QCOMPARE(value(1, QStringLiteral("b2KCGDL")), QStringLiteral("0"));
        QCOMPARE(value(1, QStringLiteral("b4CLXSW")), QStringLiteral("3"));
        QCOMPARE(value(1, QStringLiteral("b4JGYG")), QStringLiteral("-1"));  // not a setting: untouched
        QCOMPARE(value(2, QStringLiteral("b2KCGDL")), QStringLiteral("-1")); // another work
        // Pins the number of keys that count as work parameters.
        QCOMPARE(workParameterKeys().size(), 11);
        // Releases the database before its working-copy file is removed, so the file is not
        // removed while still open.
        db.reset();
        QFile::remove(copy);
    }
};

QUARNO_TEST(SettingsTest)
#include "SettingsTest.moc"
