#pragma once

#include <QList>
#include <QString>

namespace quarno {

class Database;

// One line an engineer enters on a Table 4 list.
struct Table4Line {
    int block = 0; // XMLX of the list: 0/10/20 domestic materials, installed and non-installed
                   // equipment; 30/40/50 the imported ones; 60 small building works
    QString name;  // MC
    QString model; // GG, 规格型号
    QString unit;  // DW
    double quantity = 0;
    double price = 0;        // JG, yuan
    double foreignPrice = 0; // WBJG, foreign currency (imported lists)
    int category = 0;        // LB, material category
    int source = 0;          // LY, supply source
};

// The lists' codes (XMLX of their entered lines less 3), in page order.
const QList<int>& table4Blocks();
bool isTable4Block(int block);
// The imported lists (30, 40, 50) price in foreign currency too.
bool isImportedTable4Block(int block);

namespace table4 {

// The column of a line that was just typed or picked; the others follow from it.
enum class Edited { Quantity, Price, ForeignPrice };

// Quantity, prices and amounts of one line in one variant.
struct LineFigures {
    double sl = 0, jg = 0, wbjg = 0, je = 0, wbje = 0;
};

// The one amount rule of a Table 4 line, shared by the page, picking, the small works and the
// builder. `digits` is the price decimals (b4CLXSW), `rate` yuan per 100 of the currency.
// Imported lines convert the edited price into the other one (a rate <= 0 converts nothing);
// the amounts always follow from the quantity and the prices as stored.
LineFigures applyAmountRule(LineFigures line, Edited edited, bool imported, int digits, double rate);

// The price decimals of the work (b4CLXSW, 2 to 5; anything else reads as the nearest).
int priceDigits(Database& db, qint64 gcid);

} // namespace table4

// Appends the line (XMLX = block + 3) at the end of its list for the work, in every variant
// (a new line has one value until a reviewer changes it). Returns the row ID,
// or 0 and `error`.
qint64 appendTable4Line(Database& db, qint64 gcid, const Table4Line& line, QString* error = nullptr);

} // namespace quarno
