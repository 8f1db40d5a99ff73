#pragma once

#include "HelpTopics.h"
#include "ProjectSession.h"

#include <QWidget>
#include <functional>

namespace quarno::ui {

// What the main window needs of the window of one open project. The project
// editor (TfrmDGXM) derives from it.
class ProjectWindow : public QWidget, public SessionHost {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual ProjectSession& session() = 0;
    // Opening, making and saving through the window, so that it loads and
    // stores its pages around the lifecycle.
    virtual bool openProject(const QString& path, const CatalogueSelection* selection) {
        return session().open(path, selection) && session().isOpen();
    }
    virtual bool createProject() { return session().newProject(); }
    virtual bool saveProject() { return session().save(true); }
    QString caption() { return session().caption; }
    // Re-reads the rows shown.
    virtual void refresh() {}
    // Runs when its tab becomes current (the page shown is entered again).
    virtual void enterPage() {}
    // Where the user is, for context help.
    virtual help::Place helpPlace(int* subPage) const {
        if (subPage)
            *subPage = 0;
        return help::Place::OtherProjectPage;
    }
    // The settings dialog page matching the page shown (3 = "表三设置").
    virtual int settingsPage() const { return 3; }
    // The settings dialog closed with OK: apply the work parameters again.
    virtual void applyWorkParameters() {}

    // Wiring to the main window.
    std::function<bool(const QString&)> activateOther;
    std::function<void(const QString&)> recent;
    std::function<void(const QString&)> catalogue;
    std::function<void(bool)> painting;

    bool activateOpenProject(const QString& caption) override {
        return activateOther && activateOther(caption);
    }
    void addRecentProject(const QString& path) override {
        if (recent)
            recent(path);
    }
    void setTabCaption(const QString& caption) override { Q_EMIT tabCaptionChanged(caption); }
    void catalogueChanged(const QString& key) override {
        if (catalogue)
            catalogue(key);
    }
    void holdPainting(bool hold) override {
        if (painting)
            painting(hold);
    }

Q_SIGNALS:
    void tabCaptionChanged(const QString& caption);
};

} // namespace quarno::ui
