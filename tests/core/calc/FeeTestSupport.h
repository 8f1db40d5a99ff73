/*
 * Wraps the SQL the Table 1, 2, 4 and 5 calculation tests need in inline helpers over a
 * ProjectFixture's project database. They write and read GCBL variables, set work parameters, seed
 * B4 and B4_TZ lines, and read computed amounts and formulas from B4_DY, B2, B5 and B1. Every
 * helper filters on the work id (GCID); the Table 1 tests pass GCID 0 to reach project-level rows.
 * The readers that return doubles pass -1.0 as scalar's default, so a missing row shows as -1
 * rather than passing for a zero amount. Column names and prefixes given as text are spliced into
 * the SQL with arg(), not bound.
 */
#pragma once

// Small helpers of the Table 4, 2, 5 and 1 tests: variables, parameters, Table 4 lines and
// reading amounts back.

#include "Database.h"
#include "ProjectFixture.h"
#include "WorkParameters.h"

#include <QString>

namespace quarno::test {

// Deletes before inserting so each (work, type, name) keeps one row; calling it again replaces the
// value instead of adding a second row that a later read might pick up first.
inline void setVariable(ProjectFixture& f, qint64 gcid, int type, const QString& name, double value) {
    f.project->exec(QStringLiteral("DELETE FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3"),
                    {gcid, type, name});
    f.project->exec(QStringLiteral("INSERT INTO GCBL(GCID,blName,blValue,blType) VALUES(?1,?2,?3,?4)"),
                    {gcid, name, value, type});
}

// A missing variable reads as -1.0, the default passed to scalar, so a test can tell an absent
// variable from a zero one.
inline double variable(ProjectFixture& f, qint64 gcid, int type, const QString& name) {
    return f.project
        ->scalar(QStringLiteral("SELECT blValue FROM GCBL WHERE GCID=?1 AND blType=?2 AND blName=?3"),
                 {gcid, type, name}, -1.0)
        .toDouble();
}

inline void setParameter(ProjectFixture& f, qint64 gcid, const QString& name, const QString& value) {
    SetWorkParameter(*f.dm, *f.project, gcid, name, value);
}

// A Table 4 line of list `xmlx` (base + 3); amounts follow from quantity and price.
inline void addTable4Line(ProjectFixture& f, qint64 gcid, int xmlx, const QString& mc, const QString& dw,
                          double sl, double jg, int lb = 0, int ly = 0, double wbjg = 0) {
    // The next position in this work's list is one past the highest PX, or 1 on an empty list
    // through coalesce.
    const int px =
        f.project
            ->scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM B4 WHERE GCID=?1 AND XMLX=?2"),
                     {gcid, xmlx})
            .toInt();
    // ?2, the position, also builds ZLID and FLID, e.g. 'T3' for position 3. Quantity, price and
    // foreign price go into the plain, cs and sj columns alike, so every variant sees the same
    // line.
    f.project->exec(
        QStringLiteral(
            "INSERT INTO B4(GCID,ZLID,FLID,MC,DW,SL,csSL,sjSL,JG,csJG,sjJG,WBJG,csWBJG,sjWBJG,"
            "LB,LY,XMLX,PX) VALUES(?1,'T'||?2,'T'||?2,?3,?4,?5,?5,?5,?6,?6,?6,?7,?7,?7,?8,?9,?10,?2)"),
        {gcid, px, mc, dw, sl, jg, wbjg, lb, ly, xmlx});
}

inline void copyFeeLines(ProjectFixture& f, qint64 gcid) {
    // Copies every scTM fee line into this work's B4_TZ in template order (PX, then ID), writing
    // XS into both XS and bzXS.
    f.project->exec(
        QStringLiteral("INSERT INTO B4_TZ(GCID,XM,XS,bzXS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX) "
                       "SELECT ?1,XM,XS,XS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX FROM scTM ORDER BY PX, ID"),
        {gcid});
}

// <v>JE of the result row with this name pattern (LIKE) in list xmlx.
inline double resultAmount(ProjectFixture& f, qint64 gcid, int xmlx, const QString& mcLike, int lybz = 0,
                           const QString& column = QStringLiteral("JE")) {
    // Only the first match by ID is read (LIMIT 1). lybz selects the LYBZ flag, column may name a
    // column other than JE, and no match gives -1.0.
    return f.project
        ->scalar(QStringLiteral(
                     "SELECT %1 FROM B4_DY WHERE GCID=?1 AND XMLX=?2 AND MC LIKE ?3 AND LYBZ=?4 ORDER BY ID "
                     "LIMIT 1")
                     .arg(column),
                 {gcid, xmlx, mcLike, lybz}, -1.0)
        .toDouble();
}

// Takes names from every list between fromXmlx and toXmlx, skipping lists whose code ends in 3,
// ordered by list, position and id.
inline QStringList resultNames(ProjectFixture& f, qint64 gcid, int fromXmlx, int toXmlx, int lybz = 0) {
    QStringList out;
    for (const auto& row :
         f.project
             ->query(QStringLiteral("SELECT MC FROM B4_DY WHERE GCID=?1 AND LYBZ=?4 AND XMLX BETWEEN "
                                    "?2 AND ?3 AND XMLX%10<>3 ORDER BY XMLX, PX, ID"),
                     {gcid, fromXmlx, toXmlx, lybz})
             .rows)
        out << row[0].toString();
    return out;
}

// p prefixes the column, so an empty p reads FY and "cs" reads csFY; a missing item gives -1.0.
inline double b2Amount(ProjectFixture& f, qint64 gcid, const QString& xm, const QString& p = QString()) {
    return f.project
        ->scalar(QStringLiteral("SELECT %1FY FROM B2 WHERE GCID=?1 AND XM=?2").arg(p), {gcid, xm}, -1.0)
        .toDouble();
}

// Same prefix rule as b2Amount, on the YJ formula column, with no default value.
inline QString b2Formula(ProjectFixture& f, qint64 gcid, const QString& xm, const QString& p = QString()) {
    return f.project->scalar(QStringLiteral("SELECT %1YJ FROM B2 WHERE GCID=?1 AND XM=?2").arg(p), {gcid, xm})
        .toString();
}

// Table 5 counterpart of b2Amount: same prefix rule and -1.0 default.
inline double b5Amount(ProjectFixture& f, qint64 gcid, const QString& xm, const QString& p = QString()) {
    return f.project
        ->scalar(QStringLiteral("SELECT %1FY FROM B5 WHERE GCID=?1 AND XM=?2").arg(p), {gcid, xm}, -1.0)
        .toDouble();
}

// Reads one B1 line by position and DepID. GCID 0 reaches the project summary rows, and dep picks
// the variant's rows (0 and 2 in the Table 1 tests).
inline double b1Column(ProjectFixture& f, qint64 gcid, int px, const QString& column, int dep = 0) {
    return f.project
        ->scalar(QStringLiteral("SELECT %1 FROM B1 WHERE GCID=?1 AND PX=?2 AND DepID=?3").arg(column),
                 {gcid, px, dep}, -1.0)
        .toDouble();
}

} // namespace quarno::test
