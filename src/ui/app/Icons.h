#pragma once

#include <QIcon>
#include <QString>

namespace quarno::ui {

// An icon of the program ("image/icons/<name>.svg" in the program folder);
// a null icon when it is missing.
QIcon appIcon(const QString& name);

// Common looks: the CJK font family, amounts shown "0.00" with zero blank.
QString amountText(double value, int decimals = 2);
void applyAppLook();

} // namespace quarno::ui
