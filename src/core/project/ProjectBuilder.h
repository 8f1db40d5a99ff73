#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

#include "Table4Entry.h"

namespace quarno {

class CalcHooks;
class Database;
class LinkedQuotaLibrary;
class TDM;
struct WorkContext;

// A project described as data: what `quarno-cli build` reads from JSON.
struct QuotaEntry {
    QString number; // quota number as typed, e.g. "1YD1-001" (completed with the work's prefix)
    double quantity = 0;
    // Adjustment rules to tick: glDETZ IDs (numbers) or their descriptions SM (texts).
    QVariantList adjustments;
};

struct WorkDescription {
    QString name;
    QString number;
    QString category = QStringLiteral("线路管道工程"); // 专业类别
    QString nature = QStringLiteral("新建工程");       // 工程性质
    QString quotaPrefix;                               // e.g. "1YD1"; empty: from the category
    QMap<QString, QString> info;                       // further JBXX columns: JSDW, SGDW, BZDW, ...
    QMap<QString, QString> parameters;                 // work parameters (GCCS csName → csValue)
    QList<QuotaEntry> items;
    QList<Table4Line> table4; // equipment and materials of Table 4 (and small building works)
};

struct ProjectDescription {
    QString name;
    QString number;
    QString stage = QStringLiteral("预算");
    QList<WorkDescription> works;

    // Reads the JSON form (see docs/project-description.md); false and
    // `error` (with the place in the document) on bad input.
    static bool fromJson(const QByteArray& json, ProjectDescription& out, QString* error);
};

// Builds project files from descriptions and recomputes stored projects,
// driving the engine as a user drives the project window: leaving the
// basic information of a new work, entering its quota items on Table 3,
// leaving the page.
class ProjectBuilder {
public:
    // `management` supplies the quota edition and the adjustment rules.
    // `hooks` carry the fee tables (Tables 4, 2, 5, 1); `recomputeAll`, when
    // given, recomputes a whole single work (recalc, and the end of a build).
    ProjectBuilder(TDM& dm, Database& management, CalcHooks* hooks = nullptr,
                   std::function<void(WorkContext&)> recomputeAll = {});

    bool build(const ProjectDescription& description, const QString& outputFile, QString* error);
    // Where the time of a recalc went, in milliseconds.
    struct RecalcTimes {
        qint64 open = 0;      // decipher the file, open it, link the quota library
        qint64 check = 0;     // of which the open-time check of the database (quick_check, schema)
        qint64 recompute = 0; // every single work's whole chain and the project row
        qint64 save = 0;      // copy the variants forward, close, encipher and write
    };
    // Recomputes every single work of a stored project and stores it again.
    bool recalc(const QString& file, QString* error, RecalcTimes* times = nullptr);

    // A large project for benchmarks: `works` single works of `items` quota
    // items each, taken in turn from the sample library, and `table4Lines`
    // Table 4 lines each, spread over the lists of the work's kind.
    static ProjectDescription generate(Database& library, int works, int items, int table4Lines = 0);

private:
    // The working copy opened with the configured quota library linked in.
    std::unique_ptr<Database> openWithLibrary(const QString& copy, LinkedQuotaLibrary& library,
                                              QString* error);
    bool buildWork(Database& project, const WorkDescription& work, qint64 gcid, QString* error);
    bool recomputeWork(Database& project, qint64 gcid);

    TDM& dm_;
    Database& management_;
    CalcHooks* hooks_;
    std::function<void(WorkContext&)> recomputeAll_;
};

} // namespace quarno
