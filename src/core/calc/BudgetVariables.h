#pragma once

// Budget variables (GCBL) of one work and the declaration lists formulas are evaluated with.

#include "CalcContext.h"
#include "Formula.h"

#include <QList>
#include <QString>

namespace quarno {

// Rebuilds the variables of one type (1 Table 1, 2 Table 2, 3 Table 3, 4 Table 4, 5 Table 5)
// for the work's current variant; other types are left alone. Variables without a name are
// never kept.
void RebuildVariables(WorkContext& ctx, int type);

// Replaces the value of one variable (deleted and inserted again, so it moves to the end).
void replaceVariable(WorkContext& ctx, int type, const QString& name, double value);

// The variables of the given types with a value, in table order, pre-parsed for the evaluator.
Declarations budgetDeclarations(Database& db, qint64 gcid, const QList<int>& types);
// The same as text: name "=" value joined with ";".
QString declarationText(const Declarations& declarations);
// Appends an item; a later item of the same name wins when evaluated.
void appendDeclaration(Declarations& declarations, const QString& name, double value);

} // namespace quarno
