#pragma once

#include <QString>
#include <QStringList>

namespace quarno {

class TDM;

// The recent-projects list ("OpenList.dat" in the program folder, one path
// a line, newest first, at most five).
class RecentProjects {
public:
    static constexpr int kMaxEntries = 5;

    explicit RecentProjects(TDM& dm);

    QString file() const;
    // Reads the file, resolves every path and drops files that no longer
    // exist. A missing file gives an empty list.
    void load();
    // Writes the list; paths under the program folder become ".\"-relative.
    bool save() const;

    // Puts `path` (made absolute) first, removing an equal entry compared
    // without letter case, and keeps at most four older entries.
    void add(const QString& path);

    const QStringList& paths() const { return paths_; }

private:
    TDM& dm_;
    QStringList paths_;
};

} // namespace quarno
