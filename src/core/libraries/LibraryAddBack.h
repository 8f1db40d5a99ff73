#pragma once

// "回收到当前材料库"/"回收到当前设备库": Table 4 lines added to an equipment and material library.
// The stored file is deciphered afresh for the command, so rows that the library maintenance
// window stored meanwhile are kept; the page's own working copy is reopened afterwards.

#include "MaterialLibrary.h"

#include <QList>
#include <QString>

namespace quarno {

class TDM;

struct AddBackResult {
    bool ok = false;
    int added = 0;
    QString error; // why nothing was written
};

// The confirmation before several lines are added.
QString addBackQuestion(const QString& kindWord);

// Adds `lines` to the library stored in `storedFile`. A line is taken when it has a name and a
// unit (blanks do not count) and no row of the library has its name, model (NULL and ''
// alike) and unit; lines naming the same item are added once. The new rows get the positions
// max(PX)+1, +2, … (1, 2, … in an empty library) in the order of the lines' IDs. All or
// nothing: the stored file is written only when every row went in, and not at all when no line
// was taken.
AddBackResult addLinesToLibrary(TDM& dm, const QString& storedFile, QList<LibraryItem> lines);

} // namespace quarno
