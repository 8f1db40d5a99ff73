/*
 * Resolves which quota library file the configured edition uses, checks that a library has every
 * table and column the computations read, and keeps a deciphered working copy attached to a
 * project connection through LinkedQuotaLibrary. It also builds the number, word, chapter and
 * range lookups the editors run against deB, deZS, deGZNR, deZJZS and deTM. Typed quota numbers go
 * through a candidate builder first and then a single query that ranks the candidates. The
 * adjustment rules come from the management database rather than from the library.
 */
#include "QuotaLibrary.h"

#include "Formula.h"
#include "IniFile.h"
#include "MaterialLibrary.h"
#include "StoredFiles.h"
#include "TDM.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace quarno {

namespace {
// Shown alone when deciphering fails, and as the first line above the specific reason when the
// check or the open fails.
const QString kLinkFailed = QStringLiteral("连接定额库失败，请检查。");
}

// A missing key and a value of only blanks both fall back to the default edition.
QString configuredQuotaEdition(const IniFile& config) {
    const QString edition = config.value(QStringLiteral("综合设置"), QStringLiteral("DEBB")).trimmed();
    return edition.isEmpty() ? kDefaultQuotaEdition : edition;
}

// When an edition has several glDEBB rows, the one with the lowest ID wins.
QString quotaLibraryFile(Database& management, const QString& edition, const StoredFiles& files) {
    const QString path =
        management.scalar(QStringLiteral("SELECT LJ FROM glDEBB WHERE BB=?1 ORDER BY ID LIMIT 1"), {edition})
            .toString();
    if (path.isEmpty())
        return QString();
    return files.XDToZD(path);
}

QString feeTemplateFolder(const QString& libraryFile) {
    if (libraryFile.isEmpty())
        return QString();
    // absolutePath is the folder holding the file, so "/lib/a.txsc" gives "/lib/标准费用/".
    return QFileInfo(libraryFile).absolutePath() + QStringLiteral("/标准费用/");
}

namespace {

// Kept as Latin-1 literals: the table name and its required columns as one comma-separated text.
struct RequiredTable {
    const char* name;
    const char* columns;
};

// Every table and column of the library that a computation or a lookup of the editor reads.
const RequiredTable kRequiredLibraryTables[] = {
    {"deB", "ID,BH,ZLID,FLID,XM,DW,JG,PG,ZJF,PX"},
    {"deBM", "FLID,ZLID,XM,PX"},
    {"deCJB", "BH,DH,MC,GG,DW,DWL,DWYL,JG,LB,PX,CJLX,MR"},
    {"deTM", "PX,GRXM,JXXM"},
    {"deZS", "QSH,ZZH,ZS"},
    {"deGZNR", "QSH,ZZH,ZS"},
    {"deZJZS", "FLID,ZS"},
    {"b2DQF", "LC1,LC2,DQF"},
    {"b2DQRS", "LB,GR1,GR2,RS"},
    {"b5GLF", "GS1,GS2,SL"},
    {"b5JLF", "JFE1,JFE2,SFJJ"},
    {"b5SJF", "JFE1,JFE2,SFJJ"},
    {"b5CKJD", "LX,JD1,JD2,JD3"},
    {"b5CKF", "LX,QS,ZZ,SFJJ,NCZ,FL"},
    {"scTM", "XM,XS,KXXS,LY,XMLX,BZTZ,BeiZhu,FJ,PX"},
};

} // namespace

// Stops at the first problem, so the message names at most one missing table or column. Columns
// are compared upper-cased on both sides, so "beizhu" satisfies "BeiZhu".
QString checkQuotaLibrary(Database& library) {
    const QString damage = library.quickCheck();
    if (!damage.isEmpty())
        return QStringLiteral("定额库已损坏：") + damage.section(QLatin1Char('\n'), 0, 0);
    for (const RequiredTable& t : kRequiredLibraryTables) {
        const QString table = QString::fromLatin1(t.name);
        if (!library.hasTable(table))
            return QStringLiteral("定额库缺少表 %1。").arg(table);
        QStringList present;
        for (const QString& c : library.columnsOf(table))
            present << c.toUpper();
        for (const QString& c : QString::fromLatin1(t.columns).split(QLatin1Char(',')))
            if (!present.contains(c.toUpper()))
                return QStringLiteral("定额库的表 %1 缺少列 %2。").arg(table, c);
    }
    return QString();
}

LinkedQuotaLibrary::~LinkedQuotaLibrary() {
    close();
}

// Every failure path removes the deciphered copy, and the members are set only after LinkTable
// succeeds, so isOpen stays false after any failure.
bool LinkedQuotaLibrary::open(TDM& dm, Database& project, const QString& storedLibraryFile, QString* error) {
    close();
    const QString copy = dm.DecDataFile(storedLibraryFile);
    if (copy.isEmpty()) {
        if (error)
            *error = kLinkFailed;
        return false;
    }
    QString problem;
    // The copy is opened read-only just for the check; the project gets the tables through
    // LinkTable afterwards.
    if (auto library = Database::open(copy, &problem, Database::Mode::ReadOnly))
        problem = checkQuotaLibrary(*library);
    else
        problem = QStringLiteral("定额库无法打开：") + problem;
    if (!problem.isEmpty()) {
        if (error)
            *error = kLinkFailed + QLatin1Char('\n') + problem;
        QFile::remove(copy);
        return false;
    }
    if (!dm.LinkTable(project, copy, error)) {
        QFile::remove(copy);
        return false;
    }
    dm_ = &dm;
    project_ = &project;
    workingCopy_ = copy;
    storedFile_ = storedLibraryFile;
    return true;
}

// Does nothing when not open, so both the destructor and open may call it freely.
void LinkedQuotaLibrary::close() {
    if (!project_)
        return;
    // Cached statements may still reference the attached schema.
    project_->clearStatementCache();
    dm_->DeleteLinkTable(*project_);
    QFile::remove(workingCopy_);
    project_ = nullptr;
    dm_ = nullptr;
    workingCopy_.clear();
}

// The letter prefix is only added when the text already has a "-"; a text without one gets the
// number prefix instead. With number prefix "3", "5" becomes 3-5, 3-05, 3-005. Only the part after
// the last "-" is padded, and a serial of three or more characters yields just the text.
QStringList quotaNumberCandidates(const QString& typed, const QString& numberPrefix,
                                  const QString& letterPrefix) {
    QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    const int firstDash = text.indexOf(QLatin1Char('-'));
    if (firstDash < 0) {
        text = numberPrefix + QLatin1Char('-') + text;
    } else {
        const QString head = text.left(firstDash);
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        if (digits.match(head).hasMatch())
            text = letterPrefix + text;
    }
    QStringList out{text};
    const int lastDash = text.lastIndexOf(QLatin1Char('-'));
    const QString prefix = text.left(lastDash + 1);
    const QString serial = text.mid(lastDash + 1);
    if (serial.size() == 1)
        out << prefix + QStringLiteral("0") + serial << prefix + QStringLiteral("00") + serial;
    else if (serial.size() == 2)
        out << prefix + QStringLiteral("0") + serial;
    return out;
}

// Unlike the candidates, this pads the part after the first "-", so "1-2-5" has the serial "2-5"
// of length 3 and stays as it is.
QString quotaNumberFilterText(const QString& typed) {
    const QString text = typed.trimmed();
    const int dash = text.indexOf(QLatin1Char('-'));
    if (dash < 0)
        return text;
    const QString serial = text.mid(dash + 1);
    if (serial.size() == 1)
        return text.left(dash + 1) + QStringLiteral("00") + serial;
    if (serial.size() == 2)
        return text.left(dash + 1) + QStringLiteral("0") + serial;
    return text;
}

// Upper-casing here lets a typed "1yd1-5" match the stored "1YD1-5".
QStringList replacementNumberCandidates(const QString& typed) {
    const QString text = typed.trimmed().toUpper();
    if (text.isEmpty())
        return {};
    QStringList out{text};
    const int lastDash = text.lastIndexOf(QLatin1Char('-'));
    if (lastDash < 0)
        return out;
    const QString prefix = text.left(lastDash + 1);
    const QString serial = text.mid(lastDash + 1);
    if (serial.size() == 1)
        out << prefix + QStringLiteral("0") + serial << prefix + QStringLiteral("00") + serial;
    else if (serial.size() == 2)
        out << prefix + QStringLiteral("0") + serial;
    return out;
}

QString findReplacementNumber(Database& db, const QString& typed) {
    QStringList numbers = replacementNumberCandidates(typed);
    if (numbers.isEmpty())
        return QString();
    // The query always binds three values, so a short list is filled by repeating the first:
    // "1YD1-123" becomes three copies of itself.
    while (numbers.size() < 3)
        numbers << numbers.first();
    // The ranking tries the exact text first, then the one-zero form, then the two-zero form;
    // equal numbers are ordered by PX and then by ID.
    const QVariant found = db.scalar(QStringLiteral("SELECT BH FROM deB WHERE BH IN (?1,?2,?3) "
                                                    "ORDER BY iif(BH=?1,0,iif(BH=?2,1,2)), PX, ID LIMIT 1"),
                                     {numbers[0], numbers[1], numbers[2]});
    return found.isValid() && !found.isNull() ? found.toString() : numbers.first();
}

QueryResult findQuotaItem(Database& db, const QString& typed, const QString& numberPrefix,
                          const QString& letterPrefix) {
    QStringList numbers = quotaNumberCandidates(typed, numberPrefix, letterPrefix);
    // "WHERE 0" returns an empty result that still has deB's columns.
    if (numbers.isEmpty())
        return db.query(QStringLiteral("SELECT * FROM deB WHERE 0"));
    // Same three-value padding as findReplacementNumber.
    while (numbers.size() < 3)
        numbers << numbers.first();
    // The number as typed wins over its padded forms.
    return db.query(QStringLiteral("SELECT * FROM deB WHERE BH IN (?1,?2,?3) "
                                   "ORDER BY iif(BH=?1,0,1), PX, ID LIMIT 1"),
                    {numbers[0], numbers[1], numbers[2]});
}

QStringList quotaSearchWords(const QString& text) {
    return librarySearchWords(text);
}

// With no words the condition is empty and the whole library is listed.
QueryResult searchQuotaItems(Database& db, const QString& text) {
    QVariantList params;
    const QString condition =
        librarySearchCondition(quotaSearchWords(text), QStringLiteral("XM"), QStringLiteral("ZJF"), &params);
    QString sql = QStringLiteral("SELECT * FROM deB");
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    sql += QStringLiteral(" ORDER BY PX, ID");
    return db.query(sql, params);
}

// Prefix match: code "0102" takes FLID "010203", and an empty code takes every row, because
// substr(FLID,1,0) is empty.
QueryResult chapterItems(Database& db, const QString& chapterCode) {
    return db.query(QStringLiteral("SELECT * FROM deB WHERE substr(FLID,1,length(?1))=?1 ORDER BY ID"),
                    {chapterCode});
}

QueryResult itemNotes(Database& db, const QString& quotaNumber) {
    return db.query(QStringLiteral("SELECT * FROM deZS WHERE ?1 BETWEEN QSH AND ZZH ORDER BY ID"),
                    {quotaNumber});
}

QueryResult workContents(Database& db, const QString& quotaNumber) {
    return db.query(QStringLiteral("SELECT * FROM deGZNR WHERE ?1 BETWEEN QSH AND ZZH ORDER BY ID"),
                    {quotaNumber});
}

QString chapterNote(Database& db, const QString& chapterCode) {
    return db.scalar(QStringLiteral("SELECT ZS FROM deZJZS WHERE FLID=?1 ORDER BY ID LIMIT 1"), {chapterCode})
        .toString();
}

// deTMPx matches deTM.PX; the machine flag selects JXXM instead of GRXM.
QString supplementName(Database& db, int deTMPx, bool machine) {
    const QString sql = machine ? QStringLiteral("SELECT JXXM FROM deTM WHERE PX=?1 ORDER BY ID LIMIT 1")
                                : QStringLiteral("SELECT GRXM FROM deTM WHERE PX=?1 ORDER BY ID LIMIT 1");
    return db.scalar(sql, {deTMPx}).toString();
}

// Each coefficient above 0 is added with a leading comma, and mid(1) drops the first one; with GR
// 1.1, JX 0, YB 1.2 and no XJ the text is 工日×formatNumber(1.1),仪表×formatNumber(1.2). A rule with
// no coefficient above 0 gives an empty text.
QString AdjustmentRule::coefficientText() const {
    const QString op = XJ ? QStringLiteral("＋") : QStringLiteral("×");
    QString text;
    if (GR > 0)
        text += QStringLiteral(",工日") + op + formatNumber(GR);
    if (JX > 0)
        text += QStringLiteral(",机械") + op + formatNumber(JX);
    if (YB > 0)
        text += QStringLiteral(",仪表") + op + formatNumber(YB);
    return text.mid(1);
}

// The length test keeps the text-ordered range from taking numbers of another length. For example
// "1-05" lies between "1-001" and "1-100" as text, but its length is 4 against 5, so it is
// excluded.
std::vector<AdjustmentRule> adjustmentRules(Database& management, const QString& quotaNumber) {
    std::vector<AdjustmentRule> rules;
    const QueryResult r = management.query(
        QStringLiteral("SELECT ID,QSH,ZZH,SM,BZ,TZQ,TZH,GR,JX,YB,bzGR,bzJX,bzYB,XJ,TJ,SZ,LB,PX FROM glDETZ "
                       "WHERE ?1 BETWEEN QSH AND ZZH AND length(QSH)=length(?1) ORDER BY PX, ID"),
        {quotaNumber});
    // Indexes follow the column order of the SELECT above, and the flag columns count as true when
    // they are non-zero.
    for (const auto& row : r.rows) {
        AdjustmentRule rule;
        rule.ID = row[0].toLongLong();
        rule.QSH = row[1].toString();
        rule.ZZH = row[2].toString();
        rule.SM = row[3].toString();
        rule.BZ = row[4].toString();
        rule.TZQ = row[5].toString();
        rule.TZH = row[6].toString();
        rule.GR = row[7].toDouble();
        rule.JX = row[8].toDouble();
        rule.YB = row[9].toDouble();
        rule.bzGR = row[10].toDouble();
        rule.bzJX = row[11].toDouble();
        rule.bzYB = row[12].toDouble();
        rule.XJ = row[13].toLongLong() != 0;
        rule.TJ = row[14].toLongLong() != 0;
        rule.SZ = row[15].toLongLong() != 0;
        rule.LB = row[16].toInt();
        rule.PX = row[17].toInt();
        rules.push_back(rule);
    }
    return rules;
}

} // namespace quarno
