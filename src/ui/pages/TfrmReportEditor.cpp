/*
 * A modal dialog for editing a report template's XML text, with its errors listed below it and a
 * live preview of the resulting pages beside it. The constructor reads the file's bytes into
 * saved_ and shows them. Each edit restarts a 400 ms single-shot timer, and when it fires
 * refreshPreview reparses the text and rebuilds doc_ from project data or from sample data. save
 * writes through saveTemplateFile and then updates saved_, which isModified compares against, and
 * reject asks to save before closing. The free functions open the dialog modally, taking the
 * project from a registered source when none is passed.
 */
#include "TfrmReportEditor.h"

#include "IniFile.h"
#include "ReportPreview.h"
#include "ReportTemplateEditor.h"
#include "TDM.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// A function-local static keeps the one registered source for the whole program; it stays empty
// until setReportEditorProjectSource is called.
std::function<Database*()>& projectSource() {
    static std::function<Database*()> source;
    return source;
}
} // namespace

void setReportEditorProjectSource(std::function<Database*()> source) {
    projectSource() = std::move(source);
}

void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath) {
    // With no source registered, or a source that returns null, the editor opens without a project
    // and previews sample data only.
    openReportTemplateEditor(parent, dm, templatePath, projectSource() ? projectSource()() : nullptr);
}

void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath, Database* project) {
    // The dialog lives on the stack, so exec blocks until it closes and it is destroyed on return.
    TfrmReportEditor editor(dm, templatePath, project, parent);
    editor.exec();
}

// ---- editor -----------------------------------------------------------------

TfrmReportEditor::TfrmReportEditor(TDM& dm, const QString& templatePath, Database* project, QWidget* parent)
    : QDialog(parent), dm_(dm), path_(templatePath), project_(project) {
    // Without the system database only the name is known, taken from the file name:
    // "t/cover.v2.xml" gives "cover.v2", since completeBaseName drops just the last suffix.
    if (Database* ac = dm_.acSys())
        report_ = reports::reportOfTemplate(*ac, path_);
    else
        report_.name = QFileInfo(path_).completeBaseName();
    setWindowTitle(QStringLiteral("报表模板［%1］").arg(report_.name));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // Room for the text and a readable page on a 1366x768 screen.
    QSize size(1280, 760);
    // The size is clipped to the available screen area less a margin; with 1366x728 available the
    // bound is 1342x680, so the dialog opens at 1280x680.
    if (const QScreen* sc = parent ? parent->screen() : screen())
        size = size.boundedTo(sc->availableGeometry().size() - QSize(24, 48));
    resize(size);

    edXML_ = new QPlainTextEdit(this);
    edXML_->setObjectName(QStringLiteral("edXML"));
    edXML_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edXML_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile file(path_);
    // If the file cannot be opened, saved_ stays empty and the editor starts blank, so any typed
    // text counts as modified.
    if (file.open(QIODevice::ReadOnly))
        saved_ = file.readAll();
    edXML_->setPlainText(QString::fromUtf8(saved_));

    lbErrors_ = new QListWidget(this);
    lbErrors_->setObjectName(QStringLiteral("lbErrors"));
    lbErrors_->setMaximumHeight(110);
    // Each error item keeps its line in Qt::UserRole, and both a click and an activation jump to
    // that line.
    connect(lbErrors_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });
    connect(lbErrors_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { goToLine(item->data(Qt::UserRole).toInt()); });

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* path = new QLabel(QDir::toNativeSeparators(path_), left);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    leftLayout->addWidget(path);
    leftLayout->addWidget(edXML_, 1);
    leftLayout->addWidget(new QLabel(QStringLiteral("模板错误（单击转到该行）："), left));
    leftLayout->addWidget(lbErrors_);

    preview_ = new ReportPreview(this);
    preview_->setObjectName(QStringLiteral("edPreview"));
    preview_->setZoom(ReportPreview::Fit::PageWidth);
    // The preview keeps a pointer to doc_, so refreshPreview assigns doc_ in place and calls
    // documentChanged instead of setting a new document.
    preview_->setDocument(&doc_);
    connect(preview_, &ReportPreview::pageChanged, this, &TfrmReportEditor::pageShown);
    lbSource_ = new QLabel(this);
    lbSource_->setObjectName(QStringLiteral("lbSource"));
    lbSource_->setWordWrap(true);

    cbZoom_ = new QComboBox(this);
    cbZoom_->setObjectName(QStringLiteral("cbZoom"));
    cbZoom_->setEditable(true);
    cbZoom_->setInsertPolicy(QComboBox::NoInsert);
    cbZoom_->addItems(previewZoomChoices());
    cbZoom_->setCurrentText(previewZoomText(*preview_));
    connect(cbZoom_, &QComboBox::textActivated, this, &TfrmReportEditor::setZoomText);
    // Builds a text-only tool button that runs the given navigation lambda when clicked.
    auto pageButton = [this](const char* name, const QString& text, auto go) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        connect(b, &QToolButton::clicked, this, go);
        return b;
    };
    btFirst_ = pageButton("btFirst", QStringLiteral("第一页"), [this] { goToPage(0); });
    btPrior_ =
        pageButton("btPrior", QStringLiteral("上一页"), [this] { goToPage(preview_->currentPage() - 1); });
    btNext_ =
        pageButton("btNext", QStringLiteral("下一页"), [this] { goToPage(preview_->currentPage() + 1); });
    // With no pages this asks for page -1, but pageShown keeps the button disabled whenever there
    // is no later page.
    btLast_ = pageButton("btLast", QStringLiteral("最后一页"), [this] { goToPage(doc_.pageCount() - 1); });
    lbPageNo_ = new QLabel(this);
    lbPageNo_->setObjectName(QStringLiteral("lbPageNo"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(cbZoom_);
    bar->addSpacing(8);
    bar->addWidget(btFirst_);
    bar->addWidget(btPrior_);
    bar->addWidget(btNext_);
    bar->addWidget(btLast_);
    bar->addSpacing(8);
    bar->addWidget(lbPageNo_);
    bar->addStretch(1);

    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(lbSource_);
    rightLayout->addLayout(bar);
    rightLayout->addWidget(preview_, 1);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName(QStringLiteral("splitter"));
    splitter_->addWidget(left);
    splitter_->addWidget(right);
    splitter_->setStretchFactor(0, 2);
    splitter_->setStretchFactor(1, 3);
    splitter_->setChildrenCollapsible(false);

    btSave_ = new QPushButton(QStringLiteral("保存"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSave_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter_, 1);
    layout->addLayout(buttons);
    connect(btSave_, &QPushButton::clicked, this, [this] { save(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(400);
    connect(timer_, &QTimer::timeout, this, &TfrmReportEditor::refreshPreview);
    // Each change restarts the single-shot timer, so the preview is rebuilt only after 400 ms
    // without edits; qOverload selects the parameterless start.
    connect(edXML_, &QPlainTextEdit::textChanged, timer_, qOverload<>(&QTimer::start));
    // The first preview is built at once instead of waiting for the timer.
    refreshPreview();
    pageShown(preview_->currentPage()); // also when the text never parsed and no page exists
}

bool TfrmReportEditor::isModified() const {
    // The current text is compared as UTF-8 bytes with the last loaded or saved bytes, so undoing
    // every edit counts as unmodified again.
    return edXML_->toPlainText().toUtf8() != saved_;
}

void TfrmReportEditor::refreshPreview() {
    // A direct call, from the constructor or from save, cancels any pending timeout so the same
    // text is not parsed twice.
    timer_->stop();
    reports::ReportTemplate tpl;
    QList<reports::TemplateError> errors;
    const bool ok = reports::parseTemplate(edXML_->toPlainText().toUtf8(), tpl, errors);
    // The error list is rebuilt from every parse, including one that succeeds.
    lbErrors_->clear();
    for (const reports::TemplateError& e : errors) {
        auto* item = new QListWidgetItem(e.text(), lbErrors_);
        item->setData(Qt::UserRole, e.line);
        item->setForeground(QColor(0xb9, 0x1c, 0x1c));
    }
    if (!ok) {
        // The last good pages stay while the text is being mended.
        lbSource_->setText(QStringLiteral("模板有错误，预览为上次正确的模板。"));
        return;
    }
    reports::ReportData data;
    QString source;
    // With a project the data is read from it, and source records whether the read failed, found
    // nothing or succeeded.
    if (project_) {
        QString error;
        data = reports::projectReportData(*project_, IniFile(dm_.paths().configFile()), report_, &error);
        if (!error.isEmpty())
            source = QStringLiteral("读取项目数据失败：%1；显示示例数据。").arg(error);
        else if (!data.hasData)
            source = QStringLiteral("当前项目没有此报表的数据，显示示例数据。");
        else
            source = QStringLiteral("预览：当前项目");
    }
    // Sample data replaces project data when there is no project, no data, or a failed read, which
    // is recognised by the prefix of the message set above. For example, an error "x" gives
    // "读取项目数据失败：x；…", which starts with "读取", so sample data is used.
    if (!project_ || !data.hasData || source.startsWith(QStringLiteral("读取"))) {
        data = reports::sampleReportData(tpl, report_.kind);
        if (!project_)
            source = QStringLiteral("没有打开的项目，显示示例数据。");
    }
    const reports::PreparedDocument doc = reports::previewDocument(tpl, data);
    lbSource_->setText(source + QStringLiteral("（共%1页）").arg(doc.pageCount()));
    // The page being looked at stays while the text is edited.
    doc_ = doc;
    preview_->documentChanged();
}

void TfrmReportEditor::setZoomText(const QString& text) {
    ReportPreview::Fit fit = preview_->fit();
    int percent = preview_->percent();
    // readPreviewZoom changes fit and percent only when it accepts the text; the box is then reset
    // to the zoom actually in force, so any unreadable entry is overwritten.
    if (readPreviewZoom(text, fit, percent))
        preview_->setZoom(fit, percent);
    cbZoom_->setCurrentText(previewZoomText(*preview_));
}

void TfrmReportEditor::goToPage(int page) {
    preview_->setCurrentPage(page);
}

void TfrmReportEditor::pageShown(int page) {
    const int pages = doc_.pageCount();
    // Page 2 (0-based) of 5 shows "第3页 共5页", with Next and Last enabled since 3 < 5. With no pages
    // it shows "第0页 共0页" and all four buttons are disabled.
    lbPageNo_->setText(QStringLiteral("第%1页 共%2页").arg(pages ? page + 1 : 0).arg(pages));
    btFirst_->setEnabled(page > 0);
    btPrior_->setEnabled(page > 0);
    btNext_->setEnabled(page + 1 < pages);
    btLast_->setEnabled(page + 1 < pages);
}

void TfrmReportEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The split is set only at the first show, once the splitter has its real width; later shows
    // keep whatever the user dragged.
    if (splitDone_)
        return;
    // The text takes two fifths, the page the rest: a landscape A4 page is then read at about
    // two thirds of its printed size at 1366x768.
    splitDone_ = true;
    const int total = splitter_->width();
    // With a width of 1000 this gives 400 for the text and 600 for the page.
    splitter_->setSizes({total * 2 / 5, total - total * 2 / 5});
}

bool TfrmReportEditor::save() {
    QList<reports::TemplateError> errors;
    QString error;
    const QByteArray xml = edXML_->toPlainText().toUtf8();
    // On failure saved_ is left unchanged, so the text still counts as modified, and
    // refreshPreview is called again to show the current errors.
    if (!reports::saveTemplateFile(path_, xml, errors, error)) {
        refreshPreview();
        if (!errors.isEmpty()) {
            QStringList lines;
            for (const reports::TemplateError& e : errors)
                lines << e.text();
            dm_.prompt()->info(QStringLiteral("模板有错误，未保存：\n") + lines.join(QLatin1Char('\n')));
        } else {
            dm_.prompt()->info(QStringLiteral("模板保存失败，原文件未改动：\n") + error);
        }
        return false;
    }
    // saved_ follows the file only after a successful write.
    saved_ = xml;
    return true;
}

void TfrmReportEditor::goToLine(int line) {
    // Error lines are 1-based, and zero or negative means there is no line to jump to;
    // findBlockByNumber counts from 0.
    if (line <= 0)
        return;
    const QTextBlock block = edXML_->document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    edXML_->setTextCursor(cursor);
    edXML_->centerCursor();
    edXML_->setFocus();
}

// This covers the 关闭 button and Esc alike. Cancel, or a Yes whose save fails, keeps the dialog
// open, while No closes it and discards the edits.
void TfrmReportEditor::reject() {
    if (isModified()) {
        const Answer a =
            dm_.prompt()->question(QStringLiteral("模板已修改，是否保存？"), Answer::Cancel, true);
        if (a == Answer::Cancel || (a == Answer::Yes && !save()))
            return;
    }
    QDialog::reject();
}

} // namespace quarno::ui
