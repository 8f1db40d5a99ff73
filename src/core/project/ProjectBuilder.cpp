#include "ProjectBuilder.h"

#include "CalcDriver.h"
#include "Database.h"
#include "IniFile.h"
#include "ProjectRows.h"
#include "QuotaLibrary.h"
#include "ScopedFile.h"
#include "TDM.h"
#include "Table3Calc.h"
#include "Table3Records.h"
#include "WorkParameters.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quarno {

namespace {

// The JBXX columns a description may set besides name, number, category and nature.
const QStringList kInfoColumns = {QStringLiteral("ZYDH"), QStringLiteral("JSDW"), QStringLiteral("SGDW"),
                                  QStringLiteral("BZDW"), QStringLiteral("SJDW"), QStringLiteral("SJFZ"),
                                  QStringLiteral("SJZH"), QStringLiteral("SHR"),  QStringLiteral("SHZH"),
                                  QStringLiteral("BZR"),  QStringLiteral("BZZH"), QStringLiteral("SBCLK")};

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

QString defaultPrefix(const QString& category) {
    return category == QStringLiteral("设备安装工程") ? QStringLiteral("2YD1") : QStringLiteral("1YD1");
}

} // namespace

bool ProjectDescription::fromJson(const QByteArray& json, ProjectDescription& out, QString* error) {
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError)
        return fail(error,
                    QStringLiteral("JSON error at offset %1: %2").arg(parse.offset).arg(parse.errorString()));
    if (!doc.isObject())
        return fail(error, QStringLiteral("the description must be a JSON object"));
    const QJsonObject root = doc.object();
    const QJsonObject project = root.value(QStringLiteral("project")).toObject();
    out = ProjectDescription{};
    out.name = project.value(QStringLiteral("name")).toString().trimmed();
    out.number = project.value(QStringLiteral("number")).toString();
    out.stage = project.value(QStringLiteral("stage")).toString(QStringLiteral("预算"));
    if (out.name.isEmpty())
        return fail(error, QStringLiteral("project.name is missing"));
    const QJsonArray works = root.value(QStringLiteral("works")).toArray();
    if (works.isEmpty())
        return fail(error, QStringLiteral("works: at least one single work is needed"));
    for (int w = 0; w < works.size(); ++w) {
        const QString where = QStringLiteral("works[%1]").arg(w);
        if (!works[w].isObject())
            return fail(error, where + QStringLiteral(" must be an object"));
        const QJsonObject o = works[w].toObject();
        WorkDescription work;
        work.name = o.value(QStringLiteral("name")).toString().trimmed();
        if (work.name.isEmpty())
            return fail(error, where + QStringLiteral(".name is missing"));
        work.number = o.value(QStringLiteral("number")).toString();
        work.category = o.value(QStringLiteral("category")).toString(QStringLiteral("线路管道工程"));
        if (work.category != QStringLiteral("线路管道工程") &&
            work.category != QStringLiteral("设备安装工程"))
            return fail(error, where + QStringLiteral(".category must be 线路管道工程 or 设备安装工程"));
        work.nature = o.value(QStringLiteral("nature")).toString(QStringLiteral("新建工程"));
        work.quotaPrefix = o.value(QStringLiteral("quotaPrefix")).toString(defaultPrefix(work.category));
        const QJsonObject info = o.value(QStringLiteral("info")).toObject();
        for (auto it = info.begin(); it != info.end(); ++it) {
            if (!kInfoColumns.contains(it.key()))
                return fail(error,
                            where + QStringLiteral(".info.%1 is not a field of a single work").arg(it.key()));
            work.info.insert(it.key(), it.value().toString());
        }
        const QJsonObject parameters = o.value(QStringLiteral("parameters")).toObject();
        for (auto it = parameters.begin(); it != parameters.end(); ++it) {
            if (!findWorkParameter(it.key()))
                return fail(error,
                            where + QStringLiteral(".parameters.%1 is not a work parameter").arg(it.key()));
            const QJsonValue v = it.value();
            QString text;
            if (v.isBool())
                text = boolText(v.toBool());
            else if (v.isDouble())
                text = QString::number(v.toDouble(), 'g', 15);
            else
                text = v.toString();
            work.parameters.insert(it.key(), text);
        }
        const QJsonArray table4 = o.value(QStringLiteral("table4")).toArray();
        for (int i = 0; i < table4.size(); ++i) {
            const QString at = where + QStringLiteral(".table4[%1]").arg(i);
            const QJsonObject lo = table4[i].toObject();
            Table4Line line;
            line.block = lo.value(QStringLiteral("block")).toInt(-1);
            if (!isTable4Block(line.block))
                return fail(error, at + QStringLiteral(".block must be one of 0, 10, 20, 30, 40, 50, 60"));
            line.name = lo.value(QStringLiteral("name")).toString().trimmed();
            if (line.name.isEmpty())
                return fail(error, at + QStringLiteral(".name is missing"));
            line.model = lo.value(QStringLiteral("model")).toString();
            line.unit = lo.value(QStringLiteral("unit")).toString();
            const double quantity = lo.value(QStringLiteral("quantity")).toDouble(-1);
            const double price = lo.value(QStringLiteral("price")).toDouble(0);
            const double foreign = lo.value(QStringLiteral("foreignPrice")).toDouble(0);
            if (quantity < 0 || price < 0 || foreign < 0)
                return fail(error, at + QStringLiteral(": quantity and prices must be numbers of 0 or more"));
            line.quantity = quantity;
            line.price = price;
            line.foreignPrice = foreign;
            line.category = lo.value(QStringLiteral("category")).toInt(0);
            line.source = lo.value(QStringLiteral("source")).toInt(0);
            work.table4 << line;
        }
        const QJsonArray items = o.value(QStringLiteral("items")).toArray();
        for (int i = 0; i < items.size(); ++i) {
            const QString at = where + QStringLiteral(".items[%1]").arg(i);
            const QJsonObject io = items[i].toObject();
            QuotaEntry entry;
            entry.number = io.value(QStringLiteral("number")).toString().trimmed();
            if (entry.number.isEmpty())
                return fail(error, at + QStringLiteral(".number is missing"));
            const QJsonValue q = io.value(QStringLiteral("quantity"));
            if (!q.isDouble() || q.toDouble() < 0)
                return fail(error, at + QStringLiteral(".quantity must be a number of 0 or more"));
            entry.quantity = q.toDouble();
            for (const QJsonValue& a : io.value(QStringLiteral("adjustments")).toArray())
                entry.adjustments << (a.isDouble() ? QVariant(qint64(a.toDouble())) : QVariant(a.toString()));
            work.items << entry;
        }
        out.works << work;
    }
    return true;
}

ProjectBuilder::ProjectBuilder(TDM& dm, Database& management, CalcHooks* hooks,
                               std::function<void(WorkContext&)> recomputeAll)
    : dm_(dm), management_(management), hooks_(hooks), recomputeAll_(std::move(recomputeAll)) {}

bool ProjectBuilder::buildWork(Database& project, const WorkDescription& work, qint64 gcid, QString* error) {
    const IniFile config(dm_.paths().configFile());
    for (auto it = work.parameters.begin(); it != work.parameters.end(); ++it)
        SetWorkParameter(dm_, project, gcid, it.key(), it.value());

    CalcDriver driver(dm_, project, gcid, hooks_);
    driver.readProgramSettings(config);
    driver.setNumberPrefix(work.quotaPrefix);
    // Leaving the basic information of a new work, with its fields set.
    PageMarks& marks = driver.marks();
    marks.basicInfo = kMarkNewWork;
    marks.category = marks.nature = marks.area = marks.distance = kMarkChanged;
    driver.OnLeavePage(EditorPage::BasicInfo, EditorPage::Table3);
    driver.OnEnterPage(EditorPage::Table3);

    WorkContext& ctx = driver.context();
    const QString letters = work.quotaPrefix.left(3);
    auto tx = std::make_unique<Transaction>(project);
    for (const QuotaEntry& entry : work.items) {
        const QueryResult found = findQuotaItem(project, entry.number, work.quotaPrefix, letters);
        const qint64 libraryId = found.value(0, QStringLiteral("ID")).toLongLong();
        if (libraryId == 0)
            return fail(
                error,
                QStringLiteral("%1: quota item %2 is not in the quota library").arg(work.name, entry.number));
        // The blank line of a new work takes the first item, as in the grid.
        qint64 row =
            project
                .scalar(QStringLiteral("select ID from B3J where GCID=?1 and ZLID like 'LS%' order by PX "
                                       "limit 1"),
                        {gcid}, 0)
                .toLongLong();
        if (row > 0)
            CopyLibraryQuotaItem(dm_, project, row, libraryId, ctx.variant.prefix);
        else
            row = appendQuotaItem(dm_, project, gcid, libraryId, ctx.variant.prefix);
        if (row <= 0)
            return fail(
                error, QStringLiteral("%1: quota item %2 could not be entered").arg(work.name, entry.number));
        project.exec(QStringLiteral("update B3J set %1SL=?2 where ID=?1").arg(ctx.variant.prefix),
                     {row, entry.quantity});
        RecomputeQuotaRow(ctx, row, QuotaRowEdit::Quantity);
        if (!entry.adjustments.isEmpty()) {
            const QString bh =
                project.scalar(QStringLiteral("select BH from B3J where ID=?1"), {row}).toString();
            std::vector<AdjustmentRule> rules = adjustmentRules(management_, bh);
            for (const QVariant& wanted : entry.adjustments) {
                bool matched = false;
                for (AdjustmentRule& r : rules) {
                    const bool hit = wanted.typeId() == QMetaType::LongLong ? r.ID == wanted.toLongLong()
                                                                            : r.SM == wanted.toString();
                    if (hit) {
                        r.SZ = true;
                        matched = true;
                    }
                }
                if (!matched)
                    return fail(error, QStringLiteral("%1: quota item %2 has no adjustment %3")
                                           .arg(work.name, entry.number, wanted.toString()));
            }
            if (!ApplyQuotaAdjustments(ctx, row, rules))
                return fail(error, QStringLiteral("%1: the adjustments of %2 could not be applied")
                                       .arg(work.name, entry.number));
        }
        marks.table3 = marks.table3A = kMarkChanged;
    }
    deleteBlankLines(dm_, project, gcid);
    ComputeTable3Totals(ctx);
    tx.reset();
    marks.table3 = marks.table3A = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table3, EditorPage::Table4Domestic);

    // Table 4: the lines of each list, then leaving the domestic and the
    // imported page.
    bool domestic = false, imported = false;
    for (const Table4Line& line : work.table4) {
        if (appendTable4Line(project, gcid, line, error) == 0)
            return false;
        (line.block >= 30 && line.block < 60 ? imported : domestic) = true;
    }
    if (domestic) {
        marks.table4Domestic = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Domestic, EditorPage::Table4Imported);
    }
    if (imported) {
        marks.table4Imported = kMarkChanged;
        driver.OnLeavePage(EditorPage::Table4Imported, EditorPage::Table2);
    }
    // Then the whole budget of the work, as visiting every page leaves it.
    if (recomputeAll_)
        recomputeAll_(ctx);
    return true;
}

std::unique_ptr<Database> ProjectBuilder::openWithLibrary(const QString& copy, LinkedQuotaLibrary& library,
                                                          QString* error) {
    auto project = Database::open(copy, error);
    if (!project)
        return nullptr;
    const QString libraryFile =
        quotaLibraryFile(management_, configuredQuotaEdition(IniFile(dm_.paths().configFile())), dm_.files());
    if (!library.open(dm_, *project, libraryFile, error))
        return nullptr;
    return project;
}

bool ProjectBuilder::build(const ProjectDescription& description, const QString& outputFile, QString* error) {
    const QString copy = dm_.DecDataFile(dm_.paths().program(QStringLiteral("BZ/XM.bxm")));
    if (copy.isEmpty())
        return fail(error, QStringLiteral("the project template BZ/XM.bxm cannot be read"));
    ScopedFile cleanup(copy);
    // The library unlinks from the connection before the connection closes.
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library;
    project = openWithLibrary(copy, library, error);
    if (!project)
        return false;
    const IniFile config(dm_.paths().configFile());

    const QString version = TDM::GetFileVerSion();
    const WorkDescription& first = description.works.first();
    const int firstId = ProjectRows::writeNewProjectRows(*project, nullptr, first.name, dm_.userName, version,
                                                         QString(), error);
    if (firstId == 0)
        return false;
    QList<qint64> ids{firstId};
    for (int i = 1; i < description.works.size(); ++i) {
        const int id = ProjectRows::addWork(*project, description.works[i].name, dm_.userName, version,
                                            QString(), error);
        if (id == 0)
            return false;
        ids << id;
    }
    for (int i = 0; i < description.works.size(); ++i) {
        const WorkDescription& w = description.works[i];
        WorkInfo info = ProjectRows::readWork(*project, int(ids[i]));
        info.XMMC = w.name;
        info.XMBH = w.number;
        info.ZYLB = w.category;
        info.GCXZ = w.nature;
        for (auto it = w.info.begin(); it != w.info.end(); ++it) {
            const QString& k = it.key();
            QString* fields[] = {&info.ZYDH, &info.JSDW, &info.SGDW, &info.SJDW, &info.BZDW, &info.SJFZ,
                                 &info.SJZH, &info.SHR,  &info.SHZH, &info.BZR,  &info.BZZH, &info.SBCLK};
            const char* names[] = {"ZYDH", "JSDW", "SGDW", "SJDW", "BZDW", "SJFZ",
                                   "SJZH", "SHR",  "SHZH", "BZR",  "BZZH", "SBCLK"};
            for (size_t f = 0; f < std::size(names); ++f)
                if (k == QLatin1String(names[f]))
                    *fields[f] = it.value();
        }
        if (!ProjectRows::saveWork(*project, info, version, error))
            return false;
        seedWorkParameters(dm_, *project, ids[i], config);
        if (!buildWork(*project, w, ids[i], error))
            return false;
    }
    ProjectInfo info;
    info.name = description.name;
    info.number = description.number;
    info.stage = description.stage;
    if (!ProjectRows::updateProjectRow(*project, info, error))
        return false;
    copyVariantsForward(dm_, *project, Variant::fromConfig(config).prefix);
    library.close();
    project.reset();
    if (!dm_.EncDataFile(copy, QFileInfo(outputFile).absoluteFilePath(), false))
        return fail(error, QStringLiteral("%1: the project file could not be written").arg(outputFile));
    return true;
}

bool ProjectBuilder::recomputeWork(Database& project, qint64 gcid) {
    CalcDriver driver(dm_, project, gcid, hooks_);
    driver.readProgramSettings(IniFile(dm_.paths().configFile()));
    WorkContext& ctx = driver.context();
    RecomputeAllQuotaRows(ctx);
    if (recomputeAll_) {
        recomputeAll_(ctx);
        return true;
    }
    ComputeTable3Totals(ctx);
    PageMarks& marks = driver.marks();
    marks.table3 = marks.table3A = marks.table3B = marks.table3C = kMarkChanged;
    driver.OnLeavePage(EditorPage::Table3, EditorPage::Table2);
    return true;
}

bool ProjectBuilder::recalc(const QString& file, QString* error, RecalcTimes* times) {
    QElapsedTimer timer;
    timer.start();
    RecalcTimes local;
    RecalcTimes& t = times ? *times : local;
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const QString copy = dm_.DecDataFile(absolute);
    if (copy.isEmpty())
        return fail(error, QStringLiteral("%1: not a readable project file").arg(file));
    ScopedFile cleanup(copy);
    // The library unlinks from the connection before the connection closes.
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library;
    project = openWithLibrary(copy, library, error);
    if (!project)
        return false;
    const IniFile config(dm_.paths().configFile());
    t.open = timer.restart();
    const QueryResult works = project->query(QStringLiteral("select ID from JBXX where not XM order by PX"));
    for (const auto& row : works.rows)
        recomputeWork(*project, row[0].toLongLong());
    if (!ProjectRows::updateProjectRow(*project, ProjectRows::readProject(*project), error))
        return false;
    t.recompute = timer.restart();
    copyVariantsForward(dm_, *project, Variant::fromConfig(config).prefix);
    library.close();
    project.reset();
    if (!dm_.EncDataFile(copy, absolute, false))
        return fail(error, QStringLiteral("%1: the project file could not be written").arg(file));
    t.save = timer.elapsed();
    return true;
}

ProjectDescription ProjectBuilder::generate(Database& library, int works, int items, int table4Lines) {
    ProjectDescription d;
    d.name = QStringLiteral("生成项目（%1个单项工程，每个%2条定额）").arg(works).arg(items);
    const QueryResult line =
        library.query(QStringLiteral("select BH from deB where BH like '1YD%' order by PX"));
    const QueryResult equipment =
        library.query(QStringLiteral("select BH from deB where BH like '2YD%' order by PX"));
    for (int w = 0; w < works; ++w) {
        WorkDescription work;
        const bool isEquipment = w % 2 == 1;
        const QueryResult& source = isEquipment ? equipment : line;
        work.name = QStringLiteral("单项工程%1").arg(w + 1, 3, 10, QLatin1Char('0'));
        work.category = isEquipment ? QStringLiteral("设备安装工程") : QStringLiteral("线路管道工程");
        work.quotaPrefix = defaultPrefix(work.category);
        for (int i = 0; i < items && !source.rows.empty(); ++i) {
            QuotaEntry e;
            e.number = source.rows[size_t(i) % source.rows.size()][0].toString();
            e.quantity = 1 + (i * 7) % 50;
            work.items << e;
        }
        // Table 4 lines: materials of every category and both sources, installed and
        // non-installed equipment, imported equipment in foreign currency and small building
        // works, in a fixed rotation so that every list of the work's kind has lines.
        static const int lineBlocks[] = {0, 0, 0, 0, 0, 0, 10, 20, 60};
        static const int equipmentBlocks[] = {0, 0, 0, 10, 10, 20, 40, 50, 60};
        static const int categories[] = {10, 20, 30, 40, 50, 60};
        bool foreign = false;
        for (int i = 0; i < table4Lines; ++i) {
            Table4Line t;
            t.block = isEquipment ? equipmentBlocks[i % 9] : lineBlocks[i % 9];
            t.name = QStringLiteral("生成%1").arg(i + 1);
            t.model = QStringLiteral("规格%1").arg(i % 17);
            t.unit = t.block == 0 ? QStringLiteral("m") : QStringLiteral("台");
            t.quantity = 1 + (i * 13) % 40;
            if (t.block >= 30 && t.block < 60) {
                t.foreignPrice = 100 + (i * 37) % 900;
                foreign = true;
            } else {
                t.price = 10 + (i * 29) % 2000;
            }
            if (t.block == 0)
                t.category = categories[(i / 9) % 6];
            t.source = i % 2 ? 20 : 10;
            work.table4 << t;
        }
        if (foreign) {
            work.parameters.insert(QStringLiteral("b4YJQC"), boolText(true));
            work.parameters.insert(QStringLiteral("b4WBBZ"), QStringLiteral("美元"));
            work.parameters.insert(QStringLiteral("b4WBHL"), QStringLiteral("683.46"));
        }
        if (table4Lines > 0) {
            work.parameters.insert(QStringLiteral("b4BAZSB"), boolText(true));
            work.parameters.insert(QStringLiteral("b5XXJZF"), boolText(true));
        }
        d.works << work;
    }
    return d;
}

} // namespace quarno
