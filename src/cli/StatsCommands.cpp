// stats: the statistics workbook of project files, as the project
// management window makes it for the ticked projects.
#include "CliArgs.h"
#include "CliContext.h"
#include "Commands.h"

#include "ProjectStatistics.h"

#include <QFileInfo>

namespace quarno::cli {

namespace {

int runStats(const QStringList& args) {
    QString output;
    QStringList files;
    if (!outputAndFiles(args, output, files))
        return usageError(QStringLiteral("stats"));
    CliContext ctx;
    if (!ctx.isValid())
        return 1;
    QList<StatisticsProject> projects;
    for (const QString& file : files) {
        if (refuseMissing(file))
            return 1;
        // The number and name come from the file itself; a file that does
        // not read is passed on and named by the workbook's message.
        QString number, name = QFileInfo(file).completeBaseName();
        if (auto db = ctx.openReadOnly(file)) {
            const QueryResult r = db->query(QStringLiteral("select XMBH, XMMC from JBXX where XM limit 1"));
            if (r.ok && !r.rows.empty()) {
                number = r.rows[0][0].toString();
                name = r.rows[0][1].toString();
            }
        }
        projects << StatisticsProject{number, name, QFileInfo(file).absoluteFilePath()};
    }
    ProjectStatistics stats(ctx.dm());
    if (!stats.write(projects, output))
        return 1;
    out(QFileInfo(output).absoluteFilePath());
    return ctx.prompt().texts().isEmpty() ? 0 : 1;
}

CommandRegistrar statsCommand({QStringLiteral("stats"), QStringLiteral("stats -o OUT.xlsx FILE.gdxm..."),
                               QStringLiteral("writes the statistics workbook of the project files"),
                               runStats});

} // namespace

} // namespace quarno::cli
