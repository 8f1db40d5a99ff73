/*
 * Runs the report preview and print page: a list of catalogue reports on the left, a ReportPreview
 * of the prepared document on the right, and a tool bar for printing, export, zoom and paging.
 * LoadReportList() reads the catalogue and the saved cover and notes; previewReport() or
 * multiPreview() build sections and prepare them into doc_ through prepareAndShow(), which
 * replaces doc_ only when preparation succeeds. Text edits made on the preview go through
 * editSection() and are kept in edits_ by template name, so later preparations carry them. The
 * cover and notes can be saved into the project's JBXX row or cleared and rebuilt.
 * updateCommands() and pageShown() keep the buttons in step with the list, the document and the
 * current page.
 */
#include "TfrmPrint.h"
#include "ReportTemplateEditor.h"

#include "Database.h"
#include "ExportFile.h"
#include "IniFile.h"
#include "ProjectSession.h"
#include "QtPrompt.h"
#include "ReportExport.h"
#include "ReportPainter.h"
#include "ReportPreview.h"
#include "ReportTemplate.h"
#include "TDM.h"
#include "WorkList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace quarno::ui {

using namespace quarno::reports;

namespace {

// Turns a UTF-8 literal into a QString.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Columns of the report list: only the name is shown.
enum ListColumn { ColName, ColSheet, ColKind, ColNumber };

// The tool tip falls back to the button text.
QToolButton* toolButton(QWidget* parent, const QString& name, const QString& text, const QString& tip = {}) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip.isEmpty() ? text : tip);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

TfrmPrint::TfrmPrint(TDM& dm, ProjectSession& session, QWidget* parent)
    : QWidget(parent), dm_(dm), session_(session) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(s("预览打印"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The tool bar above the pages.
    auto* bar = new QHBoxLayout;
    bar->setSpacing(2);
    layout->addLayout(bar);
    // Connects and places a tool bar button, returning it so the Word button can get a menu.
    auto add = [&](QToolButton* b, auto slot) {
        connect(b, &QToolButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    add(toolButton(this, QStringLiteral("sbPrint"), s("打 印")), [this] { print(); });
    add(toolButton(this, QStringLiteral("tbPrintPage"), s("打印当前页")), [this] { printCurrentPage(); });
    add(toolButton(this, QStringLiteral("sbExcel"), s("导出Excel")), [this] { exportAs(Format::Xlsx); });
    // A split button: its face exports an ODT file, its arrow opens pmDC with all three formats.
    QToolButton* word =
        add(toolButton(this, QStringLiteral("sbWord"), s("导出Word")), [this] { exportAs(Format::Odt); });
    auto* pmDC = new QMenu(word);
    pmDC->setObjectName(QStringLiteral("pmDC"));
    connect(pmDC->addAction(s("导出Excel")), &QAction::triggered, this, [this] { exportAs(Format::Xlsx); });
    connect(pmDC->addAction(s("导出Word")), &QAction::triggered, this, [this] { exportAs(Format::Odt); });
    connect(pmDC->addAction(s("导出PDF")), &QAction::triggered, this, [this] { exportAs(Format::Pdf); });
    word->setMenu(pmDC);
    word->setPopupMode(QToolButton::MenuButtonPopup);
    add(toolButton(this, QStringLiteral("sbPdf"), s("导出PDF")), [this] { exportAs(Format::Pdf); });
    bar->addSpacing(12);
    cbZoom_ = new QComboBox(this);
    cbZoom_->setObjectName(QStringLiteral("cbZoom"));
    cbZoom_->setEditable(true);
    cbZoom_->setInsertPolicy(QComboBox::NoInsert);
    // The last three entries, at indexes 7 to 9, are the fit modes; setZoomText() picks them back
    // by index from the preview's fit.
    cbZoom_->addItems({s("200%"), s("150%"), s("100%"), s("75%"), s("50%"), s("25%"), s("10%"), s("页面宽度"),
                       s("整页"), s("双页")});
    // Only the text is set here; setZoomText() is not called.
    cbZoom_->setCurrentText(s("整页"));
    connect(cbZoom_, &QComboBox::textActivated, this, [this](const QString& t) { setZoomText(t); });
    bar->addWidget(cbZoom_);
    add(toolButton(this, QStringLiteral("RzToolButton1"), s("放大")), [this] { zoomBy(10); });
    add(toolButton(this, QStringLiteral("RzToolButton2"), s("缩小")), [this] { zoomBy(-10); });
    bar->addSpacing(12);
    add(toolButton(this, QStringLiteral("RzToolButton5"), s("第一页")), [this] { goToPage(0); });
    add(toolButton(this, QStringLiteral("RzToolButton3"), s("上一页")),
        [this] { goToPage(preview_->currentPage() - 1); });
    add(toolButton(this, QStringLiteral("RzToolButton4"), s("下一页")),
        [this] { goToPage(preview_->currentPage() + 1); });
    add(toolButton(this, QStringLiteral("RzToolButton6"), s("最后一页")),
        [this] { goToPage(doc_.pageCount() - 1); });
    cbRepName_ = new QComboBox(this);
    cbRepName_->setObjectName(QStringLiteral("cbRepName"));
    cbRepName_->setMinimumContentsLength(18);
    cbRepName_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // fillPageList() adds one entry per page, so the entry index is a page number.
    connect(cbRepName_, &QComboBox::activated, this, [this](int i) { goToPage(i); });
    bar->addWidget(cbRepName_);
    lbPageNo_ = new QLabel(this);
    lbPageNo_->setObjectName(QStringLiteral("lbPageNo"));
    bar->addWidget(lbPageNo_);
    bar->addStretch(1);
    // onClose is set by the owner; without it the button does nothing.
    add(toolButton(this, QStringLiteral("sbClose"), s("关 闭")), [this] {
        if (onClose)
            onClose();
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);
    auto* left = new QWidget(split);
    auto* ll = new QVBoxLayout(left);
    ll->setContentsMargins(2, 2, 2, 2);
    ckSelAll_ = new QCheckBox(s("全选"), left);
    ckSelAll_->setObjectName(QStringLiteral("ckSelAll"));
    connect(ckSelAll_, &QCheckBox::clicked, this, [this](bool on) { setAllChecked(on); });
    ll->addWidget(ckSelAll_);
    lvRepList_ = new QTreeWidget(left);
    lvRepList_->setObjectName(QStringLiteral("lvRepList"));
    lvRepList_->setRootIsDecorated(false);
    lvRepList_->setHeaderLabels({s("报表名称"), s("工作表名"), s("标记"), s("编号")});
    for (int c = ColSheet; c <= ColNumber; ++c)
        lvRepList_->setColumnHidden(c, true);
    // A click on a report previews it; a click that only ticks it does not (the tick changes
    // the item between press and click), nor does the focus making the first row current.
    connect(lvRepList_, &QTreeWidget::itemPressed, this, [this] { ticked_ = false; });
    connect(lvRepList_, &QTreeWidget::itemChanged, this, [this] {
        ticked_ = true;
        updateCommands();
    });
    connect(lvRepList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const bool ticked = ticked_;
        ticked_ = false;
        // filling_ stops previews while LoadReportList() rebuilds the list.
        if (!ticked && !filling_ && item)
            previewReport(lvRepList_->indexOfTopLevelItem(item));
    });
    // Enter on the current report; a double click has already previewed it with its first click.
    connect(lvRepList_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const int row = lvRepList_->indexOfTopLevelItem(item);
        // The row already shown alone is not prepared again: a double click's first click has set
        // shownRow_ to it.
        if (!filling_ && item && !(shownRow_ == row && shown_.size() > 0))
            previewReport(row);
    });
    connect(lvRepList_, &QTreeWidget::currentItemChanged, this, [this] { updateCommands(); });
    ll->addWidget(lvRepList_, 1);
    auto* commands = new QVBoxLayout;
    // Command buttons under the list, stretched to its width.
    auto command = [&](const QString& name, const QString& text, auto slot) {
        auto* b = new QToolButton(left);
        b->setObjectName(name);
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, slot);
        commands->addWidget(b);
    };
    command(QStringLiteral("sbMultiPreview"), s("多选预览"), [this] { multiPreview(); });
    command(QStringLiteral("tbSaveRep"), s("保存当前报表"), [this] { saveCurrentReport(); });
    command(QStringLiteral("sbCBFM"), s("重编封面"), [this] { rebuildCover(); });
    command(QStringLiteral("tbEditTemplate"), s("编辑报表模板"), [this] { openTemplateEditor(); });
    ll->addLayout(commands);

    preview_ = new ReportPreview(split);
    connect(preview_, &ReportPreview::pageChanged, this, [this](int page) { pageShown(page); });
    connect(preview_, &ReportPreview::editRequested, this,
            [this](const QString& id) { editTextInteractively(id); });
    split->setStretchFactor(1, 1);
    split->setSizes({220, 1000});
    // Starts on an empty doc_, so updateCommands() turns the page commands off.
    preview_->setDocument(&doc_);
    updateCommands();
}

TfrmPrint::~TfrmPrint() = default;

QToolButton* TfrmPrint::button(const QString& objectName) const {
    // Finds a button by the object name given in the constructor.
    return findChild<QToolButton*>(objectName);
}

ReportContext TfrmPrint::context() const {
    // The works chosen in works_, or every work of the project when none are; the configuration is
    // read again on each call.
    ReportContext ctx(*session_.db());
    ctx.works = works_;
    if (ctx.works.isEmpty())
        for (const WorkEntry& w : WorkList::works(*session_.db()))
            ctx.works << w.id;
    applyConfig(ctx, IniFile(dm_.paths().configFile()));
    return ctx;
}

PreparationOptions TfrmPrint::options() const {
    PreparationOptions opt;
    opt.programFolder = dm_.paths().programFolder;
    opt.templateSet = templateSet_;
    opt.edits = edits_;
    // Texts edited since the page opened already hold what was saved.
    for (const CatalogueEntry& e : entries_) {
        // The saved cover goes in when any cover entry of the catalogue has no edit; the notes
        // likewise.
        if (e.kind == kind::kCover && !edits_.contains(e.name))
            opt.savedCover = savedCover_;
        if (e.kind == kind::kNotes && !edits_.contains(e.name))
            opt.savedNotes = savedNotes_;
    }
    return opt;
}

void TfrmPrint::LoadReportList() {
    Database* db = session_.db();
    Database* management = dm_.acSys();
    // Without a project or a management database the list stays as it was.
    if (!db || !management)
        return;
    const IniFile config(dm_.paths().configFile());
    department_ = config.value(s("综合设置"), QStringLiteral("SYBM")).trimmed();
    templateSet_ = configuredTemplateSet(dm_.paths().configFile());
    // The first JBXX row with XM set holds the saved cover (BZFM) and notes (BZSM); with no row
    // both are empty.
    const QueryResult saved = db->query(QStringLiteral("SELECT BZFM, BZSM FROM JBXX WHERE XM LIMIT 1"));
    savedCover_ = saved.isEmpty() ? QByteArray() : saved.rows[0].value(0).toByteArray();
    savedNotes_ = saved.isEmpty() ? QByteArray() : saved.rows[0].value(1).toByteArray();

    const ReportContext ctx = context();
    QString error;
    // An error is shown but does not stop the list from being filled with the entries returned.
    entries_ = ReportCatalogue::list(*management, ctx, department_, auditPageVisible_, &error);
    if (!error.isEmpty())
        dm_.prompt()->info(error);
    const QList<bool> withData = ReportCatalogue::withData(ctx, entries_);
    filling_ = true;
    lvRepList_->clear();
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        const CatalogueEntry& e = entries_[i];
        auto* item = new QTreeWidgetItem(lvRepList_, {e.name, e.sheet, QString::number(e.kind), e.number});
        // value(i) gives false for an entry that withData() did not cover.
        const bool data = withData.value(i);
        // A report without data stays listed but disabled, so it can be neither ticked nor
        // previewed by a click.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                       (data ? Qt::ItemIsEnabled : Qt::NoItemFlags));
        item->setCheckState(ColName, Qt::Unchecked);
        if (!data)
            item->setToolTip(ColName, s("本项目没有此报表的数据"));
    }
    filling_ = false;
    ckSelAll_->setChecked(false);
    updateCommands();
}

void TfrmPrint::setChecked(int row, bool on) {
    // Disabled rows are never ticked, so select-all and rebuildCover() pass over them.
    if (QTreeWidgetItem* item = lvRepList_->topLevelItem(row); item && (item->flags() & Qt::ItemIsEnabled))
        item->setCheckState(ColName, on ? Qt::Checked : Qt::Unchecked);
}

void TfrmPrint::setAllChecked(bool on) {
    for (int i = 0; i < lvRepList_->topLevelItemCount(); ++i)
        setChecked(i, on);
    ckSelAll_->setChecked(on);
}

int TfrmPrint::selectedRow() const {
    QTreeWidgetItem* item = lvRepList_->currentItem();
    return item ? lvRepList_->indexOfTopLevelItem(item) : -1;
}

void TfrmPrint::previewReport(int row) {
    if (row < 0 || row >= entries_.size())
        return;
    // The previewed row becomes current so updateCommands() judges the commands by it.
    if (QTreeWidgetItem* item = lvRepList_->topLevelItem(row); item && lvRepList_->currentItem() != item)
        lvRepList_->setCurrentItem(item);
    // shownRow_ changes only when preparation succeeds; a failure keeps the earlier view and its
    // row.
    if (prepareAndShow({entries_[row]}))
        shownRow_ = row;
}

void TfrmPrint::multiPreview() {
    QList<CatalogueEntry> chosen;
    // Bound by both counts, so the list and entries_ never go out of step.
    for (int i = 0; i < lvRepList_->topLevelItemCount() && i < entries_.size(); ++i)
        if (lvRepList_->topLevelItem(i)->checkState(ColName) == Qt::Checked)
            chosen << entries_[i];
    if (chosen.isEmpty()) {
        dm_.prompt()->info(s("请先勾选要预览的报表。"));
        return;
    }
    // -1 marks a view of several reports, so Enter on any row prepares it alone.
    if (prepareAndShow(chosen))
        shownRow_ = -1;
}

bool TfrmPrint::prepareAndShow(const QList<CatalogueEntry>& chosen) {
    const ReportContext ctx = context();
    QString error;
    // A section error stops before anything is prepared; doc_ is left as it was.
    const QList<ReportSection> sections = ReportCatalogue::sections(ctx, chosen, &error);
    if (!error.isEmpty()) {
        dm_.prompt()->info(error);
        return false;
    }
    PreparationOptions opt = options();
    // Long runs show the progress window with a cancel button; one report shows none.
    QtProgress progress(window());
    progress.setCancellable(true);
    const bool showProgress = sections.size() > 1;
    if (showProgress)
        progress.start(s("正在准备报表"), int(sections.size()));
    // Returns false once the user cancels, which stops the preparation; with one report no window
    // shows, so it cannot be cancelled. With 3 sections, done=1 labels the step with sections[1].
    opt.progress = [&](int done, int total) {
        if (showProgress)
            progress.step(done, done < total ? sections[done].label : QString());
        return !progress.cancelled();
    };
    PreparedDocument doc;
    QStringList skipped;
    // Prepared into a local document: a failed or cancelled run leaves the old pages showing.
    const bool ok = prepareReports(ctx, sections, opt, doc, &error, &skipped);
    progress.finish();
    if (!ok) {
        if (!error.isEmpty())
            dm_.prompt()->info(error);
        return false;
    }
    doc_ = std::move(doc);
    shown_ = sections;
    // Set again so the preview takes the new pages before the page list and page label follow.
    preview_->setDocument(&doc_);
    fillPageList();
    pageShown(preview_->currentPage());
    updateCommands();
    // Skipped reports are told after the pages show.
    if (!skipped.isEmpty())
        dm_.prompt()->info(skippedReportsMessage(skipped));
    return true;
}

void TfrmPrint::fillPageList() {
    // Blocked so clearing and refilling emit no signals.
    const QSignalBlocker block(cbRepName_);
    cbRepName_->clear();
    for (int i = 0; i < doc_.pageCount(); ++i)
        cbRepName_->addItem(doc_.pageCaption(i));
}

void TfrmPrint::pageShown(int page) {
    const int pages = doc_.pageCount();
    // Page 0 of 12 reads 第1页 共12页; an empty document reads 第0页 共0页 with no page entry current.
    lbPageNo_->setText(s("第%1页 共%2页").arg(pages ? page + 1 : 0).arg(pages));
    {
        const QSignalBlocker block(cbRepName_);
        cbRepName_->setCurrentIndex(pages ? page : -1);
    }
    // First and previous need a page before the current one; next and last need one after it.
    button(QStringLiteral("RzToolButton5"))->setEnabled(page > 0);
    button(QStringLiteral("RzToolButton3"))->setEnabled(page > 0);
    button(QStringLiteral("RzToolButton4"))->setEnabled(page + 1 < pages);
    button(QStringLiteral("RzToolButton6"))->setEnabled(page + 1 < pages);
}

void TfrmPrint::goToPage(int page) {
    // pageShown() follows through the preview's pageChanged signal.
    preview_->setCurrentPage(page);
}

int TfrmPrint::sectionOfKind(int k) const {
    // The first prepared section of kind k, or -1 when the document has none.
    for (int i = 0; i < doc_.sections.size(); ++i)
        if (doc_.sections[i].kind == k)
            return i;
    return -1;
}

void TfrmPrint::updateCommands() {
    const bool pages = !doc_.isEmpty();
    // Printing and every export need pages.
    for (const char* name : {"sbPrint", "tbPrintPage", "sbExcel", "sbWord", "sbPdf"})
        button(QString::fromLatin1(name))->setEnabled(pages);
    const int row = selectedRow();
    // Kind 0 when no row is current, which matches neither the cover nor the notes.
    const int k = row >= 0 && row < entries_.size() ? entries_[row].kind : 0;
    // Saving needs a current cover or notes row and a prepared section of that kind.
    button(QStringLiteral("tbSaveRep"))
        ->setEnabled((k == kind::kCover || k == kind::kNotes) && sectionOfKind(k) >= 0);
    bool coverOrNotes = false;
    for (const CatalogueEntry& e : entries_)
        coverOrNotes = coverOrNotes || e.kind == kind::kCover || e.kind == kind::kNotes;
    // On whenever the catalogue lists a cover or notes entry at all.
    button(QStringLiteral("sbCBFM"))->setEnabled(coverOrNotes);
    button(QStringLiteral("tbEditTemplate"))->setEnabled(row >= 0);
}

void TfrmPrint::saveCurrentReport() {
    const int row = selectedRow();
    const int k = row >= 0 && row < entries_.size() ? entries_[row].kind : 0;
    const int section = k == kind::kCover || k == kind::kNotes ? sectionOfKind(k) : -1;
    if (section < 0)
        return;
    // Only the cover's or the notes' own pages, never the whole document shown.
    const QByteArray blob = doc_.section(section).save();
    const QString column = k == kind::kCover ? QStringLiteral("BZFM") : QStringLiteral("BZSM");
    QString error;
    // The blob binds to ?1 and is written to the JBXX row with XM set.
    if (!session_.db()->exec(QStringLiteral("UPDATE JBXX SET %1=?1 WHERE XM").arg(column), {blob}, &error)) {
        dm_.prompt()->info(error);
        return;
    }
    (k == kind::kCover ? savedCover_ : savedNotes_) = blob;
    edits_.remove(entries_[row].name);
    dm_.prompt()->info(s("“%1”已保存，随项目一起存盘。").arg(entries_[row].name));
}

void TfrmPrint::rebuildCover() {
    QString error;
    // Both saved texts are cleared, then exactly the enabled cover and notes rows are ticked and
    // previewed afresh.
    if (!session_.db()->exec(QStringLiteral("UPDATE JBXX SET BZFM=NULL, BZSM=NULL WHERE XM"), {}, &error)) {
        dm_.prompt()->info(error);
        return;
    }
    savedCover_.clear();
    savedNotes_.clear();
    for (int i = 0; i < entries_.size(); ++i) {
        const bool coverOrNotes = entries_[i].kind == kind::kCover || entries_[i].kind == kind::kNotes;
        if (coverOrNotes)
            edits_.remove(entries_[i].name);
        setChecked(i, coverOrNotes);
    }
    multiPreview();
}

bool TfrmPrint::printTo(QPrinter& printer, int from, int to) {
    if (doc_.isEmpty())
        return false;
    // With 5 pages, from 7 becomes 4 and to 2 becomes 4: to is never below from.
    from = std::clamp(from, 0, doc_.pageCount() - 1);
    to = std::clamp(to, from, doc_.pageCount() - 1);
    return paintDocument(doc_, printer, from, to);
}

void TfrmPrint::print() {
    if (doc_.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(session_.project.name);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCurrentPage |
                      QAbstractPrintDialog::PrintToFile);
    // The dialog counts pages from 1; doc_ counts from 0, hence the -1 below.
    dialog.setMinMax(1, doc_.pageCount());
    dialog.setFromTo(1, doc_.pageCount());
    if (dialog.exec() != QDialog::Accepted)
        return;
    int from = 0, to = doc_.pageCount() - 1;
    if (dialog.printRange() == QAbstractPrintDialog::PageRange) {
        from = printer.fromPage() - 1;
        to = printer.toPage() - 1;
    } else if (dialog.printRange() == QAbstractPrintDialog::CurrentPage) {
        // The page the preview shows.
        from = to = preview_->currentPage();
    }
    if (!printTo(printer, from, to))
        dm_.prompt()->info(s("打印机不能打印。"));
}

void TfrmPrint::printCurrentPage() {
    if (doc_.isEmpty())
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(session_.project.name);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintCurrentPage | QAbstractPrintDialog::PrintToFile);
    dialog.setPrintRange(QAbstractPrintDialog::CurrentPage);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int page = preview_->currentPage();
    if (!printTo(printer, page, page))
        dm_.prompt()->info(s("打印机不能打印。"));
}

QString TfrmPrint::exportFolder() const {
    if (!session_.projectPath.isEmpty()) {
        // The folder comes from session_.caption when the project has a path, that caption is
        // absolute and its folder exists; otherwise the Documents folder.
        const QFileInfo info(session_.caption);
        if (info.isAbsolute() && info.dir().exists())
            return info.absolutePath();
    }
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString TfrmPrint::exportAs(Format format) {
    if (doc_.isEmpty()) {
        dm_.prompt()->info(s("没有可导出的报表页。"));
        return {};
    }
    // Odt is the format behind 导出Word.
    const QString suffix = format == Format::Pdf    ? QStringLiteral("pdf")
                           : format == Format::Xlsx ? QStringLiteral("xlsx")
                                                    : QStringLiteral("odt");
    const QString title = format == Format::Pdf    ? s("导出PDF")
                          : format == Format::Xlsx ? s("导出Excel")
                                                   : s("导出Word");
    const QString filter = format == Format::Pdf    ? s("PDF文件 (*.pdf)")
                           : format == Format::Xlsx ? s("Excel工作簿 (*.xlsx)")
                                                    : s("ODF文本文档 (*.odt)");
    QString offered = defaultExportPath(exportFolder(), session_.project.name, suffix);
    QString path;
    // Until a path is settled: a cancel returns empty, and an empty result from
    // exportFileWithSuffix() reopens the dialog at the last choice.
    while (path.isEmpty()) {
        const QString chosen = dm_.prompt()->chooseSaveFile(title, offered, filter);
        if (chosen.isEmpty())
            return {};
        // Declining to replace a file goes back to the dialog.
        path = exportFileWithSuffix(dm_.prompt(), chosen, QLatin1Char('.') + suffix);
        offered = chosen;
    }
    QString error;
    bool ok = false;
    {
        // The wait window covers only the writing and closes before any message.
        WaitScope wait(dm_.waitWindow(), s("正在导出，请稍候..."));
        ok = format == Format::Pdf    ? writePdf(doc_, path, &error)
             : format == Format::Xlsx ? writeXlsx(doc_, path, &error)
                                      : writeOdt(doc_, path, &error);
    }
    if (!ok) {
        dm_.prompt()->info(error);
        return {};
    }
    // The written path; empty on a cancel or a failure.
    return path;
}

bool TfrmPrint::editText(const QString& editId, const QString& text) {
    int section = -1;
    if (!doc_.isEmpty()) {
        // The section of the current page is tried first, so an id found in several sections edits
        // the one on screen; then the first section that has it.
        const int shownSection = doc_.pages[preview_->currentPage()].section;
        if (editIds(doc_, shownSection).contains(editId))
            section = shownSection;
        for (int i = 0; section < 0 && i < doc_.sections.size(); ++i)
            if (editIds(doc_, i).contains(editId))
                section = i;
    }
    const ReportSection* prepared = nullptr;
    // The shown section whose label and kind match the one found; with no section found nothing
    // matches and the edit returns false.
    for (const ReportSection& rs : shown_)
        if (section >= 0 && rs.label == doc_.sections[section].label &&
            rs.request.kind == doc_.sections[section].kind)
            prepared = &rs;
    if (!prepared)
        return false;
    QHash<QString, QString> edits;
    QString error;
    // editSection() lays that section out again inside doc_ and returns the template's edits,
    // which replace any earlier map under that template name.
    if (!editSection(context(), *prepared, options(), doc_, section, editId, text, edits, &error)) {
        dm_.prompt()->info(error);
        return false;
    }
    edits_.insert(prepared->templateName, edits);
    // The page count may change, so the preview, page list and label are refreshed.
    preview_->documentChanged();
    fillPageList();
    pageShown(preview_->currentPage());
    updateCommands();
    return true;
}

void TfrmPrint::editTextInteractively(const QString& editId) {
    // The current page's section only gates the call; editText() searches for the id itself.
    int section = doc_.isEmpty() ? -1 : doc_.pages[preview_->currentPage()].section;
    if (section < 0)
        return;
    bool ok = false;
    // Opens filled with the text as it now stands.
    const QString text = QInputDialog::getMultiLineText(this, s("编辑文字"), s("文字（每行一段）："),
                                                        editableText(doc_, section, editId), &ok);
    if (ok)
        editText(editId, text);
}

void TfrmPrint::openTemplateEditor() {
    const int row = selectedRow();
    if (row < 0 || row >= entries_.size())
        return;
    const CatalogueEntry& e = entries_[row];
    const QString path =
        templatePath(dm_.paths().programFolder, templateSet_,
                     e.kind == kind::kMaterials ? materialsTableName(kind::kMainMaterials) : e.name, e.kind);
    openReportTemplateEditor(this, dm_, path, session_.db());
    // The saved template shows at once.
    if (shownRow_ >= 0)
        previewReport(shownRow_);
}

void TfrmPrint::setZoomText(const QString& text) {
    const QString t = text.trimmed();
    ReportPreview::Fit fit = ReportPreview::Fit::Percent;
    // Fit modes keep the current percent.
    int percent = preview_->percent();
    if (t == s("页面宽度")) {
        fit = ReportPreview::Fit::PageWidth;
    } else if (t == s("整页")) {
        fit = ReportPreview::Fit::WholePage;
    } else if (t == s("双页")) {
        fit = ReportPreview::Fit::TwoPages;
    } else {
        bool ok = false;
        QString digits = t;
        digits.remove(QLatin1Char('%'));
        const int value = digits.trimmed().toInt(&ok);
        // Takes 10 to 500 with or without %: 75% gives 75; 600 or text restores the combo to the
        // zoom in force.
        if (!ok || value < 10 || value > 500) {
            cbZoom_->setCurrentText(preview_->fit() == ReportPreview::Fit::Percent
                                        ? QStringLiteral("%1%").arg(preview_->percent())
                                        : cbZoom_->itemText(7 + int(preview_->fit()) - 1));
            return;
        }
        percent = value;
    }
    preview_->setZoom(fit, percent);
    // A bare number shows with %, so 80 reads 80%.
    cbZoom_->setCurrentText(fit == ReportPreview::Fit::Percent ? QStringLiteral("%1%").arg(percent) : t);
}

void TfrmPrint::zoomBy(int points) {
    // In a fit mode the percent comes from the scale: 25.4 mm per inch times 100, so 3.78 px/mm at
    // 96 dpi gives 3.78 × 2540 / 96 ≈ 100.
    const int now = preview_->fit() == ReportPreview::Fit::Percent
                        ? preview_->percent()
                        : int(std::lround(preview_->pxPerMm() * 2540.0 / preview_->logicalDpiX()));
    const int next = now + points;
    // A step leaving 10 to 500 is ignored: zooming out at 10% does nothing.
    if (next < 10 || next > 500)
        return;
    preview_->setZoom(ReportPreview::Fit::Percent, next);
    cbZoom_->setCurrentText(QStringLiteral("%1%").arg(next));
}

} // namespace quarno::ui
