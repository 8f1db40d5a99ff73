#pragma once

#include "Catalogue.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace quarno {

class Progress;
class TDM;

// One node of the catalogue as the project management window shows it.
struct CatalogueNode {
    int id = 0;
    QString zlid;
    QString flid;
    QString name;            // XMMC
    QString number;          // XMBH
    QString category;        // ZYLB
    QString stage;           // XMJD
    double cost = 0;         // GCZJ
    QString organisation;    // BZDW
    QString compiler;        // BZR
    QString date;            // BZRQ as "YYYY-MM-DD"
    bool ticked = false;     // SZ
    bool lastOpened = false; // ZHDK
    int px = 0;
    int fxpx = 0;
    QString path;        // XMLJ
    QString fileVersion; // WJBB2
    bool isProject() const { return zlid.compare(flid, Qt::CaseInsensitive) == 0; }
};

// The filter bar of the project management window.
struct CatalogueFilter {
    enum Kind { None, Number, Name, Category, Stage, Organisation, Compiler, Date };
    Kind kind = None;
    QString text; // the typed or chosen value; "全部" and empty mean no condition
    QDate from;
    QDate to;
    static QStringList kindNames(); // in Kind order from Number on
    // Whether the filter makes a condition at all.
    bool isActive() const;
};

// One row of glGZML.
struct ProjectFolder {
    int id = 0;
    QString path; // as stored, ".\"-relative under the program folder
    QString remark;
    bool isDefault = false;
    bool exists = true;
    int px = 0;
};

// The rules behind the project management window: reading and filtering
// the catalogue, ticks, ordering, opening, and the project folder list.
// Messages go through the data module's prompt.
class CatalogueBrowser {
public:
    explicit CatalogueBrowser(TDM& dm);

    // The catalogue in its order (PX, FXPX), filtered when a filter is
    // active: kinds that match on the project list whole projects, kinds
    // that match on single works list those works with their project nodes.
    QList<CatalogueNode> nodes(const CatalogueFilter& filter = CatalogueFilter()) const;
    // The condition of a filter after "select * from glXMGL a " (empty for
    // none), with its parameters.
    static QString filterCondition(const CatalogueFilter& filter, QVariantList& params);
    // The values offered for a kind chosen from a list (category, stage,
    // organisation, compiler); "全部" first for category and stage.
    QStringList filterValues(CatalogueFilter::Kind kind) const;

    // Ticks ("选择"), on project nodes only.
    void clearTicks();
    void tickAll();
    bool setTicked(int id, bool ticked);
    // Ticks the project nodes among `ids`, leaving others as they are.
    void tickProjects(const QList<int>& ids);
    // Makes `id` the only ticked project.
    void tickOnly(int id);
    QList<int> tickedProjects() const;

    // Opening the window: ticks cleared, the node opened last ticked.
    // Returns the ID of that node, or 0.
    int prepareOnOpen();

    // Moving: the project of `id` swaps its order with the previous (-1)
    // or next (+1) project.
    bool canMove(int id, int direction) const;
    bool move(int id, int direction);

    // The project node of a node (itself for a project node), and the
    // particulars that opening it needs. False when `id` is unknown.
    bool selectionFor(int id, CatalogueSelection& selection, QString& path) const;
    // Checks the file of the node's project; shows "找不到项目［...］，请检查。"
    // when it is missing. Returns the absolute path, or empty.
    QString projectFileFor(int id, CatalogueSelection& selection);

    // ---- project folders ----
    // The rows of glGZML in order; with `refresh` their YX is updated first.
    QList<ProjectFolder> folders(bool refresh);
    // "添加目录": the folder is stored ".\"-relative under the program folder.
    bool addFolder(const QString& folder);
    // "删除目录": asks first; the default and the system folder stay.
    bool removeFolder(int id);
    // Double-click on "默认": asks, makes the row the only default and
    // rebuilds the catalogue under `progress`.
    bool makeDefaultFolder(int id, Progress* progress);

private:
    TDM& dm_;
};

} // namespace quarno
