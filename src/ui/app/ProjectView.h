#pragma once

#include "ProjectSession.h"

#include <QWidget>
#include <functional>

class QTableWidget;
class QLabel;

namespace quarno::ui {

// The window of one open project: its session, and an overview of the
// project and its single works.
class ProjectView : public QWidget, public SessionHost {
    Q_OBJECT
public:
    ProjectView(TDM& dm, QWidget* parent = nullptr);
    ~ProjectView() override;

    ProjectSession& session() { return session_; }
    QString caption() const { return session_.caption; }
    // Re-reads the project's rows.
    void refresh();

    // Wiring to the main window.
    std::function<bool(const QString&)> activateOther;
    std::function<void(const QString&)> recent;

    bool activateOpenProject(const QString& caption) override;
    void addRecentProject(const QString& path) override;
    void setTabCaption(const QString& caption) override;

Q_SIGNALS:
    void tabCaptionChanged(const QString& caption);

private:
    ProjectSession session_;
    QLabel* title_;
    QLabel* details_;
    QTableWidget* works_;
};

} // namespace quarno::ui
