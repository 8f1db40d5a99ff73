#include "Table4Entry.h"

#include "Database.h"

namespace quarno {

bool isTable4Block(int block) {
    return block >= 0 && block <= 60 && block % 10 == 0;
}

qint64 appendTable4Line(Database& db, qint64 gcid, const Table4Line& line, QString* error) {
    if (!isTable4Block(line.block)) {
        if (error)
            *error = QStringLiteral("no Table 4 list has the code %1").arg(line.block);
        return 0;
    }
    // Entered lines sit at offset 3 of their list; like the grid, the line keeps its amounts
    // (the small building works are summed from them as stored).
    const int xmlx = line.block + 3;
    const int px = db.scalar(QStringLiteral("select coalesce(max(PX),0)+1 from B4 where GCID=?1 and XMLX=?2"),
                             {gcid, xmlx})
                       .toInt();
    const QString key = QStringLiteral("T%1").arg(px, 6, 10, QLatin1Char('0'));
    if (!db.exec(QStringLiteral(
                     "insert into B4(GCID,ZLID,FLID,MC,GG,DW,SL,csSL,sjSL,JG,csJG,sjJG,WBJG,csWBJG,"
                     "sjWBJG,JE,csJE,sjJE,WBJE,csWBJE,sjWBJE,LB,LY,XMLX,PX) values(?1,?2,?2,?3,?4,?5,?6,"
                     "?6,?6,?7,?7,?7,?8,?8,?8,round(?6*?7+0.0000000001,2),round(?6*?7+0.0000000001,2),"
                     "round(?6*?7+0.0000000001,2),round(?6*?8+0.0000000001,2),"
                     "round(?6*?8+0.0000000001,2),round(?6*?8+0.0000000001,2),?9,?10,?11,?12)"),
                 {gcid, key, line.name, line.model, line.unit, line.quantity, line.price, line.foreignPrice,
                  line.category, line.source, xmlx, px},
                 error))
        return 0;
    return db.lastInsertId();
}

} // namespace quarno
