/*
 * Defines the Table 4 list codes and the amount rule of a line, and appends a typed line to B4.
 * appendTable4Line checks the list code, rounds the price the engineer gave to the work's price
 * decimals, lets applyAmountRule derive the other price and the amounts, then takes the next PX of
 * that list and inserts the line with the same figures in the plain, cs and sj columns.
 */
#include "Table4Entry.h"

#include "Database.h"
#include "Formula.h"
#include "WorkParameters.h"

namespace quarno {

const QList<int>& table4Blocks() {
    static const QList<int> blocks = {0, 10, 20, 30, 40, 50, 60};
    return blocks;
}

bool isTable4Block(int block) {
    return table4Blocks().contains(block);
}

bool isImportedTable4Block(int block) {
    // True only for 30, 40 and 50; 35 fails the modulo test and 60 the range.
    return block >= 30 && block <= 50 && block % 10 == 0;
}

namespace table4 {

int priceDigits(Database& db, qint64 gcid) {
    // qBound clamps the stored setting, so 0 or 1 reads as 2 and 7 reads as 5.
    return qBound(2, workParameterInt(db, gcid, QStringLiteral("b4CLXSW")), 5);
}

LineFigures applyAmountRule(LineFigures line, Edited edited, bool imported, int digits, double rate) {
    // The rate is yuan per 100 units of the currency: a foreign price of 10 at rate 650 gives 10 ×
    // 650 / 100 = 65 yuan. Edited::Quantity converts no price.
    if (imported && rate > 0) {
        if (edited == Edited::ForeignPrice)
            line.jg = tvoRound(line.wbjg * rate / 100.0, digits);
        else if (edited == Edited::Price)
            line.wbjg = tvoRound(line.jg * 100.0 / rate, digits);
    }
    // Amounts always round to 2 decimals whatever `digits` is; a quantity of 3 at 65 gives 195.
    line.je = tvoRound(line.sl * line.jg, 2);
    if (imported)
        line.wbje = tvoRound(line.sl * line.wbjg, 2);
    return line;
}

} // namespace table4

qint64 appendTable4Line(Database& db, qint64 gcid, const Table4Line& line, QString* error) {
    if (!isTable4Block(line.block)) {
        if (error)
            *error = QStringLiteral("no Table 4 list has the code %1").arg(line.block);
        return 0;
    }
    // Entered lines sit at offset 3 of their list. The figures follow the page's amount rule: an
    // imported line given in foreign currency is priced in yuan at the work's rate, one given in
    // yuan gets its foreign price, so a described line reads as if typed.
    const int xmlx = line.block + 3;
    const bool imported = isImportedTable4Block(line.block);
    table4::LineFigures f;
    f.sl = line.quantity;
    f.jg = line.price;
    f.wbjg = line.foreignPrice;
    const int digits = table4::priceDigits(db, gcid);
    if (imported) {
        const double rate = workParameterNumber(db, gcid, QStringLiteral("b4WBHL"));
        // A nonzero foreign price wins even when a yuan price is also given, so that yuan price is
        // recomputed from it. When both are 0 the line is also treated as foreign.
        const bool foreign = line.foreignPrice != 0 || line.price == 0;
        if (foreign)
            f.wbjg = tvoRound(f.wbjg, digits);
        else
            f.jg = tvoRound(f.jg, digits);
        f = table4::applyAmountRule(f, foreign ? table4::Edited::ForeignPrice : table4::Edited::Price, true,
                                    digits, rate);
    } else {
        f.jg = tvoRound(f.jg, digits);
        f = table4::applyAmountRule(f, table4::Edited::Quantity, false, digits, 0);
    }
    // The next PX after the largest one in this work's list, so an empty list starts at 1.
    const int px = db.scalar(QStringLiteral("select coalesce(max(PX),0)+1 from B4 where GCID=?1 and XMLX=?2"),
                             {gcid, xmlx})
                       .toInt();
    // The key zero-pads PX to six digits: PX 12 gives "T000012". The insert uses it as both ZLID
    // and FLID.
    const QString key = QStringLiteral("T%1").arg(px, 6, 10, QLatin1Char('0'));
    if (!db.exec(QStringLiteral(
                     "insert into B4(GCID,ZLID,FLID,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,WBJG,csWBJG,"
                     "sjWBJG,JE,csJE,sjJE,WBJE,csWBJE,sjWBJE,LB,LY,XMLX,PX) values(?1,?2,?2,?3,?4,?5,?6,"
                     "?6,?6,?7,?7,?7,?8,?8,?8,?9,?9,?9,?10,?10,?10,?11,?12,?13,?14)"),
                 {gcid, key, line.name, line.model, line.unit, f.sl, f.jg, f.wbjg, f.je, f.wbje,
                  line.category, line.source, xmlx, px},
                 error))
        return 0;
    return db.lastInsertId();
}

} // namespace quarno
