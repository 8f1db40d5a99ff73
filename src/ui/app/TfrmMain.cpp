/*
 * Main window: a stacked client area shows a wallpaper while no tab is open, otherwise a tab
 * widget. The tabs hold at most one catalogue window (TfrmXMGL) and any number of project windows
 * made by projectWindowFactory. Commands are QActions named after their captions in buildActions
 * and found again by that name in buildMenus, buildToolbar and updateCommands, so a caption must
 * match everywhere. Each tab widget carries a catalogueId property, kCatalogueTab for the
 * catalogue. Project windows reach back through std::function callbacks for activation, recent
 * files, catalogue refresh and painting holds. tabChanged runs after every tab change to update
 * icons, close boxes, the caption panel and which commands are enabled.
 */
#include "TfrmMain.h"

#include "Catalogue.h"
#include "Database.h"
#include "FileAssociation.h"
#include "HelpTopics.h"
#include "Icons.h"
#include "ReportTemplateEditor.h"
#include "Settings.h"
#include "TDM.h"
#include "TfrmConfig.h"
#include "TfrmDGXM.h"
#include "TfrmDialogs.h"
#include "TfrmHelp.h"
#include "TfrmUser.h"
#include "TfrmXMGL.h"
#include "TfrmZHXM.h"
#include "Version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProcess>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace quarno::ui {

namespace {

// tabChanged and tabContextMenu compare catalogueIdOf against this value to pick the catalogue's
// icon and menu caption.
constexpr int kCatalogueTab = -1;
// Name of the dynamic property set on every tab widget by addChildTab and newProject.
const char* const kCatalogueIdProperty = "catalogueId";
const QString kCatalogueCaption = QStringLiteral("项目管理");
const QString kProjectFilter = QStringLiteral("恒屿广电项目文件(*.gdxm)");

// The client area without children: the start-up picture, or a quiet
// gradient with the product's mark when there is none.
class Wallpaper : public QWidget {
public:
    Wallpaper(const QString& image, QWidget* parent) : QWidget(parent), image_(image) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // An image that failed to load is null and falls through to the gradient. A loaded image
        // is stretched to the whole widget, ignoring its aspect ratio.
        if (!image_.isNull()) {
            p.drawImage(rect(), image_);
            return;
        }
        QLinearGradient g(rect().topLeft(), rect().bottomLeft());
        g.setColorAt(0, QColor(0xf4, 0xf8, 0xfc));
        g.setColorAt(1, QColor(0xdc, 0xe7, 0xf3));
        p.fillRect(rect(), g);
        // A 96 px mark centred horizontally, with its top 90 px above the middle. In an 800 x 600
        // area it sits at (352,210), and the title goes 16 px below it.
        const QRect mark(width() / 2 - 48, height() / 2 - 90, 96, 96);
        p.setOpacity(0.35);
        appIcon(QStringLiteral("logo")).paint(&p, mark);
        p.setOpacity(0.6);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.8);
        p.setFont(f);
        p.setPen(QColor(0x2b, 0x4c, 0x7e));
        p.drawText(QRect(0, mark.bottom() + 16, width(), 40), Qt::AlignCenter, TfrmMain::productTitle());
    }

private:
    QImage image_;
};

int catalogueIdOf(QWidget* child) {
    // A null widget, or one without the property, yields 0.
    return child ? child->property(kCatalogueIdProperty).toInt() : 0;
}

} // namespace

// A static hook that makes every project window, for both opening and creating. By default it
// builds a TfrmDGXM, and assigning another function changes what later windows are.
std::function<ProjectWindow*(TDM&)> TfrmMain::projectWindowFactory = [](TDM& dm) -> ProjectWindow* {
    return new TfrmDGXM(dm);
};

QString TfrmMain::productTitle() {
    return QStringLiteral("广电工程概预算 08定额版");
}

TfrmMain::TfrmMain(TDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm), recent_(dm) {
    setWindowTitle(productTitle());
    setWindowIcon(appIcon(QStringLiteral("logo")));
    setMinimumSize(1000, 600);
    resize(1280, 720);

    // The .bmp is preferred and the .png is the fallback. If neither exists, Wallpaper gets a null
    // image and paints its gradient.
    QString wallpaper = dm_.paths().program(QStringLiteral("image/desktop.bmp"));
    if (!QFileInfo(wallpaper).isFile())
        wallpaper = dm_.paths().program(QStringLiteral("image/desktop.png"));
    client_ = new QStackedWidget(this);
    client_->addWidget(new Wallpaper(wallpaper, client_));
    tcMain_ = new QTabWidget(client_);
    tcMain_->setObjectName(QStringLiteral("tcMain"));
    tcMain_->setDocumentMode(true);
    tcMain_->setTabsClosable(true);
    tcMain_->setIconSize(QSize(16, 16));
    tcMain_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    tcMain_->tabBar()->setExpanding(false);
    tcMain_->setStyleSheet(
        QStringLiteral("QTabBar { background: #dce7f3; }"
                       "QTabBar::tab { padding: 5px 14px; margin-right: 2px; border: 1px solid #b8c9de;"
                       " border-bottom: none; background: transparent; }"
                       "QTabBar::tab:selected { background: white; }"));
    client_->addWidget(tcMain_);
    setCentralWidget(client_);
    // Closing goes through closeChild, so a project whose save prompt is cancelled keeps its tab.
    connect(tcMain_, &QTabWidget::tabCloseRequested, this, [this](int index) { closeChild(index); });
    connect(tcMain_, &QTabWidget::currentChanged, this, &TfrmMain::tabChanged);
    // Double-clicking a tab closes it. Index -1, from empty bar space, is ignored.
    connect(tcMain_->tabBar(), &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index >= 0)
            closeChild(index);
    });
    connect(tcMain_->tabBar(), &QTabBar::customContextMenuRequested, this, &TfrmMain::tabContextMenu);

    buildActions();
    buildMenus();
    buildToolbar();
    buildStatusBar();

    // buildStatusBar ran while releaseDate_ was still empty. refreshStatus below rewrites panel 3
    // with the date.
    releaseDate_ = readReleaseDate();
    recent_.load();
    rebuildRecentMenu();
    // The association is kept pointing at this program.
    FileAssociation(QApplication::applicationFilePath(),
                    dm_.paths().program(QStringLiteral("image/icons/logo.svg")))
        .ensureProjectFiles();
    refreshStatus();
    updateCommands();
    // The report template editor previews the active project's report, else the first open one.
    setReportEditorProjectSource([this]() -> Database* {
        ProjectWindow* w = currentProject();
        if (!w && !projects().isEmpty())
            w = projects().first();
        // Null when no project window exists or the chosen one has no open session.
        return w && w->session().isOpen() ? w->session().db() : nullptr;
    });
}

TfrmMain::~TfrmMain() {
    // The editor's source lambda captures this, so it is removed before the window goes away.
    setReportEditorProjectSource(nullptr);
}

QString TfrmMain::readReleaseDate() const {
    Database* info = dm_.softInfo();
    if (!info)
        return {};
    // The version row is looked up by the running file version. Only the first 10 characters are
    // parsed as an ISO date, so a time part after them is ignored. A missing database, row or
    // unparsable text gives an empty string.
    const QString text =
        info->scalar(QStringLiteral("select BBRQ from Ver where BBH=?1"), {TDM::GetFileVerSion()}).toString();
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    return date.isValid() ? date.toString(QStringLiteral("yyyy年MM月dd日")) : QString();
}

// ---- commands ----------------------------------------------------------------

void TfrmMain::buildActions() {
    // Each action's object name is its caption, and every later findChild lookup depends on that.
    // An empty icon name gives an action without an icon.
    auto make = [this](const QString& caption, const QString& icon, auto slot) {
        auto* a = new QAction(icon.isEmpty() ? QIcon() : appIcon(icon), caption, this);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    make(QStringLiteral("新建项目..."), QStringLiteral("new"), [this] {
        newProject();
    })->setShortcut(QKeySequence::New);
    make(QStringLiteral("打开项目..."), QStringLiteral("open"), [this] {
        // An empty path, as on cancel, opens nothing.
        const QString path = dm_.prompt()->chooseOpenFile(
            QStringLiteral("打开项目"), ProjectSession::currentProjectFolder(dm_), kProjectFilter);
        if (!path.isEmpty())
            openProject(path);
    })->setShortcut(QKeySequence::Open);
    make(QStringLiteral("关闭项目"), QStringLiteral("close"), [this] {
        // Acts only when the current tab is a project, so this command never closes the catalogue.
        if (currentProject())
            closeChild(tcMain_->currentIndex());
    });
    make(QStringLiteral("保存"), QStringLiteral("save"), [this] {
        if (ProjectWindow* w = currentProject()) {
            w->saveProject();
            w->refresh();
        }
    })->setShortcut(QKeySequence::Save);
    make(QStringLiteral("另存为..."), QString(), [this] {
        // The tab is refreshed only when saveAs reports true.
        if (ProjectWindow* w = currentProject(); w && w->session().saveAs())
            w->refresh();
    });
    make(QStringLiteral("关闭所有项目"), QString(), [this] { closeAllProjects(); });
    make(QStringLiteral("退出"), QStringLiteral("exit"), [this] { close(); });
    make(QStringLiteral("项目管理"), QStringLiteral("catalogue"), [this] { showCatalogue(); });
    make(QStringLiteral("系统计算器"), QStringLiteral("calculator"), [this] { calculatorCommand(); });
    make(QStringLiteral("文件汇编"), QStringLiteral("notes"), [this] {
        const QString file = dm_.paths().program(QStringLiteral("广电预算文件汇编.chm"));
        // A missing file does nothing. The menu and toolbar only offer this command when the file
        // existed at start-up.
        if (QFileInfo(file).isFile())
            QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    });
    make(QStringLiteral("关联项目文件"), QStringLiteral("associate"), [this] { associationCommand(); });
    make(QStringLiteral("修复项目文件"), QStringLiteral("repair"), [this] { repairCommand(); });
    make(QStringLiteral("转换低版本项目"), QStringLiteral("upgrade"), [this] { upgradeProjectsCommand(); });
    make(QStringLiteral("维护设备材料库"), QString(), [this] { materialLibrariesCommand(); });
    make(QStringLiteral("维护定额库"), QString(), [this] { quotaLibraryCommand(); });
    make(QStringLiteral("维护材机库"), QString(), [this] { resourceCatalogueCommand(); });
    make(QStringLiteral("维护表二"), QString(), [this] { table2TemplatesCommand(); });
    make(QStringLiteral("维护表五"), QString(), [this] { table5TemplatesCommand(); });
    make(QStringLiteral("参数设置"), QStringLiteral("settings"), [this] { settingsCommand(); });
    make(QStringLiteral("用户管理"), QStringLiteral("users"), [this] { usersCommand(); });
    make(QStringLiteral("使用帮助"), QStringLiteral("help"), [this] {
        contextHelp();
    })->setShortcut(QKeySequence::HelpContents);
    make(QStringLiteral("教学演示"), QStringLiteral("tutorial"), [this] { tutorialCommand(); });
    make(QStringLiteral("升级说明"), QStringLiteral("notes"), [this] { upgradeNotesCommand(); });
    make(QStringLiteral("关于本系统"), QStringLiteral("about"), [this] { aboutCommand(); });
}

void TfrmMain::buildMenus() {
    auto act = [this](const QString& name) { return findChild<QAction*>(name); };
    QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
    for (const QString& name : {QStringLiteral("新建项目..."), QStringLiteral("打开项目...")})
        file->addAction(act(name));
    // The same menu object also becomes the drop-down of the toolbar's open button, so buildMenus
    // must run before buildToolbar.
    recentMenu_ = file->addMenu(QStringLiteral("最近打开的项目"));
    file->addSeparator();
    for (const QString& name : {QStringLiteral("保存"), QStringLiteral("另存为...")})
        file->addAction(act(name));
    file->addSeparator();
    for (const QString& name : {QStringLiteral("关闭项目"), QStringLiteral("关闭所有项目")})
        file->addAction(act(name));
    file->addSeparator();
    file->addAction(act(QStringLiteral("项目管理")));
    file->addSeparator();
    file->addAction(act(QStringLiteral("退出")));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("工具(&T)"));
    tools->addAction(act(QStringLiteral("系统计算器")));
    if (QFileInfo(dm_.paths().program(QStringLiteral("广电预算文件汇编.chm"))).isFile())
        tools->addAction(act(QStringLiteral("文件汇编")));
    tools->addSeparator();
    for (const QString& name :
         {QStringLiteral("关联项目文件"), QStringLiteral("修复项目文件"), QStringLiteral("转换低版本项目")})
        tools->addAction(act(name));

    QMenu* maintenance = menuBar()->addMenu(QStringLiteral("数据维护(&D)"));
    maintenance->addAction(act(QStringLiteral("维护设备材料库")));
    maintenance->addSeparator();
    for (const QString& name : {QStringLiteral("维护定额库"), QStringLiteral("维护材机库")})
        maintenance->addAction(act(name));
    maintenance->addSeparator();
    for (const QString& name : {QStringLiteral("维护表二"), QStringLiteral("维护表五")})
        maintenance->addAction(act(name));

    QMenu* system = menuBar()->addMenu(QStringLiteral("系统维护(&S)"));
    system->addAction(act(QStringLiteral("参数设置")));
    system->addAction(act(QStringLiteral("用户管理")));

    windowMenu_ = menuBar()->addMenu(QStringLiteral("窗口(&W)"));
    // The window list is rebuilt each time the menu opens, so each captured index i matches the
    // tabs as they are at that moment.
    connect(windowMenu_, &QMenu::aboutToShow, this, [this] {
        windowMenu_->clear();
        for (int i = 0; i < tcMain_->count(); ++i) {
            QAction* a =
                windowMenu_->addAction(tcMain_->tabText(i), this, [this, i] { tcMain_->setCurrentIndex(i); });
            a->setCheckable(true);
            a->setChecked(i == tcMain_->currentIndex());
        }
        if (tcMain_->count() == 0)
            windowMenu_->addAction(QStringLiteral("（没有打开的窗口）"))->setEnabled(false);
    });

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("帮助(&H)"));
    helpMenu->addAction(act(QStringLiteral("使用帮助")));
    helpMenu->addAction(act(QStringLiteral("教学演示")));
    helpMenu->addAction(act(QStringLiteral("升级说明")));
    helpMenu->addSeparator();
    helpMenu->addAction(act(QStringLiteral("关于本系统")));
}

void TfrmMain::buildToolbar() {
    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("tbMain"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(28, 28));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The caption given here replaces the action's text on the button only. The action keeps its
    // full name for menus and lookups.
    auto button = [this, bar](const QString& action, const QString& caption) {
        QAction* a = findChild<QAction*>(action);
        auto* b = new QToolButton(bar);
        b->setDefaultAction(a);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setIconSize(QSize(28, 28));
        b->setMinimumWidth(64);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("新建项目..."), QStringLiteral("新建"));
    openButton_ = button(QStringLiteral("打开项目..."), QStringLiteral("打开"));
    // MenuButtonPopup makes the main part of the button open a file and the arrow show the
    // recent-project menu.
    openButton_->setPopupMode(QToolButton::MenuButtonPopup);
    openButton_->setMenu(recentMenu_);
    button(QStringLiteral("保存"), QStringLiteral("保存"));
    button(QStringLiteral("关闭项目"), QStringLiteral("关闭项目"));
    bar->addSeparator();
    button(QStringLiteral("项目管理"), QStringLiteral("项目管理"));
    button(QStringLiteral("参数设置"), QStringLiteral("参数设置"));
    bar->addSeparator();
    button(QStringLiteral("系统计算器"), QStringLiteral("计算器"));
    if (QFileInfo(dm_.paths().program(QStringLiteral("广电预算文件汇编.chm"))).isFile())
        button(QStringLiteral("文件汇编"), QStringLiteral("文件汇编"));
    button(QStringLiteral("使用帮助"), QStringLiteral("使用帮助"));
    button(QStringLiteral("教学演示"), QStringLiteral("教学演示"));
    bar->addSeparator();
    button(QStringLiteral("退出"), QStringLiteral("退出系统"));
}

void TfrmMain::buildStatusBar() {
    // Only panels 0 to 3 and 6 get labels. statusText's null check covers the other indexes, and
    // panel 6 takes the remaining width.
    for (int i : {0, 1, 2, 3, 6}) {
        panels_[i] = new QLabel(this);
        panels_[i]->setContentsMargins(6, 0, 6, 0);
        panels_[i]->setObjectName(QStringLiteral("panel%1").arg(i));
        statusBar()->addWidget(panels_[i], i == 6 ? 1 : 0);
    }
    panels_[3]->setText(QStringLiteral("  Ver") + TDM::GetFileVerSion() + QStringLiteral("  ") +
                        releaseDate_);
}

void TfrmMain::refreshStatus() {
    // The config file is reread on every call, so after the settings dialog is accepted the unit,
    // department and quota edition shown are current.
    const Settings settings = Settings::load(dm_.paths().configFile());
    variantPrefix_ = settings.variantPrefix();
    panels_[0]->setText(QStringLiteral("使用单位：") + settings.text(QStringLiteral("SYDW")));
    panels_[1]->setText(QStringLiteral("使用部门：") + settings.text(QStringLiteral("SYBM")));
    panels_[2]->setText(settings.text(QStringLiteral("DEBB")));
    panels_[3]->setText(QStringLiteral("  Ver") + TDM::GetFileVerSion() + QStringLiteral("  ") +
                        releaseDate_);
}

QString TfrmMain::statusText(int panel) const {
    // Indexes outside 0 to 6, or panels never created, give an empty string.
    return panel >= 0 && panel < 7 && panels_[panel] ? panels_[panel]->text() : QString();
}

void TfrmMain::rebuildRecentMenu() {
    recentMenu_->clear();
    int n = 0;
    for (const QString& path : recent_.paths()) {
        // Entries are numbered from 1 with a mnemonic: the third becomes "&3  " plus the path in
        // native separators.
        const QString shown = QStringLiteral("&%1  %2").arg(++n).arg(QDir::toNativeSeparators(path));
        recentMenu_->addAction(appIcon(QStringLiteral("project")), shown, this,
                               [this, path] { openProject(path); });
    }
    // An empty history disables the menu.
    recentMenu_->setEnabled(!recent_.paths().isEmpty());
}

void TfrmMain::addRecentProject(const QString& path) {
    recent_.add(path);
    rebuildRecentMenu();
}

void TfrmMain::startUp(const QString& commandLinePath) {
    // Runs once. Later calls return without touching anything.
    if (started_)
        return;
    started_ = true;
    recent_.load();
    rebuildRecentMenu();
    refreshStatus();
    showCatalogue();
    if (!commandLinePath.isEmpty()) {
        // The window is minimized while the command-line project opens, then maximized whether or
        // not the open succeeded.
        showMinimized();
        openProject(commandLinePath);
        showMaximized();
    }
}

// ---- children ----------------------------------------------------------------

void TfrmMain::holdPainting(bool hold) {
    // Holds nest. Painting resumes only when every hold is released: hold, hold, release leaves
    // the depth at 1 with updates still off. Extra releases stop at 0.
    holdDepth_ += hold ? 1 : -1;
    if (holdDepth_ < 0)
        holdDepth_ = 0;
    setUpdatesEnabled(holdDepth_ == 0);
}

TfrmXMGL* TfrmMain::catalogueWindow() const {
    for (int i = 0; i < tcMain_->count(); ++i)
        if (auto* w = qobject_cast<TfrmXMGL*>(tcMain_->widget(i)))
            return w;
    return nullptr;
}

TfrmXMGL* TfrmMain::showCatalogue() {
    holdPainting(true);
    TfrmXMGL* window = catalogueWindow();
    if (window) {
        tcMain_->setCurrentWidget(window);
    } else {
        window = new TfrmXMGL(dm_);
        // The catalogue calls back here to open a project, to ask whether any is open, and to test
        // a path against open captions without regard to case.
        window->openProject = [this](const QString& path, const CatalogueSelection& selection) {
            return openProject(path, &selection);
        };
        window->anyProjectOpen = [this] { return !projects().isEmpty(); };
        window->isProjectOpen = [this](const QString& path) {
            for (ProjectWindow* w : projects())
                if (w->caption().compare(path, Qt::CaseInsensitive) == 0)
                    return true;
            return false;
        };
        addChildTab(window, kCatalogueCaption, kCatalogueTab);
    }
    holdPainting(false);
    window->tree()->setFocus();
    return window;
}

void TfrmMain::addChildTab(QWidget* child, const QString& caption, int catalogueId) {
    // The property is set before the tab is added, because tabChanged reads it to choose the tab
    // icon.
    child->setProperty(kCatalogueIdProperty, catalogueId);
    client_->setCurrentWidget(tcMain_);
    const int index = tcMain_->addTab(child, caption);
    tcMain_->setCurrentIndex(index);
    // The explicit call covers the case where setCurrentIndex leaves the index unchanged and so
    // emits no currentChanged, as when the first tab is added.
    tabChanged(index);
}

void TfrmMain::wireProject(ProjectWindow* window) {
    window->activateOther = [this](const QString& caption) { return activateProject(caption); };
    window->recent = [this](const QString& path) { addRecentProject(path); };
    window->catalogue = [this](const QString& key) {
        if (TfrmXMGL* w = catalogueWindow())
            w->refresh(key);
    };
    window->painting = [this](bool hold) { holdPainting(hold); };
    // A renamed project updates its own tab and then reruns tabChanged, so the caption panel
    // follows the new name.
    connect(window, &ProjectWindow::tabCaptionChanged, this, [this, window](const QString& caption) {
        const int i = tcMain_->indexOf(window);
        if (i >= 0)
            tcMain_->setTabText(i, caption);
        tabChanged(tcMain_->currentIndex());
    });
}

ProjectWindow* TfrmMain::currentProject() const {
    return qobject_cast<ProjectWindow*>(tcMain_->currentWidget());
}

QList<ProjectWindow*> TfrmMain::projects() const {
    QList<ProjectWindow*> out;
    for (int i = 0; i < tcMain_->count(); ++i)
        if (auto* w = qobject_cast<ProjectWindow*>(tcMain_->widget(i)))
            out << w;
    return out;
}

bool TfrmMain::activateProject(const QString& caption) {
    for (int i = 0; i < tcMain_->count(); ++i)
        if (auto* w = qobject_cast<ProjectWindow*>(tcMain_->widget(i));
            w && w->caption().compare(caption, Qt::CaseInsensitive) == 0) {
            tcMain_->setCurrentIndex(i);
            return true;
        }
    return false;
}

bool TfrmMain::openProject(const QString& path, const CatalogueSelection* selection) {
    // The path goes through XDToZD before it is compared with the open captions. A project that is
    // already open is brought to the front and not opened twice.
    if (activateProject(dm_.XDToZD(path)))
        return true;
    ProjectWindow* window = projectWindowFactory(dm_);
    wireProject(window);
    if (!window->openProject(path, selection)) {
        // A window that failed to open is deleted before it ever gets a tab.
        delete window;
        return false;
    }
    addChildTab(window, window->session().project.name, window->session().catalogueId);
    window->refresh();
    // The catalogue is refreshed when the open came from it, or when the session has a catalogue
    // id of 0 or more.
    if (selection || window->session().catalogueId >= 0)
        if (TfrmXMGL* w = catalogueWindow())
            w->refresh();
    updateCommands();
    return true;
}

bool TfrmMain::newProject() {
    ProjectWindow* window = projectWindowFactory(dm_);
    wireProject(window);
    // The tab is added before createProject runs, marked NeverSaved, so the new window is visible
    // during creation.
    addChildTab(window, QStringLiteral("新建项目"), ProjectSession::NeverSaved);
    if (!window->createProject()) {
        tcMain_->removeTab(tcMain_->indexOf(window));
        delete window;
        tabChanged(tcMain_->currentIndex());
        return false;
    }
    if (!window->session().isOpen()) {
        // The first save was cancelled and the project discarded.
        tcMain_->removeTab(tcMain_->indexOf(window));
        window->deleteLater();
        tabChanged(tcMain_->currentIndex());
        return false;
    }
    // The tab shows the project name, or the session caption when the name is empty. The catalogue
    // id property is then updated to the saved session's id.
    tcMain_->setTabText(tcMain_->indexOf(window), window->session().project.name.isEmpty()
                                                      ? window->session().caption
                                                      : window->session().project.name);
    window->setProperty(kCatalogueIdProperty, window->session().catalogueId);
    window->refresh();
    tabChanged(tcMain_->currentIndex());
    return true;
}

bool TfrmMain::closeChild(int index) {
    QWidget* child = tcMain_->widget(index);
    if (!child)
        return true;
    if (auto* project = qobject_cast<ProjectWindow*>(child)) {
        // Only an open project session is asked to close, and only its Cancelled result keeps the
        // tab. The catalogue and unopened windows close at once.
        if (project->session().isOpen() &&
            project->session().close() == ProjectSession::CloseResult::Cancelled)
            return false;
    }
    tcMain_->removeTab(tcMain_->indexOf(child));
    child->deleteLater();
    tabChanged(tcMain_->currentIndex());
    return true;
}

bool TfrmMain::closeAllProjects() {
    // Walking backwards keeps the unvisited indexes valid as tabs are removed. It stops at the
    // first cancelled close and leaves the later projects already closed.
    for (int i = tcMain_->count() - 1; i >= 0; --i)
        if (qobject_cast<ProjectWindow*>(tcMain_->widget(i)) && !closeChild(i))
            return false;
    return true;
}

void TfrmMain::tabChanged(int index) {
    if (tcMain_->count() == 0) {
        // With no tabs, the wallpaper page returns and the caption panel is emptied.
        client_->setCurrentIndex(0);
        panels_[6]->clear();
        updateCommands();
        return;
    }
    client_->setCurrentWidget(tcMain_);
    for (int i = 0; i < tcMain_->count(); ++i) {
        // Only the selected tab gets an icon: the catalogue icon or the project icon.
        tcMain_->setTabIcon(i, i == index ? appIcon(catalogueIdOf(tcMain_->widget(i)) == kCatalogueTab
                                                        ? QStringLiteral("catalogue")
                                                        : QStringLiteral("project"))
                                          : QIcon());
        // Only the selected tab carries the close box.
        if (QWidget* box = tcMain_->tabBar()->tabButton(i, QTabBar::RightSide))
            box->setVisible(i == index);
    }
    QWidget* child = tcMain_->widget(index);
    if (auto* project = qobject_cast<ProjectWindow*>(child))
        project->enterPage();
    else if (auto* catalogue = qobject_cast<TfrmXMGL*>(child))
        catalogue->tree()->setFocus();
    const QString caption = tcMain_->tabText(index);
    // Project captions go to panel 6. Switching to the catalogue keeps the last project's caption
    // there, and clears it only when no project is open.
    if (caption != kCatalogueCaption)
        panels_[6]->setText(QStringLiteral(" ") + caption);
    else if (projects().isEmpty())
        panels_[6]->clear();
    updateCommands();
}

void TfrmMain::tabContextMenu(const QPoint& pos) {
    if (tcMain_->count() == 0)
        return;
    const int index = tcMain_->tabBar()->tabAt(pos);
    // A right-click selects the tab under the cursor. On empty bar space, the menu acts on the tab
    // already current.
    if (index >= 0)
        tcMain_->setCurrentIndex(index);
    QMenu menu(this);
    const bool isCatalogue = catalogueIdOf(tcMain_->currentWidget()) == kCatalogueTab;
    QAction* close = isCatalogue
                         ? menu.addAction(QStringLiteral("关闭项目管理"))
                         : menu.addAction(appIcon(QStringLiteral("close")), QStringLiteral("关闭当前项目"));
    if (menu.exec(tcMain_->tabBar()->mapToGlobal(pos)) == close)
        closeChild(tcMain_->currentIndex());
}

void TfrmMain::updateCommands() {
    // Close, save and save-as need the current tab to be a project. Close-all needs any project
    // tab.
    const bool project = currentProject() != nullptr;
    for (const QString& name :
         {QStringLiteral("关闭项目"), QStringLiteral("保存"), QStringLiteral("另存为...")})
        if (QAction* a = findChild<QAction*>(name))
            a->setEnabled(project);
    if (QAction* a = findChild<QAction*>(QStringLiteral("关闭所有项目")))
        a->setEnabled(!projects().isEmpty());
}

void TfrmMain::openHandedOver(const QString& path) {
    // A minimized window is restored and brought forward before the project opens.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    openProject(path);
}

// ---- tools -------------------------------------------------------------------

void TfrmMain::calculatorCommand() {
    QStringList names{QStringLiteral("gnome-calculator"),
                      QStringLiteral("kcalc"),
                      QStringLiteral("galculator"),
                      QStringLiteral("mate-calc"),
                      QStringLiteral("qalculate-gtk"),
                      QStringLiteral("qalculate-qt"),
                      QStringLiteral("xcalc")};
    // The running desktop's own calculator first; xcalc only when there is none.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    // The desktop is chosen by XDG_CURRENT_DESKTOP. "KDE" moves kcalc to the front of the list. An
    // unmatched desktop keeps the listed order, starting with gnome-calculator and ending with
    // xcalc.
    const QString own = desktop.contains(QLatin1String("KDE"))    ? QStringLiteral("kcalc")
                        : desktop.contains(QLatin1String("MATE")) ? QStringLiteral("mate-calc")
                        : desktop.contains(QLatin1String("XFCE")) ? QStringLiteral("galculator")
                                                                  : QString();
    if (!own.isEmpty())
        names.move(names.indexOf(own), 0);
    for (const QString& name : std::as_const(names)) {
        const QString program = QStandardPaths::findExecutable(name);
        // The first program found on PATH that starts detached wins. A found program that fails to
        // start falls through to the next.
        if (!program.isEmpty() && QProcess::startDetached(program, {}))
            return;
    }
    dm_.prompt()->info(QStringLiteral("系统计算器不存在！"));
}

void TfrmMain::upgradeNotesCommand() {
    const QString notes = dm_.paths().program(QStringLiteral("升级说明.TXT"));
    // The notes file is passed to the editor only if it exists. Otherwise the first editor found
    // opens empty.
    const QStringList args = QFileInfo(notes).isFile() ? QStringList{notes} : QStringList{};
    for (const QString& name :
         {QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("kate"),
          QStringLiteral("kwrite"), QStringLiteral("mousepad"), QStringLiteral("pluma"),
          QStringLiteral("xed"), QStringLiteral("featherpad")}) {
        const QString program = QStandardPaths::findExecutable(name);
        if (!program.isEmpty() && QProcess::startDetached(program, args))
            return;
    }
    // The desktop's default handler is tried only when there is a file to open.
    if (!args.isEmpty() && QDesktopServices::openUrl(QUrl::fromLocalFile(notes)))
        return;
    dm_.prompt()->info(QStringLiteral("系统中没有可用的文本编辑器！"));
}

void TfrmMain::tutorialCommand() {
    const QString tutorial = dm_.paths().program(QStringLiteral("教学演示/index.html"));
    if (!QFileInfo(tutorial).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(tutorial)))
        dm_.prompt()->info(QStringLiteral("请将教学软件安装到") +
                           QDir::toNativeSeparators(dm_.paths().programFolder) + QStringLiteral("下！"));
}

void TfrmMain::contextHelp() {
    if (!help::installed(dm_.paths())) {
        dm_.prompt()->info(help::kMissing);
        return;
    }
    QWidget* child = tcMain_->currentWidget();
    // Help opens on the no-window topic unless the current tab is the catalogue or a project. A
    // project reports its place and a sub-index through helpPlace.
    QString topic = help::topicFor(help::Place::NoWindow);
    if (qobject_cast<TfrmXMGL*>(child)) {
        topic = help::topicFor(help::Place::ProjectManagement);
    } else if (auto* project = qobject_cast<ProjectWindow*>(child)) {
        int sub = 0;
        const help::Place place = project->helpPlace(&sub);
        topic = help::topicFor(place, sub);
    }
    showHelp(topic);
}

void TfrmMain::showHelp(const QString& topic) {
    // The help window is created once as a child of this window, then reused and brought to the
    // front on every call.
    if (!help_)
        help_ = new TfrmHelp(dm_, this);
    help_->showTopic(topic);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

void TfrmMain::settingsCommand() {
    ProjectWindow* project = currentProject();
    // Only an open session's database is passed. Otherwise the dialog edits the defaults alone,
    // with work 0, on page 0.
    Database* db = project && project->session().isOpen() ? project->session().db() : nullptr;
    TfrmConfig dialog(dm_, db, db ? project->session().currentWork() : 0, db ? project->settingsPage() : 0,
                      this);
    dialog.showHelp = [this](const QString& topic) { showHelp(topic); };
    if (dialog.exec() != QDialog::Accepted)
        return;
    // After OK, the status panels reread the config file and the current project, if any, applies
    // the work parameters.
    refreshStatus();
    if (project)
        project->applyWorkParameters();
}

void TfrmMain::usersCommand() {
    TfrmUser dialog(dm_, this);
    dialog.exec();
}

void TfrmMain::aboutCommand() {
    TfrmAbout dialog(releaseDate_, this);
    dialog.exec();
}

void TfrmMain::repairCommand() {
    TfrmXFXM dialog(dm_, this);
    dialog.exec();
}

void TfrmMain::associationCommand() {
    TfrmGLWJ dialog(FileAssociation(QApplication::applicationFilePath(),
                                    dm_.paths().program(QStringLiteral("image/icons/logo.svg"))),
                    this);
    dialog.exec();
}

void TfrmMain::upgradeProjectsCommand() {
    // Conversion is refused while any project tab is open.
    if (!projects().isEmpty()) {
        dm_.prompt()->info(QStringLiteral("请先关闭所有项目。"));
        return;
    }
    TfrmZHXM dialog(dm_, this);
    dialog.catalogueChanged = [this] {
        if (TfrmXMGL* w = catalogueWindow())
            w->refresh();
    };
    dialog.exec();
}

// ---- shut-down -----------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The question defaults to No, so only an explicit Yes goes on to close.
    if (dm_.prompt()->question(QStringLiteral("确实要退出系统吗？\n注：退出前将关闭“项目管理”及所有项目。"),
                               Answer::No) != Answer::Yes) {
        event->ignore();
        return;
    }
    // Every tab, the catalogue included, is closed from last to first. A cancelled project close
    // stops the exit with the later tabs already closed.
    for (int i = tcMain_->count() - 1; i >= 0; --i)
        if (!closeChild(i)) {
            event->ignore();
            return;
        }
    // The recent list is saved only once every tab has closed.
    recent_.save();
    if (help_)
        help_->close();
    event->accept();
}

} // namespace quarno::ui
