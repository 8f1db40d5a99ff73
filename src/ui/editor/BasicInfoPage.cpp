/*
 * Builds a scrolling page of three groups (project, single work, fee parameters) and moves values
 * between its fields and ProjectInfo, WorkInfo and BasicInfo::WorkPageParameters. setLists fills
 * the pick lists, load writes stored values into the fields, and store reads them back. During
 * load, loaded_ is false, so the fields' change signals neither set marks nor emit. After load,
 * edits set fields of the PageMarks object marks_ and emit projectNameEdited or workNameEdited. An
 * event filter on each field in order_ makes Enter and Shift+Enter walk the fields and clears a
 * numeric field holding 0 when it takes the focus.
 */
#include "BasicInfoPage.h"

#include "CalcContext.h"
#include "TextUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quarno::ui {

namespace {
// Plain numeric entry: 0 to max, two decimals, no arrow buttons, right-aligned.
QDoubleSpinBox* number(QWidget* parent, double max) {
    auto* n = new QDoubleSpinBox(parent);
    n->setRange(0, max);
    n->setDecimals(2);
    n->setButtonSymbols(QAbstractSpinBox::NoButtons);
    n->setAlignment(Qt::AlignRight);
    return n;
}
// Text typed into these boxes is capped at limit characters and never added to the list
// (NoInsert); it lives only in currentText.
QComboBox* editableList(QWidget* parent, int limit) {
    auto* c = new QComboBox(parent);
    c->setEditable(true);
    c->lineEdit()->setMaxLength(limit);
    c->setInsertPolicy(QComboBox::NoInsert);
    return c;
}
// A value that is not in the list selects the first entry instead of leaving the box blank.
void choose(QComboBox* c, const QString& value) {
    const int i = c->findText(value);
    c->setCurrentIndex(i < 0 ? 0 : i);
}
} // namespace

BasicInfoPage::BasicInfoPage(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("tsJBXX"));
    setWidgetResizable(true);
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);

    // Two label-and-field columns: on a 1366×768 screen the page needs little or no scrolling.
    // Fields hold their own width; only names and organisations take the room left.
    auto grid = [](QGroupBox* group) {
        auto* g = new QGridLayout(group);
        g->setHorizontalSpacing(8);
        g->setVerticalSpacing(6);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
        g->setColumnMinimumWidth(2, 90);
        return g;
    };
    // Logical column c goes to grid columns 2c (label) and 2c+1 (field): column 1 uses 2 and 3. A
    // positive width fixes the field and keeps it left; an empty label leaves the label cell
    // blank.
    auto put = [](QGridLayout* g, int row, int column, const QString& label, QWidget* field, int width = 0) {
        if (width > 0)
            field->setFixedWidth(width);
        if (!label.isEmpty())
            g->addWidget(new QLabel(label, field->parentWidget()), row, column * 2,
                         Qt::AlignRight | Qt::AlignVCenter);
        g->addWidget(field, row, column * 2 + 1,
                     width > 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::Alignment());
    };
    // Reparents the widgets into one row with a trailing stretch; a label created without a parent
    // gets one here.
    auto pair = [](QWidget* parent, std::initializer_list<QWidget*> widgets) {
        auto* w = new QWidget(parent);
        auto* h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        for (QWidget* x : widgets) {
            x->setParent(w);
            h->addWidget(x);
        }
        h->addStretch();
        return w;
    };

    auto* projectBox = new QGroupBox(QStringLiteral("项目信息"), box);
    auto* pf = grid(projectBox);
    edXMMC = new QLineEdit(projectBox);
    edXMMC->setMaxLength(200);
    edXMBH = new QLineEdit(projectBox);
    edXMBH->setMaxLength(50);
    cbXMJD = new QComboBox(projectBox);
    cbXMJD->addItems(BasicInfo::stages());
    put(pf, 0, 0, QStringLiteral("项目名称"), edXMMC);
    put(pf, 0, 1, QStringLiteral("项目编号"),
        pair(projectBox, {edXMBH, new QLabel(QStringLiteral("项目阶段")), cbXMJD}));
    edXMBH->setMaximumWidth(240);
    cbXMJD->setMinimumWidth(90);
    layout->addWidget(projectBox);

    auto* workBox = new QGroupBox(QStringLiteral("单项工程信息"), box);
    auto* wf = grid(workBox);
    edGCMC = new QLineEdit(workBox);
    edGCMC->setMaxLength(200);
    edGCBH = new QLineEdit(workBox);
    edGCBH->setMaxLength(50);
    cbGCXZ = editableList(workBox, 10);
    cbGCXZ->addItems(BasicInfo::natures());
    cbZYLB = new QComboBox(workBox);
    cbZYLB->addItems(SetZYLB());
    edZYDH = new QLineEdit(workBox);
    edZYDH->setMaxLength(10);
    edZYDH->setMaximumWidth(90);
    btZYDH = new QToolButton(workBox);
    btZYDH->setText(QStringLiteral("▼"));
    auto* codes = new QMenu(btZYDH);
    // A menu choice writes the code with setText, which does not emit textEdited, so it does not
    // raise the basicInfo mark.
    for (const auto& [text, value] : BasicInfo::professionCodes())
        codes->addAction(text, this, [this, v = value] { edZYDH->setText(v); });
    btZYDH->setMenu(codes);
    btZYDH->setPopupMode(QToolButton::InstantPopup);
    cbSBCLK = new QComboBox(workBox);
    // Each entry is the field key and its length limit. The key names the box ("cb" + key) and
    // indexes people, which load, store and setLists look up by the same keys.
    const QList<QPair<QString, int>> fields = {{QStringLiteral("JSDW"), 100}, {QStringLiteral("SGDW"), 100},
                                               {QStringLiteral("BZDW"), 100}, {QStringLiteral("SJDW"), 100},
                                               {QStringLiteral("SJFZ"), 12},  {QStringLiteral("SJZH"), 20},
                                               {QStringLiteral("SHR"), 12},   {QStringLiteral("SHZH"), 20},
                                               {QStringLiteral("BZR"), 12},   {QStringLiteral("BZZH"), 20}};
    const QStringList labels = {QStringLiteral("建设单位"),   QStringLiteral("施工单位"),
                                QStringLiteral("编制单位"),   QStringLiteral("设计单位"),
                                QStringLiteral("设计负责人"), QStringLiteral("资格证号"),
                                QStringLiteral("审核人"),     QStringLiteral("资格证号"),
                                QStringLiteral("编制人"),     QStringLiteral("资格证号")};
    dtpBZRQ = new QDateEdit(workBox);
    dtpBZRQ->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtpBZRQ->setCalendarPopup(true);
    put(wf, 0, 0, QStringLiteral("单项工程名称"), edGCMC);
    put(wf, 0, 1, QStringLiteral("单项工程编号"), edGCBH, 240);
    put(wf, 1, 0, QStringLiteral("工程性质"), cbGCXZ, 160);
    put(wf, 1, 1, QStringLiteral("专业类别"), cbZYLB, 160);
    put(wf, 2, 0, QStringLiteral("专业代号"), pair(workBox, {edZYDH, btZYDH}));
    put(wf, 2, 1, QStringLiteral("设备材料库"), cbSBCLK, 240);
    for (int i = 0; i < fields.size(); ++i) {
        QComboBox* c = editableList(workBox, fields[i].second);
        c->setObjectName(QStringLiteral("cb") + fields[i].first);
        people.insert(fields[i].first, c);
        // Organisations are long; people and certificate numbers are short.
        const int width = fields[i].second >= 100 ? 0 : fields[i].second > 12 ? 200 : 160;
        // Two per row from row 3: entries 0 and 1 share row 3, and entry 9 ends on row 7, column
        // 1, leaving row 8 for the date.
        put(wf, 3 + i / 2, i % 2, labels[i], c, width);
    }
    put(wf, 8, 0, QStringLiteral("编制日期"), dtpBZRQ, 130);
    layout->addWidget(workBox);

    auto* feeBox = new QGroupBox(QStringLiteral("取费参数"), box);
    auto* ff = grid(feeBox);
    cbSGDQ = new QComboBox(feeBox);
    cbSGDQ->addItems(BasicInfo::areas());
    neSGJL = number(feeBox, 999);
    neSGJL->setSuffix(QStringLiteral(" km"));
    ckJQYBF = new QCheckBox(QStringLiteral("计取预备费"), feeBox);
    neYBFFL = number(feeBox, 100);
    neYBFFL->setSuffix(QStringLiteral(" %"));
    btYBFFL = new QToolButton(feeBox);
    btYBFFL->setText(QStringLiteral("▼"));
    auto* rates = new QMenu(btYBFFL);
    for (const auto& [text, value] : BasicInfo::reserveRates())
        rates->addAction(text, this, [this, v = value] { neYBFFL->setValue(v); });
    btYBFFL->setMenu(rates);
    btYBFFL->setPopupMode(QToolButton::InstantPopup);
    ckJQJSLS = new QCheckBox(QStringLiteral("计取建设期利息"), feeBox);
    neJSLSFL = number(feeBox, 100);
    neJSLSFL->setSuffix(QStringLiteral(" %"));
    for (QDoubleSpinBox* n : {neSGJL, neYBFFL, neJSLSFL})
        n->setMaximumWidth(110);
    put(ff, 0, 0, QStringLiteral("施工地区"), cbSGDQ, 260);
    put(ff, 0, 1, QStringLiteral("施工现场与企业距离"), neSGJL, 110);
    put(ff, 1, 0, QString(), pair(feeBox, {ckJQYBF, neYBFFL, btYBFFL}));
    put(ff, 1, 1, QString(), pair(feeBox, {ckJQJSLS, neJSLSFL}));
    layout->addWidget(feeBox);
    layout->addStretch();
    setWidget(box);

    // Enter walks the fields as they stand on the screen: along a line, then the next line.
    order_ = {edXMMC, edXMBH, cbXMJD, edGCMC, edGCBH, cbGCXZ, cbZYLB, edZYDH, cbSBCLK};
    for (const auto& f : fields)
        order_ << people.value(f.first);
    order_ << dtpBZRQ << cbSGDQ << neSGJL << ckJQYBF << neYBFFL << ckJQJSLS << neJSLSFL;
    // Every field in order_ reports to eventFilter, and the tab order follows the same sequence.
    for (QWidget* w : order_)
        w->installEventFilter(this);
    for (int i = 1; i < order_.size(); ++i)
        setTabOrder(order_[i - 1], order_[i]);
    // The field that takes the focus is scrolled into view, however it got there.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && widget() && widget()->isAncestorOf(now))
            ensureWidgetVisible(now, 20, 20);
    });

    // In a new project the work name copies the project name. Since setText emits no textEdited,
    // workNameEdited is emitted here directly.
    connect(edXMMC, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!loaded_)
            return;
        if (newProject_) {
            edGCMC->setText(t);
            Q_EMIT workNameEdited(t);
        }
        Q_EMIT projectNameEdited(t);
    });
    connect(edGCMC, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (loaded_)
            Q_EMIT workNameEdited(t);
    });
    // mark itself ignores changes made before loading finishes.
    connect(cbGCXZ, &QComboBox::currentTextChanged, this, [this] { mark(&PageMarks::nature, kMarkChanged); });
    // A new category sets the reserve rate, which in turn marks table1 through that box's
    // valueChanged. A category with a known code writes the code; one without sets the category
    // mark instead.
    connect(cbZYLB, &QComboBox::currentTextChanged, this, [this](const QString& category) {
        if (!loaded_)
            return;
        neYBFFL->setValue(BasicInfo::reserveRateFor(category));
        const QString code = BasicInfo::professionCodeFor(category);
        if (!code.isEmpty())
            edZYDH->setText(code);
        else
            mark(&PageMarks::category, kMarkChanged);
    });
    connect(cbSGDQ, &QComboBox::currentIndexChanged, this, [this] { mark(&PageMarks::area, kMarkChanged); });
    connect(neSGJL, &QDoubleSpinBox::valueChanged, this,
            [this] { mark(&PageMarks::distance, kMarkChanged); });
    // Ticking either charge enables or disables its rate and marks only table 1.
    for (QCheckBox* c : {ckJQYBF, ckJQJSLS})
        connect(c, &QCheckBox::toggled, this, [this] {
            enableRates();
            mark(&PageMarks::table1, kMarkTable1Only);
        });
    for (QDoubleSpinBox* n : {neYBFFL, neJSLSFL})
        connect(n, &QDoubleSpinBox::valueChanged, this,
                [this] { mark(&PageMarks::table1, kMarkTable1Only); });
    // Any typed change is a change of the page.
    for (QLineEdit* e : {edXMMC, edXMBH, edGCMC, edGCBH, edZYDH})
        connect(e, &QLineEdit::textEdited, this, [this] {
            // basicInfo is raised only from 0, so a mark already set is not overwritten.
            if (loaded_ && marks_ && marks_->basicInfo == 0)
                marks_->basicInfo = kMarkChanged;
        });
    enableRates();
}

// Writes value into the chosen member of marks_; nothing happens before load finishes or without
// marks_.
void BasicInfoPage::mark(int PageMarks::*field, int value) {
    if (loaded_ && marks_)
        marks_->*field = value;
}

// The interest rate has no menu button, so only the reserve button follows its checkbox.
void BasicInfoPage::enableRates() {
    neYBFFL->setEnabled(ckJQYBF->isChecked());
    btYBFFL->setEnabled(ckJQYBF->isChecked());
    neJSLSFL->setEnabled(ckJQJSLS->isChecked());
}

// Every people box is refilled; a key missing from values gives it an empty list.
void BasicInfoPage::setLists(const QStringList& materialLibraries,
                             const QHash<QString, QStringList>& values) {
    cbSBCLK->clear();
    cbSBCLK->addItems(materialLibraries);
    for (auto it = people.begin(); it != people.end(); ++it) {
        it.value()->clear();
        it.value()->addItems(values.value(it.key()));
    }
}

void BasicInfoPage::load(const ProjectInfo& project, const WorkInfo& work,
                         const BasicInfo::WorkPageParameters& p, bool newProject) {
    // Held false until every field is set, so none of the writes below marks the page or emits a
    // name signal.
    loaded_ = false;
    newProject_ = newProject;
    edGCMC->setText(work.XMMC);
    edGCBH->setText(work.XMBH);
    choose(cbGCXZ, work.GCXZ);
    choose(cbZYLB, work.ZYLB);
    edZYDH->setText(work.ZYDH);
    choose(cbSBCLK, work.SBCLK);
    const QString* values[] = {&work.JSDW, &work.SGDW, &work.BZDW, &work.SJDW, &work.SJFZ,
                               &work.SJZH, &work.SHR,  &work.SHZH, &work.BZR,  &work.BZZH};
    const char* keys[] = {"JSDW", "SGDW", "BZDW", "SJDW", "SJFZ", "SJZH", "SHR", "SHZH", "BZR", "BZZH"};
    for (size_t i = 0; i < std::size(keys); ++i)
        people.value(QString::fromLatin1(keys[i]))->setCurrentText(*values[i]);
    // A work without a valid date shows today.
    dtpBZRQ->setDate(work.BZRQ.isValid() ? work.BZRQ.date() : QDate::currentDate());
    // An out-of-range area is clamped: 7 with five areas shows entry 4, and -1 shows entry 0.
    cbSGDQ->setCurrentIndex(qBound(0, p.area, cbSGDQ->count() - 1));
    neSGJL->setValue(p.distance);
    ckJQYBF->setChecked(p.reserve);
    neYBFFL->setValue(p.reserveRate);
    ckJQJSLS->setChecked(p.interest);
    neJSLSFL->setValue(p.interestRate);
    enableRates();
    edXMMC->setText(project.name);
    edXMBH->setText(project.number);
    cbXMJD->setCurrentText(
        BasicInfo::shownChoice(BasicInfo::stages(), project.stage, QStringLiteral("预算")));
    loaded_ = true;
}

void BasicInfoPage::store(ProjectInfo& project, WorkInfo& work, BasicInfo::WorkPageParameters& p) const {
    project.name = edXMMC->text();
    project.number = edXMBH->text();
    project.stage = cbXMJD->currentText();
    work.XMMC = edGCMC->text();
    work.XMBH = edGCBH->text();
    work.GCXZ = cbGCXZ->currentText();
    work.ZYLB = cbZYLB->currentText();
    work.ZYDH = edZYDH->text();
    work.SBCLK = cbSBCLK->currentText();
    QString* values[] = {&work.JSDW, &work.SGDW, &work.BZDW, &work.SJDW, &work.SJFZ,
                         &work.SJZH, &work.SHR,  &work.SHZH, &work.BZR,  &work.BZZH};
    const char* keys[] = {"JSDW", "SGDW", "BZDW", "SJDW", "SJFZ", "SJZH", "SHR", "SHZH", "BZR", "BZZH"};
    for (size_t i = 0; i < std::size(keys); ++i)
        *values[i] = people.value(QString::fromLatin1(keys[i]))->currentText();
    // The date comes from the field; the stored time of day is kept, or the current time is used
    // when none was valid.
    work.BZRQ = QDateTime(dtpBZRQ->date(), work.BZRQ.isValid() ? work.BZRQ.time() : QTime::currentTime());
    p.area = cbSGDQ->currentIndex();
    p.distance = neSGJL->value();
    p.reserve = ckJQYBF->isChecked();
    p.reserveRate = neYBFFL->value();
    p.interest = ckJQJSLS->isChecked();
    p.interestRate = neJSLSFL->value();
}

void BasicInfoPage::focusWorkName() {
    edGCMC->setFocus();
    edGCMC->selectAll();
    // Shown just now: the scroll range is known once the layout has run.
    QTimer::singleShot(0, this, [this] { ensureWidgetVisible(edGCMC, 20, 20); });
}

// Enter is always consumed, even with nowhere to go, so it never reaches a field or a default
// button.
bool BasicInfoPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Enter walks the fields, Shift+Enter back.
            const int i = order_.indexOf(static_cast<QWidget*>(watched));
            const bool back = k->modifiers() & Qt::ShiftModifier;
            // A rate switched off is passed over, not a dead end.
            int next = i;
            do
                next += back ? -1 : 1;
            while (i >= 0 && next >= 0 && next < order_.size() && !order_[next]->isEnabled());
            if (i >= 0 && next >= 0 && next < order_.size())
                order_[next]->setFocus();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn) {
        // A numeric field holding 0 starts empty.
        if (auto* n = qobject_cast<QDoubleSpinBox*>(watched); n && n->value() == 0)
            n->clear();
    }
    // Every other event goes on to the base class.
    return QScrollArea::eventFilter(watched, event);
}

} // namespace quarno::ui
