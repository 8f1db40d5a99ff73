#pragma once

// The quota library's catalogue CJB of materials (13), machines (23) and instruments (33),
// edited in a working copy of the library. Every stored change of an entry is carried into the
// resource lines deCJB of the same kind and code, so quota items taken afterwards bring the new
// name, model (GG), unit and price; an entry without a code reaches no line.

#include "Database.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace quarno {

class LibraryWorkingCopy;
class TDM;

class ResourceCatalogue {
public:
    explicit ResourceCatalogue(TDM& dm);
    // Discards the copy unless a failed write-back keeps it.
    ~ResourceCatalogue();
    ResourceCatalogue(const ResourceCatalogue&) = delete;
    ResourceCatalogue& operator=(const ResourceCatalogue&) = delete;

    // Deciphers the stored library; "连接定额库失败，请检查。" when it cannot be read or has no
    // catalogue. Nothing is written back after a failed open.
    bool open(const QString& libraryFile);
    bool isOpen() const;
    Database* database() const;

    // The entries of one kind in PX order; with a search text only those holding every word in
    // MC + " " + GG or, letters without case, in ZJF.
    QueryResult entries(int cjlx, const QString& searchText = {}) const;
    // The ID of the entry of that kind whose DH is `code`, 0 when there is none.
    qint64 findCode(int cjlx, const QString& code) const;

    // The columns a user edits (DH never).
    static bool isEditableColumn(const QString& column);
    // Stores one value of an entry and carries the entry into the lines.
    bool setValue(qint64 id, const QString& column, const QVariant& value);
    // "多选统一设置成当前值": the value on every row of `ids`, each row stored and carried into
    // the lines. Returns the rows stored.
    int setValueOnRows(const QList<qint64>& ids, const QString& column, const QVariant& value);
    // "替换": the entry takes MC, GG, DW, JG, LB and BeiZhu of a library row and keeps its DH.
    bool replaceEntry(qint64 id, const QString& mc, const QString& gg, const QString& dw, double jg, int lb,
                      const QString& beiZhu);
    // Carries entry `id` into deCJB: lines of its CJLX and DH take its MC, GG, DW and JG. An
    // empty DH carries nothing. Returns the lines changed, -1 on failure.
    int propagate(qint64 id);
    // "整理拼音助记符": ZJF = the letter code of the trimmed MC + " " + GG, for every entry.
    bool rebuildSearchKeys();

    // Writes the copy back into the library file and closes it. A failure is reported and the
    // copy kept in the working-copy folder.
    bool close();

    // The names of the 类别 pick list in code order, the empty entry first, and their codes.
    static QStringList categoryNames();
    static int categoryCode(int index);
    // The shown name of a code ("" for 0).
    static QString categoryName(int code);

private:
    void info(const QString& text) const;
    bool store(qint64 id, const QString& column, const QVariant& value);

    TDM& dm_;
    std::unique_ptr<LibraryWorkingCopy> copy_;
};

} // namespace quarno
