/*
 * Reads and writes the JBXX rows of one project database, where the row with XM set is the project
 * and the others are its single works ordered by PX. A new project gets its project row and a
 * first work. The work copies the single work catalogued last in glXMGL when a management
 * connection has one; otherwise addWork makes it with constant defaults. Works are read and saved
 * column by column. updateProjectRow rolls the project's own fields, the works' summed GCZJ and
 * the first work's particulars into the project row. deleteWork removes a work in one transaction,
 * and refreshProjectTotals recomputes the totals afterwards.
 */
#include "ProjectRows.h"

#include "Database.h"
#include "TextUtils.h"

namespace quarno::ProjectRows {

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString now() {
    return QDateTime::currentDateTime().toString(kDateFormat);
}

// Accepts the stored format, then ISO 8601, then a bare yyyy-MM-dd date taken at midnight. Text
// matching none gives an invalid QDateTime, which saveWork later replaces with the current time.
QDateTime readDate(const QVariant& v) {
    const QString text = v.toString();
    QDateTime d = QDateTime::fromString(text, kDateFormat);
    if (!d.isValid())
        d = QDateTime::fromString(text, Qt::ISODate);
    if (!d.isValid())
        d = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return d;
}

// The tables that hold rows per single work (besides JBXX itself).
const char* const kWorkTables[] = {"GCCS", "GCBL", "B3J", "B3Y_B", "B4", "B4_TZ", "B4_DY", "B2", "B5", "B1"};

} // namespace

int addWork(Database& project, const QString& name, const QString& user, const QString& version,
            const QString& defaultEquipmentLibrary, QString* error) {
    // The new work goes after every existing one: with works at PX 1 and 3 it gets 4, and with
    // none coalesce makes it 1.
    const int px =
        project.scalar(QStringLiteral("select coalesce(max(PX),0)+1 from JBXX where not XM"), {}, 1).toInt();
    // Both version columns take `version`, since ?7 is bound twice. ZYLB takes the first entry of
    // SetZYLB() and ZYDH the constant 'GL'. A failed insert returns 0.
    if (!project.exec(QStringLiteral("insert into JBXX(XM,XMMC,GCXZ,ZYLB,ZYDH,BZR,BZRQ,SBCLK,PX,WJBB1,WJBB2) "
                                     "values(0,?1,'新建工程',?2,'GL',?3,?4,?5,?6,?7,?7)"),
                      {name, SetZYLB().value(0), user, now(), defaultEquipmentLibrary, px, version}, error))
        return 0;
    return int(project.lastInsertId());
}

int writeNewProjectRows(Database& project, Database* management, const QString& caption, const QString& user,
                        const QString& version, const QString& defaultEquipmentLibrary, QString* error) {
    // The project row comes first with XM 1 and PX 0, so firstWork and readWork, which filter on
    // not XM, never see it.
    if (!project.exec(
            QStringLiteral("insert into JBXX(XMMC,XMJD,XM,PX,WJBB1,WJBB2) values(?1,'预算',1,0,?2,?2)"),
            {caption, version}, error))
        return 0;

    // A new project inherits the particulars of the single work catalogued last.
    if (management) {
        // The last catalogued single work is the glXMGL row with the highest ID among rows whose
        // ZLID differs from FLID.
        const QueryResult last = management->query(QStringLiteral(
            "select XMJD,GCXZ,ZYLB,ZYDH,JSDW,SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZZH,SBCLK from glXMGL "
            "where ID = (select max(ID) from glXMGL where ZLID<>FLID)"));
        if (last.ok && !last.rows.empty()) {
            // The caption is prepended as ?1, so the 14 selected columns become ?2 to ?15. User,
            // time and version follow as ?16 to ?18, so this order must match the insert's value
            // list; XMBH starts empty and PX is 1.
            QVariantList values = last.rows[0];
            values.prepend(caption);
            values << user << now() << version;
            if (!project.exec(
                    QStringLiteral("insert into JBXX(XM,XMMC,XMBH,XMJD,GCXZ,ZYLB,ZYDH,JSDW,SGDW,BZDW,SJDW,"
                                   "SJFZ,SJZH,SHR,SHZH,BZZH,SBCLK,BZR,BZRQ,PX,WJBB1,WJBB2) values(0,?1,'',"
                                   "?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,1,?18,?18)"),
                    values, error))
                return 0;
            return int(project.lastInsertId());
        }
    }
    // Reached without a management connection, or when its query fails or finds no catalogued
    // work.
    return addWork(project, caption, user, version, defaultEquipmentLibrary, error);
}

WorkInfo readWork(Database& project, int id) {
    WorkInfo w;
    const QueryResult r = project.query(
        QStringLiteral(
            "select ID,XMMC,XMBH,XMJD,GCXZ,ZYLB,ZYDH,JSDW,SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,SBCLK,"
            "BZRQ,PX,GCZJ,WJBB1,WJBB2 from JBXX where ID=?1 and not XM"),
        {id});
    // An unknown ID, or the project row's own ID, gives a WorkInfo with id 0, which callers take
    // as not found.
    if (!r.ok || r.rows.empty())
        return w;
    const QVariantList& v = r.rows[0];
    int i = 0;
    w.id = v[i++].toInt();
    // The pointers follow the select list from XMMC to SBCLK, so a new column must take the same
    // place in both.
    QString* texts[] = {&w.XMMC, &w.XMBH, &w.XMJD, &w.GCXZ, &w.ZYLB, &w.ZYDH, &w.JSDW, &w.SGDW, &w.BZDW,
                        &w.SJDW, &w.SJFZ, &w.SJZH, &w.SHR,  &w.SHZH, &w.BZR,  &w.BZZH, &w.SBCLK};
    for (QString* t : texts)
        *t = v[i++].toString();
    w.BZRQ = readDate(v[i++]);
    w.PX = v[i++].toInt();
    w.GCZJ = v[i++].toDouble();
    w.WJBB1 = v[i++].toString();
    w.WJBB2 = v[i++].toString();
    return w;
}

ProjectInfo readProject(Database& project) {
    ProjectInfo p;
    const QueryResult r = project.query(QStringLiteral("select XMMC,XMBH,XMJD from JBXX where XM limit 1"));
    if (r.ok && !r.rows.empty()) {
        p.name = r.rows[0][0].toString();
        p.number = r.rows[0][1].toString();
        p.stage = r.rows[0][2].toString();
    }
    return p;
}

int firstWork(Database& project) {
    return project.scalar(QStringLiteral("select ID from JBXX where not XM order by PX limit 1"), {}, 0)
        .toInt();
}

bool saveWork(Database& project, const WorkInfo& w, const QString& version, QString* error) {
    // XMJD, PX, GCZJ and WJBB1 are left as they are. An invalid BZRQ is stored as the current
    // time, and `not XM` keeps the project row out of reach even when its ID is passed.
    return project.exec(
        QStringLiteral(
            "update JBXX set XMMC=?1,XMBH=?2,GCXZ=?3,ZYLB=?4,ZYDH=?5,JSDW=?6,SGDW=?7,BZDW=?8,SJDW=?9,"
            "SJFZ=?10,SJZH=?11,SHR=?12,SHZH=?13,BZR=?14,BZZH=?15,SBCLK=?16,BZRQ=?17,WJBB2=?18 "
            "where ID=?19 and not XM"),
        {w.XMMC.trimmed(), w.XMBH.trimmed(), w.GCXZ.trimmed(), w.ZYLB.trimmed(), w.ZYDH.trimmed(),
         w.JSDW.trimmed(), w.SGDW.trimmed(), w.BZDW.trimmed(), w.SJDW.trimmed(), w.SJFZ.trimmed(),
         w.SJZH.trimmed(), w.SHR.trimmed(), w.SHZH.trimmed(), w.BZR.trimmed(), w.BZZH.trimmed(),
         w.SBCLK.trimmed(), w.BZRQ.isValid() ? w.BZRQ.toString(kDateFormat) : now(), version, w.id},
        error);
}

bool updateProjectRow(Database& project, const ProjectInfo& info, QString* error) {
    // The first work is looked up before the project row changes. With no works, only the name,
    // number, stage and a zero GCZJ are written.
    const int first = firstWork(project);
    if (!project.exec(QStringLiteral("update JBXX set XMMC=?1,XMBH=?2,XMJD=?3,"
                                     "GCZJ=(select coalesce(sum(GCZJ),0) from JBXX where not XM) where XM"),
                      {info.name.trimmed(), info.number.trimmed(), info.stage.trimmed()}, error))
        return false;
    if (first == 0)
        return true;
    // Copies fourteen particulars of the first work in PX order into the project row with one
    // row-value update.
    return project.exec(
        QStringLiteral(
            "update JBXX set (GCXZ,JSDW,SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,BZRQ,SBCLK,WJBB2) = "
            "(select GCXZ,JSDW,SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,BZRQ,SBCLK,WJBB2 from JBXX "
            "where ID=?1) where XM"),
        {first}, error);
}

bool deleteWork(Database& project, int id, QString* error) {
    // Every delete runs under one AllOrNothing scope, and each failing step returns before commit.
    // Per-work tables the file lacks are skipped rather than treated as failures.
    AllOrNothing tx(project);
    for (const char* table : kWorkTables)
        if (project.hasTable(QLatin1String(table)) &&
            !project.exec(QStringLiteral("delete from %1 where GCID=?1").arg(QLatin1String(table)), {id},
                          error))
            return false;
    if (!project.exec(QStringLiteral("delete from JBXX where ID=?1 and not XM"), {id}, error))
        return false;
    if (tx.commit())
        return true;
    if (error)
        *error = tx.error();
    return false;
}

bool refreshProjectTotals(Database& project, QString* error) {
    AllOrNothing tx(project);
    if (!project.exec(
            QStringLiteral("update JBXX set GCZJ=(select coalesce(sum(GCZJ),0) from JBXX where not XM) "
                           "where XM"),
            {}, error))
        return false;
    // A file without Table 1 commits only the GCZJ update.
    if (!project.hasTable(QStringLiteral("B1")))
        return tx.commit();
    static const QStringList amounts = {
        QStringLiteral("JZGCF"), QStringLiteral("AZSB"), QStringLiteral("BAZSB"), QStringLiteral("GCFY"),
        QStringLiteral("QTFY"),  QStringLiteral("YBF"),  QStringLiteral("JSQLX"), QStringLiteral("ZBKBF"),
        QStringLiteral("HJ"),    QStringLiteral("WBHJ")};
    QStringList sums;
    for (const QString& c : amounts)
        sums << QStringLiteral("coalesce(sum(e.%1),0)").arg(c);
    // Sets the ten amount columns of each total row (GCID 0, LX 17) to the sums over the LX 11
    // rows with a nonzero GCID under the same DepID. For example, works with HJ 100 and 250 under
    // one DepID leave HJ 350, and with no such rows coalesce gives 0. The commit runs only when
    // the update succeeded.
    return project.exec(QStringLiteral("update B1 set (%1) = (select %2 from B1 e where e.DepID=B1.DepID and "
                                       "e.LX=11 and e.GCID<>0) where GCID=0 and LX=17")
                            .arg(amounts.join(QLatin1Char(',')), sums.join(QLatin1Char(','))),
                        {}, error) &&
           tx.commit();
}

} // namespace quarno::ProjectRows
