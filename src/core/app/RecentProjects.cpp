/*
 * Keeps the recent-projects list in memory and converts its paths through TDM. load resolves
 * stored paths to absolute ones, add works on absolute paths, and save writes them in TDM's saved
 * form.
 */
#include "RecentProjects.h"

#include "TDM.h"
#include "TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quarno {

RecentProjects::RecentProjects(TDM& dm) : dm_(dm) {}

QString RecentProjects::file() const {
    return dm_.paths().program(QStringLiteral("OpenList.dat"));
}

void RecentProjects::load() {
    paths_.clear();
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString text = decodeLocalText(f.readAll());
    // Only the first five distinct, existing files are kept. Duplicates and missing files take no
    // slot, and any later lines are ignored.
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QString absolute = dm_.XDToZD(line);
        if (!QFileInfo(absolute).isFile())
            continue;
        bool duplicate = false;
        for (const QString& p : paths_)
            duplicate = duplicate || p.compare(absolute, Qt::CaseInsensitive) == 0;
        if (!duplicate && paths_.size() < kMaxEntries)
            paths_ << absolute;
    }
}

bool RecentProjects::save() const {
    QSaveFile f(file());
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (const QString& p : paths_)
        f.write((dm_.GetSaveItemPath(p) + QLatin1Char('\n')).toUtf8());
    // QSaveFile replaces the file only on a successful commit, so a failed write leaves the old
    // list in place.
    return f.commit();
}

void RecentProjects::add(const QString& path) {
    const QString absolute = dm_.XDToZD(path);
    if (absolute.isEmpty())
        return;
    // Walks backwards so that removeAt does not shift entries that are still to be checked.
    for (int i = int(paths_.size()) - 1; i >= 0; --i)
        if (paths_[i].compare(absolute, Qt::CaseInsensitive) == 0)
            paths_.removeAt(i);
    paths_.prepend(absolute);
    while (paths_.size() > kMaxEntries)
        paths_.removeLast();
}

} // namespace quarno
