/*
 * Holds shared UI helpers: cached icons looked up by name under the program's image/icons folder,
 * amount text that is blank for zero, and the application-wide style and font.
 */
#include "Icons.h"

#include "TDM.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QStyleFactory>

namespace quarno::ui {

QIcon appIcon(const QString& name) {
    // Misses are cached too, as null icons, so an icon file added later (or one missed because TDM
    // had no instance yet) is not picked up during this run.
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    QIcon icon;
    if (TDM* dm = TDM::instance()) {
        const QString file =
            dm->paths().program(QStringLiteral("image/icons/") + name + QStringLiteral(".svg"));
        if (QFileInfo(file).isFile())
            icon = QIcon(file);
    }
    cache.insert(name, icon);
    return icon;
}

QString amountText(double value, int decimals) {
    // The value is rounded as it will be shown: 0.004 or -0.004 with 2 decimals gives "0.00" or
    // "-0.00", both compare equal to 0, and the result is empty.
    const double rounded = QString::number(value, 'f', decimals).toDouble();
    if (rounded == 0)
        return QString();
    return QString::number(value, 'f', decimals);
}

void applyAppLook() {
    if (QStyleFactory::keys().contains(QStringLiteral("Fusion")))
        QApplication::setStyle(QStringLiteral("Fusion"));
    // Noto Sans CJK reads well at small sizes; fall back to whatever the
    // system offers when it is not installed.
    const QStringList families = QFontDatabase::families();
    // The first installed family in this order wins. If none is installed, the application font is
    // left unchanged.
    for (const QString& family : {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                                  QStringLiteral("WenQuanYi Micro Hei")})
        if (families.contains(family)) {
            QFont f(family);
            f.setPointSize(10);
            QApplication::setFont(f);
            break;
        }
}

} // namespace quarno::ui
