#include "MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quarno"));
    QApplication::setOrganizationName(QStringLiteral("Quarno"));
    quarno::ui::MainWindow window;
    window.show();
    return app.exec();
}
