#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace quarno {

class Database;
class Progress;
class TDM;

// The catalogue particulars of a project opened from the project
// management window.
struct CatalogueSelection {
    int id = 0;          // the project node's ID
    QString name;        // its XMMC
    QString workKey;     // ZLID of the single work to show (8 characters)
    QString fileVersion; // WJBB2 of the catalogue row
};

// The project catalogue (glXMGL) of the management database: one node per
// project file of the current project folder and one per single work, tied
// to the files by the keys below. Every value that comes from a project file
// or a user is bound as a parameter.
//
// Keys: a project node has ZLID = FLID = its ID as five digits; a single work
// has ZLID = that key + its JBXX ID as three digits and FLID = the project
// key. A project is catalogued under a temporary order text first (a plain
// number, which never looks like a five-digit key) and rekeyed once its
// node's ID is known.
class Catalogue {
public:
    explicit Catalogue(TDM& dm);

    // "%.5d" of a project node's ID.
    static QString projectKey(int id);
    // The project key followed by the single work's JBXX ID as "%.3d".
    static QString workKey(const QString& projectKey, int jbxxId);

    // Copies the JBXX rows of an open project working copy into the
    // catalogue under the order text `orderText` (also the nodes' PX) and
    // gives them their final keys. `xmlj` is the path stored on the project
    // node. Returns the new project node's ID, or -1 when the copy has no
    // readable project row (nothing is left in the catalogue then).
    int catalogueWorkingCopy(Database& project, const QString& xmlj, const QString& orderText);

    // Deciphers a stored project file, catalogues it and deletes the
    // working copy. `file` may be absolute or ".\"-relative; the node keeps
    // it ".\"-relative when it lies under the program folder. -1 on failure.
    int catalogueProjectFile(const QString& file, const QString& orderText);

    // Empties the catalogue and catalogues every "*.gdxm" of `folder`
    // (absolute or ".\"-relative) in name order with the order texts 1, 2,
    // ... (a file's position in the list, also for files that fail). Files
    // that cannot be read are skipped and named in one message at the end.
    // A folder that does not exist gives an empty catalogue. Returns false
    // when the catalogue could not be emptied or a file was skipped.
    bool rebuildCatalogue(const QString& folder, Progress* progress);

    // Writes the program folder's "temp/info.ini" anew for the given nodes:
    // with `wholeProjects` the IDs are project nodes and every node of those
    // projects is described; otherwise the IDs are single-work nodes,
    // described with their project nodes. Returns whether the file was
    // written.
    bool SaveItemInfo(const QList<int>& ids, bool wholeProjects);
    // The same into `iniPath`; `fileNames` gives, by project node ID, the
    // file name a package holds the project under (its own base name when
    // absent).
    bool SaveItemInfo(const QList<int>& ids, bool wholeProjects, const QString& iniPath,
                      const QHash<int, QString>& fileNames);
    // The text of that info.ini (UTF-8), for writing it straight into a
    // package; `ok` tells whether the catalogue could be read.
    QByteArray itemInfo(const QList<int>& ids, bool wholeProjects, const QHash<int, QString>& fileNames,
                        bool* ok);

    // The current project folder (glGZML row with MR set), absolute with a
    // trailing "/"; empty when no folder is marked.
    QString currentProjectFolder() const;

    // Number of project nodes.
    int projectCount() const;
    // One more than the largest project PX, 1 on an empty catalogue.
    int nextProjectOrder() const;
    // Marks the single work opened last (ZHDK) by the first eight characters
    // of its key; every other mark is cleared.
    void markOpened(const QString& workKey8);
    // Moves the selection mark (SZ) to the node with this key.
    void markSelected(const QString& key);

    // Brings the nodes of a catalogued project in step with its open working
    // copy when it is saved: adds nodes for new single works (PX =
    // `projectOrder`), removes those of deleted works and copies the JBXX
    // particulars onto the project node (`catalogueId`) and every
    // single-work node. Returns false when a statement failed (its error
    // was shown).
    bool syncProject(Database& project, int catalogueId, const QString& projectKey, int projectOrder);

private:
    TDM& dm_;
};

} // namespace quarno
