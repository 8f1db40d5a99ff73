/*
 * Keeps the list of works in a project database and the choices and parameters of the
 * basic-information page. Works are the JBXX rows with XM false, shown in PX order; the project
 * itself is the row with XM true. Adding copies the current work's fields and its GCCS parameters
 * into a new row placed last, removing closes the gap it leaves in PX, and swapping exchanges two
 * PX values. Every function that writes does so inside one AllOrNothing transaction. BasicInfo
 * supplies fixed choice lists, defaults derived from the professional category, and the page's six
 * work parameters.
 */
#include "WorkList.h"

#include "ProjectRows.h"
#include "TDM.h"
#include "TextUtils.h"
#include "WorkParameters.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace quarno {

namespace WorkList {

// The name is taken from the lowest-ID row flagged XM, so extra project rows are ignored.
QString projectName(Database& db) {
    return db.scalar(QStringLiteral("SELECT XMMC FROM JBXX WHERE XM ORDER BY ID LIMIT 1")).toString();
}

// Works with equal PX keep their ID order.
QList<WorkEntry> works(Database& db) {
    QList<WorkEntry> out;
    const QueryResult r =
        db.query(QStringLiteral("SELECT ID, XMMC, PX FROM JBXX WHERE NOT XM ORDER BY PX, ID"));
    for (const auto& row : r.rows)
        out.append({row[0].toInt(), row[1].toString(), row[2].toInt()});
    return out;
}

int addWorkLike(TDM& dm, Database& db, int currentWork, const QString& version) {
    // The default name numbers the new work one past the current count, padded to two digits: with
    // four works it becomes "新建工程05".
    const int count = db.scalar(QStringLiteral("SELECT count(*) FROM JBXX WHERE NOT XM"), {}, 0).toInt() + 1;
    const QString name =
        QStringLiteral("新建工程") + QStringLiteral("%1").arg(count, 2, 10, QLatin1Char('0'));
    AllOrNothing tx(db);
    // The new row copies the current work's columns and sets XM to 0, an empty number, the
    // creation time and the version. Its PX is one past the highest PX of all JBXX rows, the
    // project row included.
    if (!dm.ExecSQL(db,
                    QStringLiteral(
                        "INSERT INTO JBXX(XM,XMMC,XMBH,BZRQ,PX,WJBB1,XMJD,ZYLB,ZYDH,JSDW,SGDW,BZDW,SJDW,"
                        "SJFZ,SJZH,SHR,SHZH,BZR,BZZH,SBCLK) "
                        "SELECT 0,?2,'',?3,(SELECT coalesce(max(PX),0)+1 FROM JBXX),?4,XMJD,ZYLB,ZYDH,JSDW,"
                        "SGDW,BZDW,SJDW,SJFZ,SJZH,SHR,SHZH,BZR,BZZH,SBCLK FROM JBXX WHERE ID=?1"),
                    {currentWork, name,
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), version}))
        return 0;
    // When `currentWork` names no row, the SELECT inserts nothing; 0 is returned and the
    // transaction is left uncommitted.
    if (db.changes() == 0)
        return 0;
    const int id = int(db.lastInsertId());
    // The parameters are copied in their stored order, and the result of this insert is not
    // checked.
    dm.ExecSQL(db,
               QStringLiteral("INSERT INTO GCCS(GCID,csName,csValue) SELECT ?2,csName,csValue FROM GCCS "
                              "WHERE GCID=?1 ORDER BY rowid"),
               {currentWork, id});
    // The new ID is returned only when the commit succeeds.
    return tx.commit() ? id : 0;
}

bool removeWork(TDM& dm, Database& db, int id) {
    // Only a work row, never the project row, is found here; its PX is kept so the gap can be
    // closed afterwards.
    const QVariant px = db.scalar(QStringLiteral("SELECT PX FROM JBXX WHERE ID=?1 AND NOT XM"), {id});
    if (!px.isValid())
        return false;
    QString error;
    AllOrNothing tx(db);
    // On failure the error is shown through the prompt when one is set, and nothing is committed.
    if (!ProjectRows::deleteWork(db, id, &error)) {
        if (dm.prompt())
            dm.prompt()->info(error, kCaptionHint);
        return false;
    }
    // Later works move up one place: removing PX 2 from 2, 3, 4 leaves 2, 3.
    dm.ExecSQL(db, QStringLiteral("UPDATE JBXX SET PX=PX-1 WHERE PX>?1"), {px});
    return tx.commit();
}

bool swapPlaces(TDM& dm, Database& db, int first, int second) {
    // Both rows must exist before their PX values are exchanged.
    const QVariant a = db.scalar(QStringLiteral("SELECT PX FROM JBXX WHERE ID=?1"), {first});
    const QVariant b = db.scalar(QStringLiteral("SELECT PX FROM JBXX WHERE ID=?1"), {second});
    if (!a.isValid() || !b.isValid())
        return false;
    AllOrNothing tx(db);
    dm.ExecSQL(db, QStringLiteral("UPDATE JBXX SET PX=?2 WHERE ID=?1"), {first, b});
    dm.ExecSQL(db, QStringLiteral("UPDATE JBXX SET PX=?2 WHERE ID=?1"), {second, a});
    return tx.commit();
}

} // namespace WorkList

namespace BasicInfo {

QStringList stages() {
    return {QStringLiteral("概算"), QStringLiteral("预算"), QStringLiteral("决算"),
            QStringLiteral("结算"), QStringLiteral("初审"), QStringLiteral("审计")};
}

QStringList natures() {
    return {QStringLiteral("新建工程"), QStringLiteral("扩建工程"), QStringLiteral("改建工程")};
}

QStringList areas() {
    return constructionAreas();
}

// Each entry pairs a display label, padded with spaces, with the code that gets stored.
QList<QPair<QString, QString>> professionCodes() {
    const char* const table[][2] = {
        {"光缆线路    GL", "GL"},   {"电缆线路    DL", "DL"},   {"通信管道    GD", "GD"},
        {"通信电源    DY", "DY"},   {"移动通信    YD", "YD"},   {"无线接入    WJ", "WJ"},
        {"数据通信    SC", "SC"},   {"网管系统    WG", "WG"},   {"卫星通信    WD", "WD"},
        {"计费系统    JF", "JF"},   {"微波通信    WB", "WB"},   {"电源监控    DJK", "DJK"},
        {"海底光缆    HGL", "HGL"}, {"交换        JH", "JH"},   {"铁塔        TT", "TT"},
        {"同步网      TBW", "TBW"}, {"信令网      XLW", "XLW"}, {"光传输设备  GS", "GS"}};
    QList<QPair<QString, QString>> out;
    for (const auto& row : table)
        out.append({QString::fromUtf8(row[0]), QString::fromUtf8(row[1])});
    return out;
}

QList<QPair<QString, double>> reserveRates() {
    return {{QStringLiteral("设备安装工程  3% "), 3.0},
            {QStringLiteral("通信线路工程  4% "), 4.0},
            {QStringLiteral("通信管道工程  5% "), 5.0}};
}

// A stored value is shown only when it is one of the list's choices; otherwise the fallback is
// shown.
QString shownChoice(const QStringList& list, const QString& value, const QString& fallback) {
    return list.contains(value) ? value : fallback;
}

// These are the same three rates that reserveRates offers: a result of 0 gives 3, 2 gives 5, and
// any other result gives 4.
double reserveRateFor(const QString& category) {
    switch (GetSB_XL_GD(category)) {
    case 0:
        return 3.0;
    case 2:
        return 5.0;
    default:
        return 4.0;
    }
}

QString professionCodeFor(const QString& category) {
    // "线路" is tested first, so a category containing both words yields GL; a category with neither
    // yields an empty code.
    if (category.contains(QStringLiteral("线路")))
        return QStringLiteral("GL");
    if (category.contains(QStringLiteral("设备")))
        return QStringLiteral("YD");
    return QString();
}

QStringList materialLibraries(const QString& programFolder) {
    QStringList out;
    // The folder name is appended directly, so `programFolder` must end with a separator.
    const QDir dir(programFolder + QStringLiteral("设备材料库/"));
    for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("*.txsc")}, QDir::Files, QDir::Name))
        out << f.completeBaseName();
    return out;
}

QStringList catalogueValues(Database* management, const QString& column) {
    QStringList out;
    if (!management)
        return out;
    const QueryResult r =
        management->query(QStringLiteral("SELECT DISTINCT %1 FROM glXMGL WHERE coalesce(%1,'')<>''")
                              .arg(quoteIdentifier(column)));
    for (const auto& row : r.rows)
        out << row[0].toString();
    return out;
}

WorkPageParameters WorkPageParameters::load(Database& db, qint64 gcid, bool newProject) {
    WorkPageParameters p;
    // A missing parameter takes the fallback, while stored text that is not a number reads as 0.
    auto number = [&](const char* name, double fallback) {
        bool found = false;
        const QString text = workParameterText(db, gcid, QString::fromLatin1(name), &found);
        return found ? text.toDouble() : fallback;
    };
    p.area = int(number("xxSGDQ", 0));
    p.distance = number("xxSGJL", 0);
    p.reserve = number("xxJQYBF", 0) != 0;
    // The reserve rate defaults to 3 only for a new project and to 0 otherwise.
    p.reserveRate = number("xxYBFFL", newProject ? 3.0 : 0.0);
    p.interest = number("xxJQJSLS", 0) != 0;
    p.interestRate = number("xxJSLSFL", 0);
    return p;
}

void WorkPageParameters::save(TDM& dm, Database& db, qint64 gcid) const {
    // All six parameters are written in one transaction, with the flags stored as boolText.
    AllOrNothing tx(db);
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxSGDQ"), QString::number(area));
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxSGJL"), QString::number(distance, 'g', 15));
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxJQYBF"), boolText(reserve));
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxYBFFL"), QString::number(reserveRate, 'g', 15));
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxJQJSLS"), boolText(interest));
    SetWorkParameter(dm, db, gcid, QStringLiteral("xxJSLSFL"), QString::number(interestRate, 'g', 15));
    tx.commit();
}

} // namespace BasicInfo

} // namespace quarno
