/*
 * Builds a project working copy in a fixed order. It deciphers the management and project
 * templates into working copies, opens both as databases, links the quota library of the
 * configured edition into the project, then adds the project row and one single work. A failing
 * step reports into error_ and returns early, so valid_ stays false; tests check isValid() first.
 * The destructor runs in reverse: it closes the library, then the project and management
 * connections, and only then deletes the working-copy files. addWork, importFeeTemplate and
 * context all work on the project connection opened here.
 */
#include "ProjectFixture.h"

#include "IniFile.h"
#include "WorkParameters.h"

#include <QDateTime>
#include <QFile>

namespace quarno::test {

ProjectFixture::ProjectFixture(const QString& category) {
    dm = std::make_unique<TDM>(env.paths(), Secrets::defaults(), &prompt, &wait);
    dm->EvalShowMsg = false;
    managementCopy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/GL.bgl")));
    projectCopy = dm->DecDataFile(env.paths().program(QStringLiteral("BZ/XM.bxm")));
    // Both templates are deciphered before either is checked, so a copy that did succeed keeps its
    // path and the destructor still removes it.
    if (managementCopy.isEmpty() || projectCopy.isEmpty()) {
        error_ = QStringLiteral("cannot decipher the shipped templates");
        return;
    }
    // Both opens are attempted and both report into the same error_.
    management = Database::open(managementCopy, &error_);
    project = Database::open(projectCopy, &error_);
    if (!management || !project)
        return;
    IniFile config(env.paths().configFile());
    libraryFile = quotaLibraryFile(*management, configuredQuotaEdition(config), dm->files());
    if (!library.open(*dm, *project, libraryFile, &error_))
        return;
    // The project row takes PX 0 before addWork runs, so the first single work gets PX 1 from
    // max(PX)+1.
    project->exec(QStringLiteral("INSERT INTO JBXX(XMMC,XMJD,XM,PX) VALUES('测试项目','预算',1,0)"));
    // addWork returns 0 when its insert fails, so gcid > 0 is what marks the fixture valid.
    gcid = addWork(QStringLiteral("测试工程"), category);
    valid_ = gcid > 0;
}

ProjectFixture::~ProjectFixture() {
    library.close();
    project.reset();
    management.reset();
    if (!projectCopy.isEmpty())
        QFile::remove(projectCopy);
    if (!managementCopy.isEmpty())
        QFile::remove(managementCopy);
}

// PX is one past the largest in JBXX; coalesce turns an empty table's NULL max into 0, giving 1.
// On a failed insert error_ is set, 0 is returned and no parameters are seeded.
qint64 ProjectFixture::addWork(const QString& name, const QString& category) {
    const int px = project->scalar(QStringLiteral("SELECT coalesce(max(PX),0)+1 FROM JBXX")).toInt();
    if (!project->exec(
            QStringLiteral("INSERT INTO JBXX(XMMC,XM,GCXZ,ZYLB,ZYDH,BZR,BZRQ,PX,WJBB1) "
                           "VALUES(?1,0,'新建工程',?2,'GL','测试',?3,?4,?5)"),
            {name, category, QDateTime::currentDateTime().toString(Qt::ISODate), px, TDM::GetFileVerSion()},
            &error_))
        return 0;
    const qint64 id = project->lastInsertId();
    // config.ini is read again on each call, so values changed through setConfig reach works added
    // afterwards.
    seedWorkParameters(*dm, *project, id, IniFile(env.paths().configFile()));
    return id;
}

// The header documents 0 as the result for a number missing from deB; that is the 0 passed to
// scalar here.
qint64 ProjectFixture::libraryItem(const QString& bh) {
    return project->scalar(QStringLiteral("SELECT ID FROM deB WHERE BH=?1"), {bh}, 0).toLongLong();
}

void ProjectFixture::importFeeTemplate(qint64 work, const QString& category) {
    const QueryResult rows =
        readFeeTemplate(*dm, feeTemplateFile(libraryFile, category), QStringLiteral("QFB"));
    // Template YJ is bound to ?6, which fills YJ, csYJ and sjYJ, so every variant starts from the
    // template's value. The result of each insert is not checked.
    for (size_t i = 0; i < rows.size(); ++i)
        project->exec(
            QStringLiteral("INSERT INTO B2(GCID,ZLID,FLID,XH,XM,YJ,csYJ,sjYJ,bzYJ,bzFY,BeiZhu,SM,PX) "
                           "VALUES(?1,?2,?3,?4,?5,?6,?6,?6,?7,?8,?9,?10,?11)"),
            {work, rows.value(i, "ZLID"), rows.value(i, "FLID"), rows.value(i, "XH"), rows.value(i, "XM"),
             rows.value(i, "YJ"), rows.value(i, "bzYJ"), rows.value(i, "bzFY"), rows.value(i, "BeiZhu"),
             rows.value(i, "SM"), rows.value(i, "PX")});
}

WorkContext ProjectFixture::context(qint64 work, const QString& prefix) {
    WorkContext ctx(*dm, *project, work, Variant::fromDepartment(QString()));
    // "cs" selects 工程部 and "sj" selects 审计部; any other prefix, the empty default included, keeps
    // the empty department. The settings are loaded after the variant is chosen.
    if (prefix == QLatin1String("cs"))
        ctx.variant = Variant::fromDepartment(QStringLiteral("工程部"));
    else if (prefix == QLatin1String("sj"))
        ctx.variant = Variant::fromDepartment(QStringLiteral("审计部"));
    ctx.settings = WorkSettings::load(*project, work);
    return ctx;
}

void ProjectFixture::setConfig(const QString& section, const QString& key, const QString& value) {
    writeIniValue(env.paths().configFile(), section, key, value);
}

} // namespace quarno::test
