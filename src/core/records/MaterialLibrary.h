#pragma once

// Equipment and material libraries (设备材料库/*.txsc): the one word search of the program's
// libraries, and a working copy of a stored library for the dialogs that pick a line from it.

#include "Database.h"
#include "ScopedFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

namespace quarno {

class TDM;

// One row of a library's SCB table, as the callers take it (values, never a live row).
struct LibraryItem {
    qint64 id = 0;
    QString dh, mc, gg, dw;
    double jg = 0;
    int lb = 0;
    int ly = 0;
    QString fl, beiZhu, zjf;
    int px = 0;
};

// The SCB columns of a LibraryItem in the order `readLibraryItems` takes them:
// "ID,DH,MC,GG,DW,JG,LB,LY,FL,BeiZhu,ZJF,PX".
QString libraryItemColumns();
// The rows of "SELECT <libraryItemColumns()> FROM SCB …" as items.
QList<LibraryItem> readLibraryItems(const QueryResult& r);

// The words of a search text: split at blanks and at ASCII and full-width commas, empty
// words dropped.
QStringList librarySearchWords(const QString& text);

// `word` with "\", "%" and "_" escaped for `LIKE ? ESCAPE '\'`, so that they match themselves.
QString likeEscaped(const QString& word);

// The condition that every word is found in the name column or, letters without case, in the
// first-letter code column: "(name LIKE ? ESCAPE '\' OR upper(code) LIKE ? ESCAPE '\') AND …".
// Appends the bound values (%w% and %W%, W upper-cased) to `binds` in the order of the "?".
// The column names are the program's own, never user text. No words give an empty text.
QString librarySearchCondition(const QStringList& words, const QString& nameColumn, const QString& codeColumn,
                               QVariantList* binds);

// The folder of the equipment and material libraries inside the program folder.
inline const QString kMaterialLibraryFolder = QStringLiteral("设备材料库/");

// A deciphered working copy of one stored library, removed again when the object goes or
// another library is opened in it.
class MaterialLibraryCopy {
public:
    MaterialLibraryCopy() = default;
    ~MaterialLibraryCopy();
    MaterialLibraryCopy(const MaterialLibraryCopy&) = delete;
    MaterialLibraryCopy& operator=(const MaterialLibraryCopy&) = delete;

    // Opens program folder + "设备材料库/" + name + ".txsc". The previous working copy goes
    // first, so that a failed open leaves nothing open. False and `error` when the name is not
    // a plain file name, the file cannot be deciphered or has no SCB table.
    bool open(TDM& dm, const QString& libraryName, QString* error = nullptr);
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString libraryName() const { return name_; }
    QString workingCopy() const { return file_ ? file_->path() : QString(); }
    Database* database() const { return db_.get(); }

    // Decimals of prices (XSW.WS); 2 when the table has no row.
    int priceDigits() const { return priceDigits_; }

    // The rows in library order (PX); with a search text only those holding every word in MC
    // or, letters without case, in ZJF.
    QList<LibraryItem> items(const QString& searchText = {}) const;

    // The row whose MC and GG equal the given ones (without case); with an empty `gg` the first
    // row whose MC does.
    std::optional<LibraryItem> find(const QString& mc, const QString& gg) const;

private:
    std::optional<ScopedFile> file_; // declared first: removed after the connection is closed
    std::unique_ptr<Database> db_;
    QString name_;
    int priceDigits_ = 2;
};

} // namespace quarno
