#pragma once

#include <QString>

namespace quarno {

struct AppPaths;

// Context help: HTML pages under the program folder's "help" folder,
// addressed by topic path.
namespace help {

// Where the user is when asking for help.
enum class Place {
    NoWindow,
    ProjectManagement,
    BasicInformation,
    Table3,
    Table4Domestic,
    Table4Imported,
    Table2,
    Table5,
    Table1,
    Audit,
    Preview,
    OtherProjectPage,
};

// The topic for a place and its sub-page ("软件介绍.html" for places and
// sub-pages without a topic of their own).
QString topicFor(Place place, int subPage = 0);

// Topics of the settings dialog's pages, by page index ("综合设置" = 0,
// "表一设置" ... "表五设置" = 1 ... 5, "预览打印" = 6).
QString settingsTopic(int page);

// The help folder ("help/" in the program folder).
QString folder(const AppPaths& paths);
// Whether the help is installed (its start page exists).
bool installed(const AppPaths& paths);
// The file of a topic; the start page when the topic has no page.
QString fileFor(const AppPaths& paths, const QString& topic);

inline const QString kMissing = QStringLiteral("帮助文件不存在！");

} // namespace help
} // namespace quarno
