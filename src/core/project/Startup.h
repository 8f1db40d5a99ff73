#pragma once

#include <QString>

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

    // The clean-up of an earlier run (also run by prepare()).
    void cleanUpWorkingCopies();

private:
    bool makeFolders();
    bool prepareManagement();
    void prepareInfo();

    TDM& dm_;
};

} // namespace quarno
