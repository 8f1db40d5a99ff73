#include "TfrmReportEditor.h"

#include "IniFile.h"
#include "ReportPainter.h"
#include "ReportTemplateEditor.h"
#include "TDM.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
constexpr int kGap = 12; // px between pages
std::function<Database*()>& projectSource() {
    static std::function<Database*()> source;
    return source;
}
} // namespace

void setReportEditorProjectSource(std::function<Database*()> source) {
    projectSource() = std::move(source);
}

void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath) {
    openReportTemplateEditor(parent, dm, templatePath, projectSource() ? projectSource()() : nullptr);
}

void openReportTemplateEditor(QWidget* parent, TDM& dm, const QString& templatePath, Database* project) {
    TfrmReportEditor editor(dm, templatePath, project, parent);
    editor.exec();
}

// ---- pages ------------------------------------------------------------------

PagesView::PagesView(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0x8a, 0x93, 0xa0));
    setPalette(p);
}

void PagesView::setDocument(const reports::PreparedDocument& doc) {
    doc_ = doc;
    setMinimumSize(sizeHint());
    resize(sizeHint());
    update();
}

QSize PagesView::sizeHint() const {
    int w = 0, h = kGap;
    for (const reports::DisplayPage& page : doc_.pages) {
        w = qMax(w, int(page.sizeMm.width() * pxPerMm_));
        h += int(page.sizeMm.height() * pxPerMm_) + kGap;
    }
    return QSize(w + 2 * kGap, h);
}

void PagesView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    int y = kGap;
    for (const reports::DisplayPage& page : doc_.pages) {
        const QSizeF size(page.sizeMm.width() * pxPerMm_, page.sizeMm.height() * pxPerMm_);
        const QRectF sheet(kGap, y, size.width(), size.height());
        painter.fillRect(sheet, Qt::white);
        reports::paintPage(painter, page, pxPerMm_, sheet.topLeft());
        y += int(size.height()) + kGap;
    }
}

// ---- editor -----------------------------------------------------------------

TfrmReportEditor::TfrmReportEditor(TDM& dm, const QString& templatePath, Database* project, QWidget* parent)
    : QDialog(parent), dm_(dm), path_(templatePath), project_(project) {
    if (Database* ac = dm_.acSys())
        report_ = reports::reportOfTemplate(*ac, path_);
    else
        report_.name = QFileInfo(path_).completeBaseName();
    setWindowTitle(QStringLiteral("报表模板［%1］").arg(report_.name));
    resize(1280, 760);

    edXML_ = new QPlainTextEdit(this);
    edXML_->setObjectName(QStringLiteral("edXML"));
    edXML_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edXML_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile file(path_);
    if (file.open(QIODevice::ReadOnly))
        saved_ = file.readAll();
    edXML_->setPlainText(QString::fromUtf8(saved_));

    lbErrors_ = new QListWidget(this);
    lbErrors_->setObjectName(QStringLiteral("lbErrors"));
    lbErrors_->setMaximumHeight(110);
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

    preview_ = new PagesView(this);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(preview_);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbSource_ = new QLabel(this);
    lbSource_->setObjectName(QStringLiteral("lbSource"));
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(lbSource_);
    rightLayout->addWidget(scroll_, 1);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    btSave_ = new QPushButton(QStringLiteral("保存"), this);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btSave_);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    connect(btSave_, &QPushButton::clicked, this, [this] { save(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setInterval(400);
    connect(timer_, &QTimer::timeout, this, &TfrmReportEditor::refreshPreview);
    connect(edXML_, &QPlainTextEdit::textChanged, timer_, qOverload<>(&QTimer::start));
    refreshPreview();
}

bool TfrmReportEditor::isModified() const {
    return edXML_->toPlainText().toUtf8() != saved_;
}

void TfrmReportEditor::refreshPreview() {
    timer_->stop();
    reports::ReportTemplate tpl;
    QList<reports::TemplateError> errors;
    const bool ok = reports::parseTemplate(edXML_->toPlainText().toUtf8(), tpl, errors);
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
    if (!project_ || !data.hasData || source.startsWith(QStringLiteral("读取"))) {
        data = reports::sampleReportData(tpl, report_.kind);
        if (!project_)
            source = QStringLiteral("没有打开的项目，显示示例数据。");
    }
    const reports::PreparedDocument doc = reports::previewDocument(tpl, data);
    lbSource_->setText(source + QStringLiteral("（共%1页）").arg(doc.pageCount()));
    preview_->setDocument(doc);
}

bool TfrmReportEditor::save() {
    QList<reports::TemplateError> errors;
    QString error;
    const QByteArray xml = edXML_->toPlainText().toUtf8();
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
    saved_ = xml;
    return true;
}

void TfrmReportEditor::goToLine(int line) {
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
