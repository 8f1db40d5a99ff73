#include "WorkList.h"
#include "ProjectFixture.h"
#include "TestRegistry.h"
#include "WorkParameters.h"

#include <QTest>

using namespace quarno;

class WorkListTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A new work takes the particulars and parameters of the current one and the next place.
    void addTakesTheCurrentWork() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        db.exec("UPDATE JBXX SET JSDW='某建设单位', SBCLK='库A', XMBH='X-1' WHERE ID=?1", {f.gcid});
        SetWorkParameter(*f.dm, db, f.gcid, "xxSGDQ", "3");
        const int id = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "9.9.9.9");
        QVERIFY(id > 0);
        const QueryResult r = db.query("SELECT * FROM JBXX WHERE ID=?1", {id});
        QCOMPARE(r.value(0, "XMMC").toString(), QStringLiteral("新建工程02"));
        QCOMPARE(r.value(0, "JSDW").toString(), QStringLiteral("某建设单位"));
        QCOMPARE(r.value(0, "SBCLK").toString(), QStringLiteral("库A"));
        QCOMPARE(r.value(0, "XMBH").toString(), QString());
        QCOMPARE(r.value(0, "WJBB1").toString(), QStringLiteral("9.9.9.9"));
        QCOMPARE(r.value(0, "PX").toInt(), 2);
        QCOMPARE(workParameterInt(db, id, "xxSGDQ"), 3);
        QCOMPARE(db.scalar("SELECT count(*) FROM GCCS WHERE GCID=?1", {id}).toInt(),
                 db.scalar("SELECT count(*) FROM GCCS WHERE GCID=?1", {f.gcid}).toInt());
        const QList<WorkEntry> works = WorkList::works(db);
        QCOMPARE(works.size(), 2);
        QCOMPARE(works[1].id, id);
        QCOMPARE(WorkList::projectName(db), QStringLiteral("测试项目"));
    }

    void removeDeletesEveryTableAndClosesTheGap() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        const int second = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        const int third = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        const QStringList tables{"GCBL", "B3J", "B3Y_B", "B4", "B4_TZ", "B4_DY", "B2", "B5", "B1"};
        for (const QString& t : tables)
            QVERIFY2(db.exec(QStringLiteral("INSERT INTO %1(GCID) VALUES(?1)").arg(t), {second}),
                     qPrintable(t));
        QVERIFY(WorkList::removeWork(*f.dm, db, second));
        for (const QString& t : tables + QStringList{"GCCS"})
            QCOMPARE(
                db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE GCID=?1").arg(t), {second}).toInt(),
                0);
        QCOMPARE(db.scalar("SELECT count(*) FROM JBXX WHERE ID=?1", {second}).toInt(), 0);
        QCOMPARE(db.scalar("SELECT PX FROM JBXX WHERE ID=?1", {third}).toInt(), 2);
        QVERIFY(!WorkList::removeWork(*f.dm, db, second));
    }

    void swapExchangesPlaces() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        const int second = WorkList::addWorkLike(*f.dm, db, int(f.gcid), "1");
        QVERIFY(WorkList::swapPlaces(*f.dm, db, int(f.gcid), second));
        QCOMPARE(WorkList::works(db).first().id, second);
    }

    void presets_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("code");
        QTest::newRow("equipment") << "设备安装工程" << 3.0 << "YD";
        QTest::newRow("line") << "线路管道工程" << 4.0 << "GL";
        QTest::newRow("pipe") << "通信管道工程" << 5.0 << "";
    }
    void presets() {
        QFETCH(QString, category);
        QFETCH(double, rate);
        QFETCH(QString, code);
        QCOMPARE(BasicInfo::reserveRateFor(category), rate);
        QCOMPARE(BasicInfo::professionCodeFor(category), code);
    }

    // A missing reserve rate reads 3.00 only in a project just created; saving writes all six.
    void pageParameters() {
        test::ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        Database& db = *f.project;
        QCOMPARE(BasicInfo::WorkPageParameters::load(db, f.gcid, false).reserveRate, 0.0);
        QCOMPARE(BasicInfo::WorkPageParameters::load(db, f.gcid, true).reserveRate, 3.0);
        BasicInfo::WorkPageParameters p;
        p.area = 2;
        p.distance = 12.5;
        p.reserve = true;
        p.reserveRate = 4;
        p.save(*f.dm, db, f.gcid);
        const auto back = BasicInfo::WorkPageParameters::load(db, f.gcid, true);
        QCOMPARE(back.area, 2);
        QCOMPARE(back.distance, 12.5);
        QVERIFY(back.reserve);
        QVERIFY(!back.interest);
        QCOMPARE(back.reserveRate, 4.0);
        QCOMPARE(BasicInfo::shownChoice(BasicInfo::stages(), "其他", "预算"), QStringLiteral("预算"));
        QCOMPARE(BasicInfo::professionCodes().size(), 18);
    }
};

QUARNO_TEST(WorkListTest)
#include "WorkListTest.moc"
