#pragma once

// "工程合并": the items of a single work of another project file, with their resource lines,
// copied behind the items of the current work. All or nothing: the source is checked before
// anything is written, and the copy runs in one savepoint that a failure rolls back.

#include "CalcContext.h"
#include "ScopedFile.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace quarno {

class TDM;

struct SourceWork {
    qint64 id = 0;
    QString name;
};

// A project file chosen as the merge source: deciphered into a working copy, brought up to the
// program version there (the file itself is never changed) and checked as an opened project is.
// Its working copies go with the object.
class MergeSource {
public:
    MergeSource() = default;
    MergeSource(const MergeSource&) = delete;
    MergeSource& operator=(const MergeSource&) = delete;

    // False and `error` (the reason) when the file cannot be deciphered or read, or is not a
    // sound project file.
    bool open(TDM& dm, const QString& storedFile, QString* error = nullptr);
    // The single works (JBXX rows that are not the project row) in the order read.
    const QList<SourceWork>& works() const { return works_; }
    QString workingCopy() const;

private:
    std::optional<ScopedFile> deciphered_;
    std::optional<ScopedFile> upgraded_; // only when an upgrade made a copy of its own
    QList<SourceWork> works_;
};

struct MergeResult {
    bool merged = false;
    int rows = 0;  // item rows copied
    int lines = 0; // resource lines copied
    int mx = 0;    // the last item position before the merge
    qint64 firstRowId = 0;
    QString error; // why nothing was merged (empty when cancelled)
};

// Copies the item rows of `sourceWork` (positions -555 … 666660) to positions mx + their own,
// with their lines (kept only when they belong to a copied row), into the work of `ctx`; the
// lines are attached to the rows inserted by this merge and to no other. In sorted mode the
// copies take the chapter key of the row before mx, or keep their own when there is none. The
// Table 3A summary runs after. Nothing is written when a step fails. `ctx.db` must not be inside
// a transaction (the source is attached).
MergeResult mergeWork(WorkContext& ctx, const MergeSource& source, qint64 sourceWork);

// Picks one of several works; nothing on Cancel.
using SourceWorkPicker = std::function<std::optional<qint64>(const QList<SourceWork>& works)>;

// The whole command: asks for the file (in the current project folder), opens and checks it,
// takes its only work or lets `pickWork` choose, and merges under the wait window. Messages go
// through the prompt; a cancelled choice changes nothing.
MergeResult runWorkMerge(WorkContext& ctx, const SourceWorkPicker& pickWork);

} // namespace quarno
