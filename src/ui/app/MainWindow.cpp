#include "MainWindow.h"

#include "Version.h"

#include <QLabel>
#include <QStatusBar>

namespace quarno::ui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("广电工程概预算 08定额版"));
    resize(1280, 720);
    statusBar()->addPermanentWidget(new QLabel(QStringLiteral("版本 ") + QStringLiteral(QUARNO_VERSION)));
}

} // namespace quarno::ui
