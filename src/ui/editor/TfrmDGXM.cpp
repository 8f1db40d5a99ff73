/*
 * Hosts one open project file, with a tree of its works on the left and a tab stack of its pages
 * on the right, and tells a calculation driver of every page change. Changing tab, work or Table 3
 * sub-page follows one order: the shown page commits and leaves, the driver's OnLeavePage runs,
 * any embedded page widget is deleted, and then the next page is entered, with its widget built
 * again in its host tab. The suppress_ flag is set around every change the code makes to the
 * current tab or tree item, so the change handlers don't run that order a second time. The driver,
 * the fee chain and the page bindings exist only after loaded(), which newProject() and open()
 * call once the session is open; commands that need them return early before that.
 */
#include "TfrmDGXM.h"

#include "BasicInfoPage.h"
#include "IniFile.h"
#include "QuotaBrowser.h"
#include "ResourceLinePages.h"
#include "TDM.h"
#include "Table3APage.h"
#include "TfrmB1.h"
#include "TfrmB2.h"
#include "TfrmB4.h"
#include "TfrmB5.h"
#include "TfrmCKBL.h"
#include "TfrmPrint.h"
#include "TfrmTHCL.h"
#include "TfrmTJFY.h"
#include "WorkList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Item data role under which each work node of the tree keeps its work id; the project root node
// stores none.
constexpr int kIdRole = Qt::UserRole + 1;

// Shown on the pages whose windows are not built yet; leaving them still runs the driver, so
// the figures stay right.
QWidget* notYetAvailable(QWidget* parent) {
    // The label becomes the embedded widget of such a page, so releasePage deletes it on leaving
    // like any built page; it has no enter or leave action.
    auto* label = new QLabel(QStringLiteral("本页尚未提供。"), parent);
    label->setObjectName(QStringLiteral("lbNotYetAvailable"));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The material replacement dialog of the 3B, 3C and item-material pages, on the material
// libraries of the program folder with "定额分析库" chosen.
ReplacementChooser replacementChooser(TDM& dm) {
    // The chooser captures `dm` by reference, so it stays usable only as long as that TDM lives.
    return [&dm](QWidget* parent, const QString& kindWord, const QString& mc,
                 const QString& gg) -> std::optional<ReplacementValues> {
        const std::optional<LibraryItem> item = TfrmTHCL::choose(
            parent, dm, *dm.prompt(), kindWord, BasicInfo::materialLibraries(dm.paths().program(QString())),
            QStringLiteral("定额分析库"), mc, gg);
        // A cancelled choice gives nullopt, and the caller then has no values to apply.
        if (!item)
            return std::nullopt;
        return ReplacementValues{item->dh,     item->mc, item->gg, item->dw,
                                 item->beiZhu, item->jg, item->lb, item->ly};
    };
}
} // namespace

// session_ gets this window at construction, while driver_ and chain_ stay null until loaded();
// the two session callbacks below check for that.
TfrmDGXM::TfrmDGXM(TDM& dm, QWidget* parent) : ProjectWindow(parent), dm_(dm), session_(dm, this) {
    setObjectName(QStringLiteral("frmDGXM"));
    // Closing the window lets the page shown finish its leaving work first,
    // so that what was typed last is computed and saved.
    session_.onLeavingPage = [this] {
        // Before loaded() there is no driver, and with the session closed there is nothing to
        // compute.
        if (!driver_ || !session_.isOpen())
            return;
        // From the basic information too: a new work gets its rows before it is stored.
        leavePageAt(page_, PageBasicInfo);
    };
    // Saving runs finishPage first, so open cell editors commit and the driver runs the shown
    // page's save step before the file is written.
    session_.beforeSave = [this] { finishPage(); };
    setWindowTitle(QStringLiteral("单个项目"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split);

    auto* panel = new QGroupBox(QStringLiteral("工程管理"), split);
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(2, 2, 2, 2);
    tvGCGL_ = new QTreeWidget(panel);
    tvGCGL_->setObjectName(QStringLiteral("tvGCGL"));
    tvGCGL_->setHeaderHidden(true);
    pl->addWidget(tvGCGL_, 1);
    auto* buttons = new QHBoxLayout;
    // Buttons are added left to right in call order; each `slot` is connected to the clicked
    // signal of its own button.
    auto button = [&](const QString& name, const QString& text, auto slot) {
        auto* b = new QToolButton(panel);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, slot);
        buttons->addWidget(b);
    };
    button(QStringLiteral("btAdd"), QStringLiteral("添加"), [this] { addWork(); });
    button(QStringLiteral("btDelete"), QStringLiteral("删除"), [this] { deleteWork(); });
    button(QStringLiteral("btUp"), QStringLiteral("上移"), [this] { moveWork(true); });
    button(QStringLiteral("btDown"), QStringLiteral("下移"), [this] { moveWork(false); });
    pl->addLayout(buttons);

    pcDGXM_ = new QTabWidget(split);
    pcDGXM_->setObjectName(QStringLiteral("pcDGXM"));
    pcDGXM_->setTabPosition(QTabWidget::West);
    // The spacer tabs keep the page indexes of the stored layout; they are never shown.
    for (int i = 0; i < PageBasicInfo; ++i) {
        // Each disabled, hidden spacer takes one index, so basicInfo_ lands at index PageBasicInfo
        // and the tabs after it follow the order of the Page constants.
        pcDGXM_->addTab(new QWidget(pcDGXM_), QString());
        pcDGXM_->setTabEnabled(i, false);
        pcDGXM_->setTabVisible(i, false);
    }
    basicInfo_ = new BasicInfoPage(pcDGXM_);
    pcDGXM_->addTab(basicInfo_, QStringLiteral("  基本信息"));
    pcB3_ = new QTabWidget(pcDGXM_);
    pcB3_->setObjectName(QStringLiteral("pcB3"));
    // These three sub-tabs are added in Table3SubPage order, because the sub-tab index is cast
    // straight to that enum below and in loaded().
    table3A_ = new Table3APage(pcB3_);
    pcB3_->addTab(table3A_, QStringLiteral("表三甲（建筑安装工程量表）"));
    table3B_ = new ResourceTablePage(ResourceGrid::Machines, pcB3_);
    pcB3_->addTab(table3B_, QStringLiteral("表三乙（建筑安装工程机械使用费表）"));
    table3C_ = new ResourceTablePage(ResourceGrid::Instruments, pcB3_);
    pcB3_->addTab(table3C_, QStringLiteral("表三丙（建筑安装工程仪器仪表使用费表）"));
    connect(pcB3_, &QTabWidget::currentChanged, this, [this](int index) {
        // Only a switch made while Table 3 is shown reaches the driver; switches the code makes
        // itself are hidden by suppress_.
        if (suppress_ || !driver_ || page_ != PageTable3)
            return;
        // All three sub-pages leave, the driver hears that the old sub-page is left, and only then
        // is the new one set and entered.
        leaveTable3();
        driver_->OnLeaveTable3SubPage(driver_->table3SubPage());
        driver_->setTable3SubPage(static_cast<Table3SubPage>(index));
        enterTable3();
    });
    pcDGXM_->addTab(pcB3_, QStringLiteral("（建筑安装工程量表）"));
    // The later pages hold the widget of their page while it is shown.
    for (const QString& caption :
         {QStringLiteral("（国内器材表）"), QStringLiteral("（引进器材表）"),
          QStringLiteral("（建筑安装工程费用表）"), QStringLiteral("（工程建设其他费表）"),
          QStringLiteral("（工程总表）"), QStringLiteral("（工程审计）"), QStringLiteral("  预览打印")}) {
        // enterPageAt adds the embedded widget to host->layout(), so each host tab needs this
        // layout.
        auto* host = new QWidget(pcDGXM_);
        auto* hl = new QVBoxLayout(host);
        hl->setContentsMargins(0, 0, 0, 0);
        pcDGXM_->addTab(host, caption);
    }
    // These two stay hidden until updateTabs finds imported equipment or the GCSJ setting.
    pcDGXM_->setTabVisible(PageTable4Imported, false);
    pcDGXM_->setTabVisible(PageAudit, false);
    pcDGXM_->setCurrentIndex(PageBasicInfo);
    split->setStretchFactor(1, 1);
    split->setSizes({170, 1100});

    // The old page leaves knowing which page comes next, and page_ is updated before entering, so
    // the callbacks of the new page see it as current.
    connect(pcDGXM_, &QTabWidget::currentChanged, this, [this](int index) {
        if (suppress_)
            return;
        const int old = page_;
        leavePageAt(old, index);
        page_ = index;
        enterPageAt(index);
    });
    connect(tvGCGL_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (suppress_ || !item)
            return;
        if (!item->parent()) { // the project node stands for the first work
            // Choosing the root moves the selection to its first work, which calls this handler
            // again with a child node.
            if (item->childCount() > 0)
                tvGCGL_->setCurrentItem(item->child(0));
            return;
        }
        // selectWork ignores the current work and any id not in works_.
        selectWork(item->data(0, kIdRole).toInt());
    });
    // The root node and the window's listeners follow the project name as it is typed.
    connect(basicInfo_, &BasicInfoPage::projectNameEdited, this, [this](const QString& name) {
        if (QTreeWidgetItem* root = tvGCGL_->topLevelItem(0))
            root->setText(0, name);
        Q_EMIT projectNameChanged(name);
    });
    connect(basicInfo_, &BasicInfoPage::workNameEdited, this, [this](const QString& name) {
        if (QTreeWidgetItem* node = nodeOf(currentWork()))
            node->setText(0, name);
    });
    // The auto-locate box is stored in the configuration file each time it changes.
    connect(table3A_->browser()->autoLocateBox(), &QCheckBox::toggled, this, [this](bool on) {
        writeIniValue(dm_.paths().configFile(), QStringLiteral("综合设置"), QStringLiteral("AutoGotoDEK"),
                      on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    // The box is set after the connect, so a stored true is written back once, while an unchecked
    // value causes no toggle.
    table3A_->browser()->autoLocateBox()->setChecked(
        IniFile(dm_.paths().configFile())
            .boolValue(QStringLiteral("综合设置"), QStringLiteral("AutoGotoDEK"), false));
}

// The order of teardown matters: the callbacks are cleared, the embedded page is released, and
// only then do the pages drop their pointers into the driver's context and marks.
TfrmDGXM::~TfrmDGXM() {
    // The session outlives the driver and the pages: it must not call back into them.
    session_.onLeavingPage = nullptr;
    session_.beforeSave = nullptr;
    // The embedded page holds the driver: it goes first.
    releasePage();
    // The pages hold the driver's context: they let go before it does.
    table3A_->setWork(nullptr, nullptr, nullptr);
    table3B_->setWork(nullptr);
    table3C_->setWork(nullptr);
    basicInfo_->setMarks(nullptr);
}

// A new project needs both a successful session call and an open session; loaded(true) then starts
// on the basic information page.
bool TfrmDGXM::newProject() {
    if (!session_.newProject() || !session_.isOpen())
        return false;
    loaded(true);
    return true;
}

// An opened file starts on Table 3; `selection` goes to the session unchanged.
bool TfrmDGXM::open(const QString& path, const CatalogueSelection* selection) {
    if (!session_.open(path, selection) || !session_.isOpen())
        return false;
    loaded(false);
    return true;
}

// Builds the fee chain and driver for the session's current work, binds every page to them, fills
// the tree and the basic information, and enters the first page.
void TfrmDGXM::loaded(bool isNew) {
    newProject_ = isNew;
    Database& db = *session_.db();
    // The submitting department is read once here and passed to the chain, the driver and all
    // three Table 3 pages.
    const QString ssbm =
        IniFile(dm_.paths().configFile()).value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    // The same chain `quarno-cli build` runs: the fee templates beside the linked library, the
    // report numbers of the management database.
    const QString libraryFile =
        session_.libraryFile().isEmpty() ? ProjectSession::quotaLibraryFile(dm_) : session_.libraryFile();
    // The chain uses the session's linked library, or the program's quota library when the session
    // names none.
    chain_ = std::make_unique<FeeChain>(libraryFile, dm_.acSys());
    chain_->setSubmittingDepartment(ssbm);
    driver_ = std::make_unique<CalcDriver>(dm_, db, session_.work.id, this);
    driver_->setSubmittingDepartment(ssbm);
    // The driver stays in loading mode while the lists, bindings, tree and basic information are
    // filled, and leaves it once they are done.
    driver_->setLoading(true);
    // Each catalogue key gets its list of values from the system database for the basic
    // information page.
    QHash<QString, QStringList> values;
    for (const char* key : {"JSDW", "SGDW", "BZDW", "SJDW", "SJFZ", "SJZH", "SHR", "SHZH", "BZR", "BZZH"})
        values.insert(QString::fromLatin1(key),
                      BasicInfo::catalogueValues(dm_.acSys(), QString::fromLatin1(key)));
    basicInfo_->setLists(BasicInfo::materialLibraries(dm_.paths().program(QString())), values);
    // basicInfo_ keeps a pointer to the driver's marks; the destructor clears it before the driver
    // goes.
    basicInfo_->setMarks(&driver_->marks());
    table3A_->setWork(&dm_, &driver_->context(), &prefix_);
    table3A_->setSubmittingDepartment(ssbm);
    for (ResourceTablePage* page : {table3B_, table3C_}) {
        page->setWork(&driver_->context());
        page->setSubmittingDepartment(ssbm);
        page->setReplacementChooser(replacementChooser(dm_));
    }
    table3A_->itemLines()->setReplacementChooser(replacementChooser(dm_));
    // The driver starts on whichever Table 3 sub-tab is already current.
    driver_->setTable3SubPage(static_cast<Table3SubPage>(pcB3_->currentIndex()));
    fillTree();
    loadBasicInfo();
    driver_->setLoading(false);
    // A new project's first work starts with the same marks addWork sets: a new work, with changed
    // category, nature and area.
    if (isNew) {
        PageMarks& m = driver_->marks();
        m.basicInfo = kMarkNewWork;
        m.category = m.nature = m.area = kMarkChanged;
    }
    // A new project opens on basic information, an existing one on Table 3.
    const int first = isNew ? PageBasicInfo : PageTable3;
    updateTabs();
    // The tab changes with suppress_ set, so the change handler doesn't leave the old page_; page_
    // is then set and entered by hand.
    suppress_ = true;
    pcDGXM_->setCurrentIndex(first);
    suppress_ = false;
    page_ = first;
    enterPageAt(first);
}

void TfrmDGXM::updateTabs() {
    // Imported equipment comes from the current work's settings, and is false when there is no
    // driver.
    const bool imported = driver_ && driver_->context().settings.b4YJQC;
    // A work without imported equipment lands on 表四甲; the caller enters the page.
    if (!imported && page_ == PageTable4Imported) {
        suppress_ = true;
        pcDGXM_->setCurrentIndex(PageTable4Domestic);
        suppress_ = false;
        page_ = PageTable4Domestic;
    }
    pcDGXM_->setTabVisible(PageTable4Imported, imported);
    // The audit tab follows the GCSJ switch of the configuration file, false when it is absent.
    pcDGXM_->setTabVisible(PageAudit,
                           IniFile(dm_.paths().configFile())
                               .boolValue(QStringLiteral("综合设置"), QStringLiteral("GCSJ"), false));
}

// Rebuilds the tree from the database and selects the session's work; suppress_ keeps the rebuild
// from calling selectWork.
void TfrmDGXM::fillTree() {
    Database& db = *session_.db();
    suppress_ = true;
    tvGCGL_->clear();
    auto* root = new QTreeWidgetItem(tvGCGL_, {WorkList::projectName(db)});
    // works_ is filled in tree order, so a work's index in works_ equals its child index under the
    // root, which moveWork and deleteWork rely on.
    works_.clear();
    for (const WorkEntry& w : WorkList::works(db)) {
        auto* node = new QTreeWidgetItem(root, {w.name});
        node->setData(0, kIdRole, w.id);
        works_ << w.id;
    }
    tvGCGL_->expandAll();
    if (QTreeWidgetItem* node = nodeOf(session_.work.id))
        tvGCGL_->setCurrentItem(node);
    suppress_ = false;
}

// Linear search of the root's children; the root itself and unknown ids give null.
QTreeWidgetItem* TfrmDGXM::nodeOf(int id) const {
    QTreeWidgetItem* root = tvGCGL_->topLevelItem(0);
    if (!root)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->data(0, kIdRole).toInt() == id)
            return root->child(i);
    return nullptr;
}

// Reads the project row and the work's page parameters into basicInfo_, then derives the number
// prefix and the chapter sort state the driver uses.
void TfrmDGXM::loadBasicInfo() {
    Database& db = *session_.db();
    session_.project = ProjectRows::readProject(db);
    basicInfo_->load(session_.project, session_.work,
                     BasicInfo::WorkPageParameters::load(db, session_.work.id, newProject_), newProject_);
    // The prefix follows the work's ZYLB, and the Table 3A page reads it through the pointer it
    // got in setWork.
    prefix_ = QuotaPrefix::forCategory(session_.work.ZYLB);
    driver_->setNumberPrefix(prefix_.number);
    driver_->setSortedByChapter(isSortedByChapter(db, session_.work.id));
    table3A_->browser()->resetSearch();
}

// Copies the page's fields into the session's project and work rows and saves the work's page
// parameters to the database.
void TfrmDGXM::storePage() {
    BasicInfo::WorkPageParameters p;
    basicInfo_->store(session_.project, session_.work, p);
    p.save(dm_, *session_.db(), session_.work.id);
}

// Spacer indexes, basic information and any unknown index all map to BasicInfo.
EditorPage TfrmDGXM::editorPage(int index) const {
    switch (index) {
    case PageTable3:
        return EditorPage::Table3;
    case PageTable4Domestic:
        return EditorPage::Table4Domestic;
    case PageTable4Imported:
        return EditorPage::Table4Imported;
    case PageTable2:
        return EditorPage::Table2;
    case PageTable5:
        return EditorPage::Table5;
    case PageTable1:
        return EditorPage::Table1;
    case PageAudit:
        return EditorPage::Audit;
    case PagePreview:
        return EditorPage::Preview;
    default:
        return EditorPage::BasicInfo;
    }
}

// Builds the embedded widget of a later page inside `parent`, its host tab, together with the
// actions enterPageAt and leavePageAt call.
EmbeddedPage TfrmDGXM::createPage(int index, QWidget* parent) {
    switch (index) {
    case PageTable1: {
        auto* page = new TfrmB1(dm_, session_, *driver_, parent);
        page->setDialogs(table1Dialogs());
        return {page, [page] { page->enterPage(); }, [page] { page->leavePage(); }};
    }
    case PageTable2: {
        auto* page = new TfrmB2(dm_, session_, *driver_, parent);
        return {page, [page] { page->enterPage(); }, [page] { page->leavePage(); }};
    }
    case PageTable4Domestic:
    case PageTable4Imported: {
        auto* page = new TfrmB4(dm_, session_, *driver_, parent);
        // One window class serves both Table 4 pages; only this flag tells them apart.
        page->setDomestic(index == PageTable4Domestic);
        page->setTable4Options(chain_->table4Options());
        const QString programFolder = dm_.paths().programFolder;
        const QStringList libraries = BasicInfo::materialLibraries(programFolder);
        // The pane opens the library the work names on its basic information page.
        const QString chosen = basicInfo_->cbSBCLK->currentText();
        // A name not in the list falls back to the first library, or to an empty string when there
        // are none.
        page->setLibraries(libraries, libraries.contains(chosen) ? chosen : libraries.value(0));
        return {page, [page] { page->enterPage(); }, [page] { page->leavePage(); }};
    }
    case PageTable5: {
        auto* page = new TfrmB5(dm_, session_, *driver_, parent);
        page->setTable4Options(chain_->table4Options());
        return {page, [page] { page->enterPage(); }, [page] { page->leavePage(); }};
    }
    case PagePreview: {
        // The current work and the project row go into the working copy, so the reports print
        // what the pages show; the file itself is written only by "保存".
        session_.previewShown = true;
        // previewShown is set only for the length of this save.
        session_.save();
        session_.previewShown = false;
        auto* page = new TfrmPrint(dm_, session_, parent);
        QList<qint64> works;
        for (int id : works_)
            works << id;
        page->setWorks(works);
        page->setAuditPageVisible(pcDGXM_->isTabVisible(PageAudit));
        // Queued so that the preview isn't deleted inside its own callback: showPage leaves the
        // preview, and leaving releases its widget.
        page->onClose = [this] {
            QMetaObject::invokeMethod(
                this, [this] { showPage(PageTable1); }, Qt::QueuedConnection);
        };
        // The preview has no leave action; entering it reloads the report list.
        return {page, [page] { page->LoadReportList(); }, {}};
    }
    default:
        // Audit and any other index without a window get the placeholder label.
        return {notYetAvailable(parent), {}, {}};
    }
}

Table1Dialogs TfrmDGXM::table1Dialogs() {
    Table1Dialogs dialogs;
    dialogs.feeDialog = [](QWidget* parent, WorkContext& ctx, table1::FeeLine& fee,
                           table1::Placement& placement, bool positionFixed) {
        TfrmTJFY dialog(ctx.dm, ctx.db, ctx.gcid, parent);
        // With a fixed position the dialog opens on the current name, formula and placement.
        if (positionFixed)
            dialog.setValues(fee.name, fee.formula, placement == table1::Placement::BeforeTotal, true);
        // On cancel the fee and its placement stay untouched and false is returned.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        fee.name = dialog.feeName();
        fee.formula = dialog.formula();
        fee.amount = dialog.amount();
        placement = dialog.beforeTotal() ? table1::Placement::BeforeTotal : table1::Placement::AfterTotal;
        return true;
    };
    dialogs.variableViewer = [](QWidget* parent, WorkContext& ctx) {
        // The variable viewer opens on its Table 1 tab and returns nothing to the caller.
        TfrmCKBL viewer(ctx.db, ctx.gcid, parent);
        viewer.setCurrentTab(TfrmCKBL::Table1Tab);
        viewer.exec();
    };
    return dialogs;
}

// delete on a null widget does nothing; clearing embedded_ also drops its enter and leave actions,
// so they can't reach a deleted page.
void TfrmDGXM::releasePage() {
    delete embedded_.widget;
    embedded_ = EmbeddedPage{};
}

// Order: Table 3 pages leave, the embedded page leaves, the driver hears of the move to `next`,
// and the embedded widget is deleted.
void TfrmDGXM::leavePageAt(int index, int next) {
    if (!driver_)
        return;
    if (index == PageTable3)
        leaveTable3();
    if (embedded_.leave)
        embedded_.leave();
    driver_->OnLeavePage(editorPage(index), editorPage(next));
    releasePage();
}

void TfrmDGXM::enterPageAt(int index, bool keepPlace) {
    if (!driver_)
        return;
    // The driver hears of the page before the page reads its rows.
    driver_->OnEnterPage(editorPage(index));
    if (index == PageTable3) {
        enterTable3(keepPlace);
    } else if (index == PageBasicInfo) {
        loadBasicInfo();
    } else {
        // After a leave the widget was released and is built again; refresh() enters without
        // leaving, so the existing widget is only entered again.
        if (!embedded_.widget) {
            QWidget* host = pcDGXM_->widget(index);
            embedded_ = createPage(index, host);
            host->layout()->addWidget(embedded_.widget);
        }
        if (embedded_.enter)
            embedded_.enter();
    }
}

// Only the shown sub-page enters; `keepPlace` matters only for Table 3A.
void TfrmDGXM::enterTable3(bool keepPlace) {
    if (pcB3_->currentWidget() == table3A_)
        table3A_->enter(keepPlace);
    else if (auto* page = qobject_cast<ResourceTablePage*>(pcB3_->currentWidget()))
        page->enter();
}

// All three sub-pages leave, whichever one is shown.
void TfrmDGXM::leaveTable3() {
    table3A_->leave();
    table3B_->leave();
    table3C_->leave();
}

void TfrmDGXM::enterPage() {
    // The basic information page holds what was typed and not yet stored: reading it again
    // would throw that away.
    if (page_ != PageBasicInfo)
        enterPageAt(page_);
}

// `subPage` receives the Table 3 sub-tab index, or 0 on any other page; it may be null.
help::Place TfrmDGXM::helpPlace(int* subPage) const {
    if (subPage)
        *subPage = page_ == PageTable3 ? pcB3_->currentIndex() : 0;
    switch (page_) {
    case PageBasicInfo:
        return help::Place::BasicInformation;
    case PageTable3:
        return help::Place::Table3;
    case PageTable4Domestic:
        return help::Place::Table4Domestic;
    case PageTable4Imported:
        return help::Place::Table4Imported;
    case PageTable2:
        return help::Place::Table2;
    case PageTable5:
        return help::Place::Table5;
    case PageTable1:
        return help::Place::Table1;
    case PageAudit:
        return help::Place::Audit;
    case PagePreview:
        return help::Place::Preview;
    default:
        return help::Place::OtherProjectPage;
    }
}

// Both Table 4 pages give 4 and the preview gives 6; basic information, Table 3 and any other page
// give 3.
int TfrmDGXM::settingsPage() const {
    switch (page_) {
    case PageTable4Domestic:
    case PageTable4Imported:
        return 4;
    case PageTable2:
        return 2;
    case PageTable5:
        return 5;
    case PageTable1:
        return 1;
    case PagePreview:
        return 6;
    default:
        return 3;
    }
}

// The settings are read again, the department is passed to every holder, and the driver then
// applies the parameters for the page shown.
void TfrmDGXM::applyWorkParameters() {
    if (!driver_ || !session_.isOpen())
        return;
    // What was typed on the page shown counts before the parameters change the figures.
    if (page_ == PageBasicInfo)
        storePage();
    const IniFile config(dm_.paths().configFile());
    driver_->readProgramSettings(config);
    const QString ssbm = config.value(QStringLiteral("综合设置"), QStringLiteral("SSBM")).trimmed();
    driver_->setSubmittingDepartment(ssbm);
    chain_->setSubmittingDepartment(ssbm);
    table3A_->setSubmittingDepartment(ssbm);
    table3B_->setSubmittingDepartment(ssbm);
    table3C_->setSubmittingDepartment(ssbm);
    // The driver can call back into refreshPage and showImportedTable4 while this runs.
    driver_->ApplyWorkParameters(config, editorPage(page_));
    // Tab visibility follows whatever the parameters changed.
    updateTabs();
}

// A refresh for any page other than the shown one is ignored.
void TfrmDGXM::refreshPage(WorkContext&, EditorPage page) {
    if (page != editorPage(page_))
        return;
    if (page_ == PageTable3)
        enterTable3();
    else if (embedded_.enter)
        embedded_.enter();
}

// When the imported page is shown and must go, it is dropped without leavePageAt and the domestic
// page is entered in its place.
void TfrmDGXM::showImportedTable4(WorkContext&, bool shown) {
    if (!shown && page_ == PageTable4Imported) {
        // The driver is in the middle of applying the parameters: the imported page goes
        // without another round of leaving.
        releasePage();
        suppress_ = true;
        pcDGXM_->setCurrentIndex(PageTable4Domestic);
        suppress_ = false;
        page_ = PageTable4Domestic;
        enterPageAt(page_);
    }
    pcDGXM_->setTabVisible(PageTable4Imported, shown);
}

// The page's fields go to the session, the current work is saved, and a failed project row update
// is shown as a hint with its error text.
void TfrmDGXM::storeBasicInformation(WorkContext&) {
    storePage();
    session_.saveCurrentWork();
    QString error;
    if (!ProjectRows::updateProjectRow(*session_.db(), session_.project, &error))
        dm_.prompt()->info(error, kCaptionHint);
}

// The prefix is derived again from the work's current ZYLB, stored for Table 3A and returned to
// the driver.
QString TfrmDGXM::determineQuotaPrefix(WorkContext&) {
    prefix_ = QuotaPrefix::forCategory(session_.work.ZYLB);
    return prefix_.number;
}

// The current page is stored and left, the session and driver move to `id`, and the same page is
// entered for the new work.
void TfrmDGXM::selectWork(int id) {
    if (!driver_ || id == currentWork() || !works_.contains(id))
        return;
    if (page_ == PageBasicInfo)
        storePage();
    session_.saveCurrentWork();
    // The next page is the same index, because the window stays on its page when the work changes.
    leavePageAt(page_, page_);
    session_.selectWork(id);
    driver_->switchWork(id);
    loadBasicInfo();
    updateTabs();
    enterPageAt(page_);
    // The tree selection follows without running its handler a second time.
    suppress_ = true;
    if (QTreeWidgetItem* node = nodeOf(id))
        tvGCGL_->setCurrentItem(node);
    suppress_ = false;
}

void TfrmDGXM::showPage(int index) {
    pcDGXM_->setCurrentIndex(index);
}

// showPage and the sub-tab switch each run their change handler, so Table 3A has been entered
// before the merge runs.
void TfrmDGXM::N11Click() {
    if (!driver_)
        return;
    // The merged items are shown where they land: the Table 3A grid of the current work.
    showPage(PageTable3);
    pcB3_->setCurrentWidget(table3A_);
    table3A_->mergeWorks();
}

// Creates a work copied from the current one, adds its tree node and switches to it on the basic
// information page.
void TfrmDGXM::addWork() {
    if (!driver_)
        return;
    // The current page is left properly before the new work shows its basic information; the
    // new work copies what the page shows, typed or not.
    if (page_ == PageBasicInfo) {
        storePage();
        session_.saveCurrentWork();
    }
    // Moving to basic information leaves the current page through the tab change handler.
    showPage(PageBasicInfo);
    const int id = WorkList::addWorkLike(dm_, *session_.db(), currentWork(), TDM::GetFileVerSion());
    // An id of 0 means no work was created, and nothing else changes.
    if (id == 0)
        return;
    works_ << id;
    QTreeWidgetItem* root = tvGCGL_->topLevelItem(0);
    auto* node = new QTreeWidgetItem(root, {ProjectRows::readWork(*session_.db(), id).XMMC});
    node->setData(0, kIdRole, id);
    selectWork(id);
    // The marks are set after selectWork, so they belong to the new work.
    PageMarks& m = driver_->marks();
    m.basicInfo = kMarkNewWork;
    m.category = m.nature = m.area = kMarkChanged;
    basicInfo_->focusWorkName();
}

// Refuses to delete the last work; after confirmation the current page is left, the work removed,
// and its neighbour selected.
void TfrmDGXM::deleteWork() {
    if (!driver_)
        return;
    if (works_.size() <= 1) {
        dm_.prompt()->info(QStringLiteral("不能删除，至少保留一个工程。"), kCaptionHint);
        return;
    }
    const int id = currentWork();
    // The tree node's text is used when there is one, since it follows typed names.
    const QString name = nodeOf(id) ? nodeOf(id)->text(0) : session_.work.XMMC;
    if (dm_.prompt()->question(QStringLiteral("确实要删除工程［%1］吗？").arg(name), Answer::No) !=
        Answer::Yes)
        return;
    // The page's own leave actions run, but the driver's OnLeavePage does not.
    if (page_ == PageTable3)
        leaveTable3();
    if (embedded_.leave)
        embedded_.leave();
    releasePage();
    WorkList::removeWork(dm_, *session_.db(), id);
    const int at = works_.indexOf(id);
    works_.removeAt(at);
    // Example: with works_ [5, 8, 9], deleting 9 (index 2) leaves [5, 8] and picks works_[min(2,
    // 1)], work 8; deleting 5 (index 0) also picks 8.
    const int next = works_.at(qMin(at, works_.size() - 1));
    suppress_ = true;
    // Deleting the current node changes the current item, which would otherwise reach selectWork.
    delete nodeOf(id);
    suppress_ = false;
    // The deleted work's marks go with it: nothing is left to recompute for it.
    session_.selectWork(next);
    driver_->switchWork(next);
    loadBasicInfo();
    updateTabs();
    enterPageAt(page_);
    suppress_ = true;
    tvGCGL_->setCurrentItem(nodeOf(next));
    suppress_ = false;
}

// Swaps the current work with its neighbour in the database, in the tree and in works_; nothing
// happens at either end of the list.
void TfrmDGXM::moveWork(bool up) {
    const int at = works_.indexOf(currentWork());
    const int other = up ? at - 1 : at + 1;
    // Example: with three works and the current one at index 2, moving up gives other 1, while
    // moving down gives 3 and returns.
    if (at < 0 || other < 0 || other >= works_.size())
        return;
    WorkList::swapPlaces(dm_, *session_.db(), works_[at], works_[other]);
    QTreeWidgetItem* root = tvGCGL_->topLevelItem(0);
    QTreeWidgetItem* a = root->child(at);
    QTreeWidgetItem* b = root->child(other);
    const QString text = a->text(0);
    const QVariant id = a->data(0, kIdRole);
    // The two nodes swap their text and id instead of moving, so the child index still matches
    // works_ after the swap.
    a->setText(0, b->text(0));
    a->setData(0, kIdRole, b->data(0, kIdRole));
    b->setText(0, text);
    b->setData(0, kIdRole, id);
    works_.swapItemsAt(at, other);
    suppress_ = true;
    // Node b now holds the current work; the selection follows it with no page change.
    tvGCGL_->setCurrentItem(b);
    suppress_ = false;
}

// Entering without leaving, with `keepPlace`, keeps the Table 3A cursor, scroll position and quota
// pane.
void TfrmDGXM::refresh() {
    // Saving re-reads the page: the user stays on his row, column and chapter.
    if (driver_)
        enterPageAt(page_, true);
}

bool TfrmDGXM::save() {
    if (!driver_)
        return false;
    // The tree is filled again after saving, whether or not the save succeeded.
    const bool ok = session_.save(true); // runs finishPage() first
    fillTree();
    return ok;
}

// Runs the shown page's save step without leaving it, so the caller can read the page again
// afterwards.
void TfrmDGXM::finishPage() {
    if (!driver_ || !session_.isOpen())
        return;
    // The page stays shown: open editors commit, then the driver runs what leaving it runs (on
    // the basic information page that stores the page and gives a new work its rows). The
    // caller re-reads the page afterwards.
    if (page_ == PageTable3) {
        // An open cell editor commits when it loses the focus.
        QWidget* shown = pcB3_->currentWidget();
        // Giving the grid the focus closes an open Table 3A editor; on the other sub-pages the
        // focus moves to the page only when it lies inside it.
        if (shown == table3A_)
            table3A_->grid()->setFocus();
        else if (QWidget* f = QApplication::focusWidget(); f && shown->isAncestorOf(f))
            shown->setFocus();
    } else if (page_ != PageBasicInfo && embedded_.leave) {
        // Embedded pages run their leave action; basic information runs none here and is handled
        // by the driver's OnSave.
        embedded_.leave();
    }
    driver_->OnSave(editorPage(page_));
}

} // namespace quarno::ui
