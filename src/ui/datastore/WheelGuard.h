#pragma once

#include <QObject>

namespace quarno::ui {

// A notch of the wheel over a drop-down, spin box or date field that the user has not entered
// scrolls the page under it instead of changing the value: a budget scrolled through must not
// change its category on the way. Installed once on the application.
class WheelGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Installs one guard on the running application (again: nothing happens).
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quarno::ui
