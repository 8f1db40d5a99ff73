#pragma once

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

bool isTable4Block(int block);

// Appends the line (XMLX = block + 3) at the end of its list for the work, in every variant
// (a new line has one value until a reviewer changes it). Returns the row ID,
// or 0 and `error`.
qint64 appendTable4Line(Database& db, qint64 gcid, const Table4Line& line, QString* error = nullptr);

} // namespace quarno
