/*
 * Hosts each open project as a ProjectView page in a tab widget and runs the file menu commands
 * through the current view's session. Opening a path whose XDToZD result matches a tab caption
 * only selects that tab. Every other new view goes through addProjectTab, which wires its
 * callbacks and ties the tab text and status label to its caption. A tab is removed only when its
 * session's close was not cancelled, and closing the window closes every project the same way.
 */
#include "MainWindow.h"

#include "ProjectView.h"
#include "TDM.h"
#include "Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>

namespace quarno::ui {

QString MainWindow::productTitle() {
    return QStringLiteral("广电工程概预算 08定额版");
}

MainWindow::MainWindow(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    setWindowTitle(productTitle());
    resize(1280, 720);
    tabs_ = new QTabWidget(this);
    tabs_->setTabsClosable(true);
    tabs_->setDocumentMode(true);
    tabs_->setMovable(true);
    setCentralWidget(tabs_);
    connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) { closeProject(index); });
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { updateStatus(); });
    projectLabel_ = new QLabel(this);
    statusBar()->addWidget(projectLabel_, 1);
    // The version label is permanent, so it stays at the right edge while the project label takes
    // the rest of the bar.
    statusBar()->addPermanentWidget(
        new QLabel(QStringLiteral("  Ver") + TDM::GetFileVerSion() + QStringLiteral("  ")));
    buildMenus();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    file->addAction(QStringLiteral("新建项目"), QKeySequence::New, this, [this] { newProject(); });
    file->addAction(QStringLiteral("打开项目..."), QKeySequence::Open, this, [this] {
        const QString path = dm_.prompt()->chooseOpenFile(QStringLiteral("打开项目"),
                                                          ProjectSession::currentProjectFolder(dm_),
                                                          QStringLiteral("恒屿广电项目文件(*.gdxm)"));
        if (!path.isEmpty())
            openProject(path);
    });
    file->addAction(QStringLiteral("保存"), QKeySequence::Save, this, [this] {
        if (ProjectView* v = currentProject()) {
            // The view is refreshed after save whatever save returns, while Save As refreshes only
            // when saveAs succeeds.
            v->session().save(true);
            v->refresh();
        }
    });
    file->addAction(QStringLiteral("另存为..."), QKeySequence::SaveAs, this, [this] {
        if (ProjectView* v = currentProject())
            if (v->session().saveAs())
                v->refresh();
    });
    file->addSeparator();
    file->addAction(QStringLiteral("关闭项目"), QKeySequence::Close, this, [this] {
        if (tabs_->currentIndex() >= 0)
            closeProject(tabs_->currentIndex());
    });
    file->addAction(QStringLiteral("关闭所有项目"), this, [this] { closeAllProjects(); });
    file->addSeparator();
    file->addAction(QStringLiteral("退出"), QKeySequence::Quit, this, &QWidget::close);
}

ProjectView* MainWindow::currentProject() const {
    return qobject_cast<ProjectView*>(tabs_->currentWidget());
}

QList<ProjectView*> MainWindow::projects() const {
    QList<ProjectView*> out;
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* v = qobject_cast<ProjectView*>(tabs_->widget(i)))
            out << v;
    return out;
}

bool MainWindow::activateProject(const QString& caption) {
    for (int i = 0; i < tabs_->count(); ++i)
        if (auto* v = qobject_cast<ProjectView*>(tabs_->widget(i)); v && v->caption() == caption) {
            tabs_->setCurrentIndex(i);
            return true;
        }
    return false;
}

void MainWindow::addProjectTab(ProjectView* view) {
    // Views made by newProject get this link here; openProject has already set it before opening.
    view->activateOther = [this](const QString& caption) { return activateProject(caption); };
    const int index = tabs_->addTab(view, view->session().project.name);
    tabs_->setCurrentIndex(index);
    connect(view, &ProjectView::tabCaptionChanged, this, [this, view](const QString& caption) {
        // The view may have left the tabs before its caption changes; indexOf is then -1 and no
        // tab text is touched.
        const int i = tabs_->indexOf(view);
        if (i >= 0)
            tabs_->setTabText(i, caption);
        updateStatus();
    });
    view->refresh();
    updateStatus();
}

bool MainWindow::openProject(const QString& path) {
    // A project already open under the caption XDToZD gives for this path is only selected, not
    // opened a second time.
    if (activateProject(dm_.XDToZD(path)))
        return true;
    auto* view = new ProjectView(dm_);
    // Wired before open so that any request to activate another open project made through this
    // view while opening reaches this window.
    view->activateOther = [this](const QString& caption) { return activateProject(caption); };
    // A view whose session failed or did not end up open is deleted at once; it never became a
    // tab.
    if (!view->session().open(path) || !view->session().isOpen()) {
        delete view;
        return false;
    }
    addProjectTab(view);
    return true;
}

bool MainWindow::newProject() {
    auto* view = new ProjectView(dm_);
    if (!view->session().newProject()) {
        delete view;
        return false;
    }
    addProjectTab(view);
    return true;
}

bool MainWindow::closeProject(int index) {
    auto* view = qobject_cast<ProjectView*>(tabs_->widget(index));
    if (!view)
        return true;
    if (view->session().close() == ProjectSession::CloseResult::Cancelled)
        return false;
    tabs_->removeTab(index);
    // removeTab does not delete the page, so the view is deleted here, later from the event loop,
    // after its tab is gone.
    view->deleteLater();
    updateStatus();
    return true;
}

bool MainWindow::closeAllProjects() {
    // Closes from the last tab backwards; the first project whose close is cancelled stops the
    // loop, leaving it and the tabs before it open.
    while (tabs_->count() > 0)
        if (!closeProject(tabs_->count() - 1))
            return false;
    return true;
}

void MainWindow::openHandedOver(const QString& path) {
    // A minimized window is restored and raised before the handed-over path is opened; the result
    // of opening is not reported.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    openProject(path);
}

void MainWindow::updateStatus() {
    ProjectView* v = currentProject();
    projectLabel_->setText(v ? QStringLiteral(" ") + tabs_->tabText(tabs_->currentIndex()) : QString());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A cancelled project close ignores the event, so the window stays open.
    if (!closeAllProjects()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace quarno::ui
