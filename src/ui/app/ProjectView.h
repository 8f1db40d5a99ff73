#pragma once

#include "ProjectWindow.h"

class QTableWidget;
class QLabel;

namespace quarno::ui {

// The window of one open project until the project editor takes its place:
// its session, and an overview of the project and its single works.
class ProjectView : public ProjectWindow {
    Q_OBJECT
public:
    explicit ProjectView(TDM& dm, QWidget* parent = nullptr);
    ~ProjectView() override;

    ProjectSession& session() override { return session_; }
    void refresh() override;
    help::Place helpPlace(int* subPage) const override;

private:
    ProjectSession session_;
    QLabel* title_;
    QLabel* details_;
    QTableWidget* works_;
};

} // namespace quarno::ui
