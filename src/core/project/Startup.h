#pragma once

#include <QString>
#include <QVariantList>

namespace quarno {

class TDM;

// The program's data start-up and shut-down: the folders it writes into,
// the management and software-information working copies, and the clean-up
// of working copies an earlier run left behind.
class Startup {
public:
    explicit Startup(TDM& dm) : dm_(dm) {}

    // Prepares folders and databases and cleans up. Returns false when the
    // program must end; the reason has been shown.
    bool prepare();

    // Writes the management database back into its stored file and removes
    // the information working copy. Returns false (and keeps the management
    // working copy) when the stored file could not be written.
    bool shutdown();

    QString managementWorkingCopy() const;
    QString infoWorkingCopy() const;
    QString managementStoredFile() const;

    // The clean-up of an earlier run (also run by prepare()). Copies whose
    // row is gone and copies of projects never saved may hold edits that no
    // open offers again: each is offered for recovery into a project file
    // of the current project folder, and removed only when declined.
    void cleanUpWorkingCopies();

private:
    bool makeFolders();
    bool prepareManagement();
    void prepareInfo();
    void deleteOpenRows(const QVariantList& ids);
    void offerRecovery(const QString& copy);
    // Stores the copy as a new project file (catalogued when a project
    // folder is current); its path, or empty on failure.
    QString recoverIntoProjectFolder(const QString& copy, const QString& name);

    TDM& dm_;
};

} // namespace quarno
