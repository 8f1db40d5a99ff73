/*
 * Shows the HTML help kept in help::folder for TDM's paths. The left pane is a tree of every .html
 * and .htm file found recursively, grouped under its first subfolder. The right pane is a
 * QTextBrowser showing the chosen page. Each file item stores its full path under Qt::UserRole,
 * and a click loads that path. showTopic maps a topic to a file through help::fileFor, and
 * currentFile reads the browser's current source back as a local path.
 */
#include "TfrmHelp.h"

#include "HelpTopics.h"
#include "Icons.h"
#include "TDM.h"

#include <QDir>
#include <QDirIterator>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

TfrmHelp::TfrmHelp(TDM& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
    setWindowTitle(QStringLiteral("使用帮助"));
    setWindowIcon(appIcon(QStringLiteral("help")));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(960, 640);
    contents_ = new QTreeWidget(this);
    contents_->setHeaderHidden(true);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    // The search path lets relative links and images inside a page resolve against the help
    // folder.
    browser_->setSearchPaths({help::folder(dm_.paths())});
    auto* bar = new QToolBar(this);
    bar->addAction(QStringLiteral("后退"), browser_, &QTextBrowser::backward);
    bar->addAction(QStringLiteral("前进"), browser_, &QTextBrowser::forward);
    // "首页" always goes to the topic of Place::NoWindow, whichever page is showing.
    bar->addAction(QStringLiteral("首页"), this,
                   [this] { showTopic(help::topicFor(help::Place::NoWindow)); });
    auto* splitter = new QSplitter(this);
    splitter->addWidget(contents_);
    splitter->addWidget(browser_);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 720});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(splitter, 1);
    connect(contents_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // Group items carry no UserRole data, so clicking a folder leaves the page unchanged.
        const QString file = item->data(0, Qt::UserRole).toString();
        if (!file.isEmpty())
            browser_->setSource(QUrl::fromLocalFile(file));
    });
    fillContents();
}

void TfrmHelp::fillContents() {
    const QString root = help::folder(dm_.paths());
    QMap<QString, QTreeWidgetItem*> groups;
    QStringList files;
    QDirIterator it(root, {QStringLiteral("*.html"), QStringLiteral("*.htm")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // Sorting the absolute paths makes groups appear, and their files fill in, in path order.
    files.sort();
    for (const QString& file : files) {
        const QString relative = QDir(root).relativeFilePath(file);
        // The group is the first path section: "guide/setup.html" gives "guide", "a/b/c.html"
        // gives "a", and a file in the root gives an empty group and a top-level item.
        const QString group =
            relative.contains(QLatin1Char('/')) ? relative.section(QLatin1Char('/'), 0, 0) : QString();
        QTreeWidgetItem* parent = nullptr;
        if (!group.isEmpty()) {
            parent = groups.value(group);
            if (!parent) {
                parent = new QTreeWidgetItem(contents_, {group});
                parent->setIcon(0, appIcon(QStringLiteral("folder")));
                groups.insert(group, parent);
            }
        }
        // completeBaseName drops only the last suffix, so "a.b.html" is titled "a.b".
        const QString title = QFileInfo(file).completeBaseName();
        // Root files are inserted at row 0 while groups are appended. So root files end up above
        // all groups, in reverse sorted order: a.html then b.html shows b above a.
        auto* item = parent ? new QTreeWidgetItem(parent, {title}) : new QTreeWidgetItem({title});
        if (!parent)
            contents_->insertTopLevelItem(0, item);
        item->setData(0, Qt::UserRole, file);
        item->setIcon(0, appIcon(QStringLiteral("notes")));
    }
    contents_->expandAll();
}

void TfrmHelp::showTopic(const QString& topic) {
    browser_->setSource(QUrl::fromLocalFile(help::fileFor(dm_.paths(), topic)));
}

QString TfrmHelp::currentFile() const {
    return browser_->source().toLocalFile();
}

} // namespace quarno::ui
