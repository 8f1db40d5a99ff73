#pragma once

// The quota library (定额库): finding the file of the configured edition, linking its
// working copy into a project connection, and the lookups every editor shares: number
// completion, word search, browsing by chapter, notes and work contents by number range,
// and the adjustment rules of the management database (glDETZ).

#include "Database.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quarno {

class TDM;
class IniFile;
class StoredFiles;

inline const QString kDefaultQuotaEdition = QStringLiteral("广电定额2008版");

// The edition named by config.ini ("综合设置", DEBB), default 广电定额2008版.
QString configuredQuotaEdition(const IniFile& config);

// The library file of an edition from glDEBB (LJ, ".\"-relative paths resolved). An edition
// without a row gives an empty text, and every lookup then finds nothing.
QString quotaLibraryFile(Database& management, const QString& edition, const StoredFiles& files);

// The folder "标准费用/" beside the library file (with a trailing "/"), empty when the library
// path is empty.
QString feeTemplateFolder(const QString& libraryFile);

// What is missing from an open quota library for the computations and the editor's lookups
// (tables and columns they read: deB, deCJB, deTM, the Table 2 and Table 5 reference tables,
// the Table 4 fee names), or whether it is damaged; an empty text when nothing is. The text
// is the reason shown after "连接定额库失败，请检查。".
QString checkQuotaLibrary(Database& library);

// A library working copy linked into a project connection for the life of the object: the
// stored library is deciphered, attached (TDM::LinkTable), and on destruction unlinked and
// its working copy removed.
class LinkedQuotaLibrary {
public:
    LinkedQuotaLibrary() = default;
    ~LinkedQuotaLibrary();
    LinkedQuotaLibrary(const LinkedQuotaLibrary&) = delete;
    LinkedQuotaLibrary& operator=(const LinkedQuotaLibrary&) = delete;

    // False (and `error`) when the file cannot be deciphered or attached, or is not a quota
    // library the computations can read (checkQuotaLibrary): a wrong library would make every
    // read of it fail and its fees 0. The project is then left without the library tables.
    bool open(TDM& dm, Database& project, const QString& storedLibraryFile, QString* error = nullptr);
    void close();
    bool isOpen() const { return project_ != nullptr; }
    QString workingCopy() const { return workingCopy_; }
    QString storedFile() const { return storedFile_; }

private:
    TDM* dm_ = nullptr;
    Database* project_ = nullptr;
    QString workingCopy_;
    QString storedFile_;
};

// The numbers searched for a typed quota number, in order: the trimmed text (with the number
// prefix and "-" in front when it has no "-", with the letter prefix in front when the part
// before its first "-" is all digits), then the serial padded to three digits.
// "3-5" with letter prefix "1YD" → 1YD3-5, 1YD3-05, 1YD3-005.
QStringList quotaNumberCandidates(const QString& typed, const QString& numberPrefix,
                                  const QString& letterPrefix);

// The text the quota list is narrowed to while a number is typed into the grid: the part after
// the first "-" padded to three digits ("1YD1-5" → 1YD1-005, "1YD1-12" → 1YD1-012); the list
// keeps the numbers holding it. Empty for an empty text.
QString quotaNumberFilterText(const QString& typed);

// The numbers a search by number in the replacement list tries, in order: the trimmed text
// upper-cased and, only when it holds "-", its serial after the last "-" padded to three digits
// ("1YD1-5" → 1YD1-5, 1YD1-05, 1YD1-005). No prefix is put in front: "5" stays "5".
QStringList replacementNumberCandidates(const QString& typed);
// The library number such a search lands on: the first candidate that is a deB number (the text
// as typed first), or the upper-cased text itself when none is.
QString findReplacementNumber(Database& db, const QString& typed);

// The deB row of a typed number (columns of deB), or an empty result when the number is not in
// the library.
QueryResult findQuotaItem(Database& db, const QString& typed, const QString& numberPrefix,
                          const QString& letterPrefix);

// deB rows whose name holds every word of `text` (split at blanks and commas), or whose
// first-letter code does, letters without case ("%" and "_" match themselves); ordered by PX. An
// empty text lists the library.
QueryResult searchQuotaItems(Database& db, const QString& text);
// The words a search text is split into.
QStringList quotaSearchWords(const QString& text);

// deB rows of a chapter node (FLID starting with the node's code), in library order.
QueryResult chapterItems(Database& db, const QString& chapterCode);

// Item notes (deZS) and work contents (deGZNR) whose range QSH … ZZH holds the number.
QueryResult itemNotes(Database& db, const QString& quotaNumber);
QueryResult workContents(Database& db, const QString& quotaNumber);
// The note of a volume or chapter node (deZJZS).
QString chapterNote(Database& db, const QString& chapterCode);

// The name of a deTM supplement row (labour GRXM or machine JXXM); empty when missing.
QString supplementName(Database& db, int deTMPx, bool machine = false);

// One adjustment rule of glDETZ as the editor's rule grid holds it.
struct AdjustmentRule {
    qint64 ID = 0;
    QString QSH, ZZH, SM, BZ, TZQ, TZH;
    double GR = 0, JX = 0, YB = 0;
    double bzGR = 0, bzJX = 0, bzYB = 0;
    bool XJ = false; // rack-count rule: the labour coefficient is added per rack above 6
    bool TJ = false; // added by a user
    bool SZ = false; // ticked for the current item
    int LB = 0;      // exclusive group
    int PX = 0;

    // "工日×1.1", "工日＋0.5", "工日×1.15,机械×1.15": the coefficients above 0.
    QString coefficientText() const;
};

// The rules offered for an item: QSH ≤ number ≤ ZZH in text order and QSH as long as the
// number; listed in the maintenance order (PX).
std::vector<AdjustmentRule> adjustmentRules(Database& management, const QString& quotaNumber);

} // namespace quarno
