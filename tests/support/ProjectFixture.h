#pragma once

#include "CalcContext.h"
#include "Database.h"
#include "QuotaLibrary.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"

#include <QString>
#include <memory>

namespace quarno::test {

// A project working copy as the project window has it: a temporary program folder seeded from
// the built one, the data module, the project template deciphered into a working copy, the
// sample quota library linked into it, the management database open, the project row and one
// single work with its parameters from config.ini.
class ProjectFixture {
public:
    explicit ProjectFixture(const QString& category = QStringLiteral("线路管道工程"));
    ~ProjectFixture();

    bool isValid() const { return valid_; }
    QString error() const { return error_; }

    // Adds a single work (JBXX row, GCCS from config.ini) and returns its GCID.
    qint64 addWork(const QString& name, const QString& category);
    // deB.ID of a library number; 0 when absent.
    qint64 libraryItem(const QString& bh);
    // Copies the Table 2 fee template of the category into B2 for the work.
    void importFeeTemplate(qint64 gcid, const QString& category);
    // A context for the work in the given variant, with the work's settings loaded.
    WorkContext context(qint64 gcid, const QString& prefix = QString());
    // Changes a value of the program's config.ini.
    void setConfig(const QString& section, const QString& key, const QString& value);

    TestEnv env{true};
    ScriptedPrompt prompt;
    ScriptedWait wait;
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Database> management;
    std::unique_ptr<Database> project;
    LinkedQuotaLibrary library; // destroyed before the project connection
    QString projectCopy;
    QString managementCopy;
    QString libraryFile; // the stored library
    qint64 gcid = 0;     // the first single work

private:
    bool valid_ = false;
    QString error_;
};

} // namespace quarno::test
