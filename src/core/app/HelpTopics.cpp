/*
 * Maps where the user is to a help page path relative to the help folder, then resolves such a
 * path to a file on disk. topicFor and settingsTopic only build relative topic strings, and
 * fileFor turns a topic into a file path, so callers go from topic to file. Any place, sub-page or
 * page index without its own page ends at the start page, either when the topic is chosen or when
 * its file is missing.
 */
#include "HelpTopics.h"

#include "AppPaths.h"

#include <QFileInfo>
#include <QUrl>

namespace quarno::help {

namespace {
const QString kStart = QStringLiteral("软件介绍.html");

// Falls back to the start page when subPage is negative, past the list's end, or names an empty
// entry; for Table5, sub-page 2 is such an empty entry and sub-page 4 is past the end.
QString pick(const QStringList& topics, int subPage) {
    return subPage >= 0 && subPage < topics.size() && !topics[subPage].isEmpty() ? topics[subPage] : kStart;
}
} // namespace

QString topicFor(Place place, int subPage) {
    const QString p = QStringLiteral("工程编制/");
    switch (place) {
    case Place::NoWindow:
    case Place::OtherProjectPage:
        return kStart;
    case Place::ProjectManagement:
        return QStringLiteral("项目管理/项目管理介绍.html");
    case Place::BasicInformation:
        return p + QStringLiteral("基本信息.html");
    case Place::Table3:
        return pick({p + QStringLiteral("表三甲(建筑安装工程量预算表).html"),
                     p + QStringLiteral("表三乙(建筑安装工程机械使用费预算表).html"),
                     p + QStringLiteral("表三丙(建筑安装工程仪器仪表使用费预算表).html")},
                    subPage);
    case Place::Table4Domestic:
        return pick({p + QStringLiteral("表四甲(主要材料表).html"),
                     p + QStringLiteral("表四甲(需要安装设备表).html"),
                     p + QStringLiteral("表四甲(不需要安装设备).html")},
                    subPage);
    case Place::Table4Imported:
        return pick({p + QStringLiteral("表四甲(引进主要材料表).html"),
                     p + QStringLiteral("表四甲(引进需安装设备表).html"),
                     p + QStringLiteral("表四甲(引进不需安装设备表).html")},
                    subPage);
    case Place::Table2:
        return p + QStringLiteral("表二（建筑安装工程费用表）.html");
    case Place::Table5:
        return pick({p + QStringLiteral("表五甲(工程建设其他费预算表%20).htm"),
                     p + QStringLiteral("表五乙(引进工程建设其他费表).html"), QString(),
                     p + QStringLiteral("表五丙(小型建筑工程费用表).html")},
                    subPage);
    case Place::Table1:
        return p + QStringLiteral("表一(工程总表).html");
    case Place::Audit:
        return p + QStringLiteral("审计流程.html");
    case Place::Preview:
        return p + QStringLiteral("预览打印.html");
    }
    // Reached only for a value outside the enumerators, which the switch does not cover.
    return kStart;
}

QString settingsTopic(int page) {
    static const QStringList pages = {QStringLiteral("综合设置"), QStringLiteral("表一设置"),
                                      QStringLiteral("表二设置"), QStringLiteral("表三设置"),
                                      QStringLiteral("表四设置"), QStringLiteral("表五设置"),
                                      QStringLiteral("预览打印")};
    // value() returns the first page for an index out of range, so page 3 gives "参数设置/表三设置.html"
    // while page 9 or -1 gives "参数设置/综合设置.html".
    return QStringLiteral("参数设置/") + pages.value(page, pages.first()) + QStringLiteral(".html");
}

QString folder(const AppPaths& paths) {
    return paths.program(QStringLiteral("help/"));
}

bool installed(const AppPaths& paths) {
    return QFileInfo(folder(paths) + kStart).isFile();
}

QString fileFor(const AppPaths& paths, const QString& topic) {
    // Topic paths are URL paths ("%20" stands for a blank).
    const QString file = folder(paths) + QUrl::fromPercentEncoding(topic.toUtf8());
    // A topic whose page is missing falls back to the start page, which may itself be absent;
    // installed() tells the caller whether it exists.
    return QFileInfo(file).isFile() ? file : folder(paths) + kStart;
}

} // namespace quarno::help
