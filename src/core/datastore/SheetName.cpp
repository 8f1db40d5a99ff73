/*
 * Turns a label into a worksheet name by replacing refused characters, trimming blanks and end
 * quotes, and limiting it to 31 characters. It numbers the name until it no longer clashes with
 * `taken`.
 */
#include "SheetName.h"

namespace quarno {

QString workbookSheetName(const QString& label, const QSet<QString>& taken) {
    QString base;
    for (const QChar c : label)
        base +=
            QStringLiteral("[]:*?/\\").contains(c) || c.category() == QChar::Other_Control ? QChar(u'_') : c;
    base = base.trimmed();
    while (base.startsWith(QLatin1Char('\'')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('\'')))
        base.chop(1);
    if (base.isEmpty())
        base = QStringLiteral("Sheet");
    // Trimmed again because the cut at 31 may end on a blank.
    QString name = base.left(31).trimmed();
    // `taken` must hold lower-case names. For example, with "data" taken, the label "Data" gives
    // "Data 2", and a long base is cut to 29 characters to fit the suffix.
    for (int n = 2; taken.contains(name.toLower()); ++n) {
        const QString suffix = QLatin1Char(' ') + QString::number(n);
        name = base.left(31 - suffix.size()).trimmed() + suffix;
    }
    return name;
}

} // namespace quarno
