#pragma once

#include <QMainWindow>

namespace quarno::ui {

// The frame of the program. For now it only carries the title and the
// status bar; menus and child windows come with their features.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace quarno::ui
