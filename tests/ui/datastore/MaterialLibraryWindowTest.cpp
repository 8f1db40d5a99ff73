/*
 * Drives the material-library maintenance window TfrmWHSBCL against a test environment. Setup owns
 * the environment, a ScriptedPrompt that supplies queued file names and answers and records each
 * message, and a TDM built from both. Its storedRows reads a library's file back through
 * DecDataFile to confirm what reached disk, and workingCopies lists leftover .lsdt files. Input
 * boxes opened by a command are answered by answerInputBox, whose zero-delay timer must be armed
 * before the command is triggered. Small helpers find commands, headers, displayed cell text and
 * the open cell editor, so the tests can work the grid as a user would.
 */
#include "CatalogueFixture.h"
#include "Database.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"
#include "TfrmImportSheet.h"
#include "TfrmMain.h"
#include "TfrmPubIn.h"
#include "TfrmWHSBCL.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace quarno;
using namespace quarno::ui;

namespace {
// With QUARNO_SHOTS naming a folder (under Xvfb, QT_QPA_PLATFORM=xcb) a picture is saved.
void shoot(QWidget* w, const QString& name) {
    // Pictures are taken only when the variable names a folder; otherwise this returns at once.
    const QString folder = qEnvironmentVariable("QUARNO_SHOTS");
    if (folder.isEmpty())
        return;
    // The short wait lets pending paints finish before the widget is grabbed into folder/name.png.
    QTest::qWait(200);
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

const QString kGeneral = QStringLiteral("通用设备材料库");

struct Setup {
    test::TestEnv env{true};
    ScriptedPrompt prompt;
    // Members are built in declaration order, so env and prompt exist before dm is given their
    // paths, secrets and address.
    TDM dm{env.paths(), env.secrets(), &prompt};
    QString scratch(const QString& name) const { return env.root() + QLatin1Char('/') + name; }
    // (MC, JG) of the stored library's rows in order.
    QList<QPair<QString, double>> storedRows(const QString& library) {
        QList<QPair<QString, double>> out;
        ScopedFile copy(
            dm.DecDataFile(env.paths().program(QStringLiteral("设备材料库/") + library + ".txsc")));
        auto db = copy.isEmpty() ? nullptr : Database::open(copy.path());
        if (!db)
            return out;
        // The rows come back in stored order, by PX and then ID, so index 0 is the first row of
        // the grid.
        for (const QVariantList& row :
             db->query(QStringLiteral("SELECT MC, JG FROM SCB ORDER BY PX, ID")).rows)
            out.append({row[0].toString(), row[1].toDouble()});
        return out;
    }
    QStringList workingCopies() const {
        // The tests expect this to be empty once the window has closed.
        return QDir(env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files);
    }
};

// Types into the input box once it is up and confirms it (or cancels it when `text` is empty).
void answerInputBox(const QString& text, QString* shownDefault = nullptr) {
    // The timer fires inside the box's exec. An empty text rejects the box. Otherwise the text is
    // set and btOKClick runs directly; if the box is still visible, its check refused the text, so
    // it is rejected to end the loop and let the command return.
    QTimer::singleShot(0, [text, shownDefault] {
        auto* box = qobject_cast<TfrmPubIn*>(QApplication::activeModalWidget());
        QVERIFY(box);
        if (shownDefault)
            *shownDefault = box->edIn->text();
        if (text.isEmpty()) {
            box->reject();
            return;
        }
        box->edIn->setText(text);
        box->btOKClick();
        if (box->isVisible())
            box->reject(); // refused: the message was recorded
    });
}

QAction* command(TfrmWHSBCL& w, const QString& text) {
    // Returns the first action in w.commands whose text matches exactly, or nullptr.
    for (QAction* a : w.commands)
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList headers(TfrmWHSBCL& w) {
    QStringList out;
    for (int c = 0; c < w.model()->columnCount(); ++c)
        out << w.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

QString shown(TfrmWHSBCL& w, int row, const QString& field) {
    // columnOf maps a field name such as "JG" to its column, and shownText gives its displayed
    // form: a price of 1234.5 shows as "1234.50".
    return w.model()->shownText(row, w.model()->columnOf(field));
}

// The open cell editor of the grid.
QLineEdit* cellEditor(TfrmWHSBCL& w) {
    // The first visible QLineEdit under the viewport is the cell's editor; hidden ones are
    // skipped.
    for (QLineEdit* e : w.ehSBCL->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            return e;
    return nullptr;
}

void choose(QComboBox* box, const QString& text) {
    const int at = box->findText(text);
    // On failure the missing text is printed; QVERIFY2 returns only from choose.
    QVERIFY2(at >= 0, qPrintable(text));
    box->setCurrentIndex(at);
}
} // namespace

class MaterialLibraryWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensWithTheLibrariesAndCommands() {
        Setup s;
        TfrmWHSBCL w(s.dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.windowTitle(), QStringLiteral("维护设备材料库"));
        QVERIFY(w.isModal());
        // The environment starts with three libraries in the combo.
        QCOMPARE(w.cbZCBB->count(), 3);
        QCOMPARE(w.currentLibraryName(), w.library().defaultLibrary());
        choose(w.cbZCBB, kGeneral);
        QCOMPARE(w.currentLibraryName(), kGeneral);
        QVERIFY(w.libraryDatabase());
        QCOMPARE(headers(w),
                 QStringList({"编号", "名称", "规程程式", "单位", "单价", "类别", "来源", "分类", "备注"}));
        QStringList texts;
        for (QAction* a : w.commands)
            texts << a->text();
        QCOMPARE(texts, QStringList({"插入", "插入相同项", "删除", "删除本期材料库", "导出材料库",
                                     "导入材料库", "生成新材料库-按照当前库", "导出Excel", "导入Excel",
                                     "价格清零", "整理拼音助记符", "多选统一设置成当前值"}));
        QCOMPARE(w.beSXCL->placeholderText(), QStringLiteral("输入名称或字母关键字"));
        QCOMPARE(w.btClose->text(), QStringLiteral("关 闭"));
        QCOMPARE(w.cbFL->itemText(0), QStringLiteral("全部"));
        QCOMPARE(w.cbLB->itemText(0), QStringLiteral("全部"));
        QVERIFY(w.model()->rowCount() > 0);
        shoot(&w, QStringLiteral("whsbcl-open"));
        // The menu picture is taken only when pictures are enabled, because popup needs a real
        // screen to grab.
        if (!qEnvironmentVariableIsEmpty("QUARNO_SHOTS")) {
            // The grid's menu, as a right click shows it.
            w.pmSBCL->popup(w.ehSBCL->viewport()->mapToGlobal(QPoint(200, 120)));
            QTest::qWait(300);
            w.screen()->grabWindow(0).save(qEnvironmentVariable("QUARNO_SHOTS") +
                                           QStringLiteral("/whsbcl-menu.png"));
            w.pmSBCL->hide();
        }

        // The small-works library: LY is its type, LB and FL are hidden.
        choose(w.cbZCBB, QStringLiteral("小型建筑工程费"));
        QCOMPARE(headers(w), QStringList({"编号", "名称", "规程程式", "单位", "单价", "类型", "备注"}));
        QCOMPARE(shown(w, 0, QStringLiteral("LY")), QStringLiteral("土建"));
        QVERIFY(!w.cbFL->isEnabled());
        shoot(&w, QStringLiteral("whsbcl-small-works"));
        // Closing the window must leave no working copy behind.
        w.done(QDialog::Accepted);
        QVERIFY(s.workingCopies().isEmpty());
    }

    // A price typed into the grid and not yet confirmed is in the export; the archive imports
    // again under a new name; the copy to a new name holds it too.
    void editExportImportCopy() {
        Setup s;
        TfrmWHSBCL w(s.dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        choose(w.cbZCBB, kGeneral);
        const QString firstName = w.model()->items().value(0).mc;
        const QModelIndex price = w.model()->index(0, w.model()->columnOf(QStringLiteral("JG")));
        w.ehSBCL->setFocus();
        w.ehSBCL->setCurrentIndex(price);
        // The editor is opened and typed into but not committed; the export below must still pick
        // up the typed price.
        w.ehSBCL->edit(price);
        auto* line = cellEditor(w);
        QVERIFY(line);
        line->selectAll();
        QTest::keyClicks(line, QStringLiteral("1234.5"));
        shoot(&w, QStringLiteral("whsbcl-editing"));

        // Export while the editor is still open.
        const QString archive = s.scratch(QStringLiteral("价格.zip"));
        // The queued path answers the save question that the export asks.
        s.prompt.files.push_back(archive);
        command(w, QStringLiteral("导出材料库"))->trigger();
        // On failure the recorded messages are printed.
        QVERIFY2(QFileInfo::exists(archive), qPrintable(s.prompt.texts().join('|')));
        QCOMPARE(s.prompt.messages.value(0).kind, QStringLiteral("save"));
        QCOMPARE(s.prompt.messages.value(0).caption, QStringLiteral("导出材料库"));
        QCOMPARE(shown(w, 0, QStringLiteral("JG")), QStringLiteral("1234.50"));
        // The stored file already holds 1234.5, so exporting committed the open edit into the
        // library.
        QCOMPARE(s.storedRows(kGeneral).value(0), qMakePair(firstName, 1234.5));

        // Import it under a name the box suggests from the archive, then under a new name.
        s.prompt.clear();
        s.prompt.files.push_back(archive);
        QString suggested;
        // The suggested name is the archive's base name, "价格" from "价格.zip". The chosen name
        // duplicates a library, so the box refuses it, answerInputBox rejects, and the current
        // library stays the same.
        answerInputBox(QStringLiteral("定额分析库"), &suggested);
        command(w, QStringLiteral("导入材料库"))->trigger();
        QCOMPARE(suggested, QStringLiteral("价格"));
        QCOMPARE(s.prompt.texts(), QStringList{QStringLiteral("设定的材料库有重复。")});
        QCOMPARE(w.currentLibraryName(), kGeneral);
        // The path is queued again because the first import consumed it.
        s.prompt.files.push_back(archive);
        answerInputBox(QStringLiteral("导入的库"));
        command(w, QStringLiteral("导入材料库"))->trigger();
        QCOMPARE(w.currentLibraryName(), QStringLiteral("导入的库"));
        QCOMPARE(w.cbZCBB->currentText(), QStringLiteral("导入的库"));
        QCOMPARE(shown(w, 0, QStringLiteral("JG")), QStringLiteral("1234.50"));
        shoot(&w, QStringLiteral("whsbcl-imported"));

        // Copy the imported library, after one more unconfirmed edit.
        const QModelIndex name = w.model()->index(1, w.model()->columnOf(QStringLiteral("MC")));
        w.ehSBCL->setCurrentIndex(name);
        w.ehSBCL->edit(name);
        line = cellEditor(w);
        QVERIFY(line);
        line->setText(QStringLiteral("复制前改名"));
        QString copyDefault;
        answerInputBox(QStringLiteral("复制的库"), &copyDefault);
        command(w, QStringLiteral("生成新材料库-按照当前库"))->trigger();
        // The copy's suggested name is the current name followed by " 复制".
        QCOMPARE(copyDefault, QStringLiteral("导入的库 复制"));
        QCOMPARE(w.currentLibraryName(), QStringLiteral("复制的库"));
        const auto copied = s.storedRows(QStringLiteral("复制的库"));
        QCOMPARE(copied.value(0).second, 1234.5);
        QCOMPARE(copied.value(1).first, QStringLiteral("复制前改名"));
        // Three starting libraries, plus the imported one and the copy.
        QCOMPARE(w.cbZCBB->count(), 5);
        w.done(QDialog::Accepted);
        QVERIFY(s.workingCopies().isEmpty());
    }

    // Rows: Ctrl+I inserts before the current row, Ctrl+D deletes it, a drop moves the dragged
    // rows before the row under it; filters narrow the grid one at a time.
    void rowsAndFilters() {
        Setup s;
        TfrmWHSBCL w(s.dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        choose(w.cbZCBB, kGeneral);
        const int count = w.model()->rowCount();
        QVERIFY(count >= 5);
        // The id of row 1 is kept to follow that item through the insert and the delete.
        const qint64 second = w.model()->items()[1].id;
        w.ehSBCL->setFocus();
        w.ehSBCL->setCurrentIndex(w.model()->index(1, 1));
        QTest::keyClick(w.ehSBCL, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(w.model()->rowCount(), count + 1);
        QCOMPARE(w.ehSBCL->currentIndex().row(), 1);
        QVERIFY(w.model()->items()[1].mc.isEmpty());
        QCOMPARE(w.model()->items()[2].id, second);
        // Ctrl+D removes the blank current row, and the old row returns to index 1.
        QTest::keyClick(w.ehSBCL, Qt::Key_D, Qt::ControlModifier);
        QCOMPARE(w.model()->rowCount(), count);
        QCOMPARE(w.model()->items()[1].id, second);
        QCOMPARE(w.ehSBCL->currentIndex().row(), 1);

        // Drop rows 4 and 5 onto row 1.
        const QList<LibraryItem> before = w.model()->items();
        auto* mime = new QMimeData;
        // The payload is a comma-separated list of ids. They are listed as 4 then 3, yet the
        // result below keeps them in grid order: [0,1,2,3,4,5] becomes [0,3,4,1,2,5].
        mime->setData(LibraryGridModel::kMime,
                      QByteArray::number(before[4].id) + ',' + QByteArray::number(before[3].id));
        const QPoint at = w.ehSBCL->visualRect(w.model()->index(1, 1)).center();
        // A drop reaches the widget that accepted the drag's entry.
        // The grid offers what its model supports, as a drag started in it does.
        const Qt::DropActions offered = w.model()->supportedDragActions();
        QVERIFY(offered & Qt::CopyAction);
        // The viewport must accept the drag's entry before it takes the drop.
        QDragEnterEvent enter(at, offered, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.ehSBCL->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), offered, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.ehSBCL->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(drop.dropAction(), Qt::CopyAction); // so the view does not clear the dragged cells
        delete mime;
        QList<qint64> order;
        // Only the first six rows are compared; the rows after them are unaffected by the move.
        for (int r = 0; r < 6; ++r)
            order << w.model()->items()[r].id;
        QCOMPARE(order, QList<qint64>({before[0].id, before[3].id, before[4].id, before[1].id, before[2].id,
                                       before[5].id}));
        QCOMPARE(w.model()->items()[1].gg, before[3].gg); // nothing cleared by the drop

        // Enter walks along the row.
        w.ehSBCL->setCurrentIndex(w.model()->index(0, 0));
        // Enter moves the current cell from column 0 to column 1 of the same row.
        QTest::keyClick(w.ehSBCL, Qt::Key_Return);
        QCOMPARE(w.ehSBCL->currentIndex(), w.model()->index(0, 1));

        // A group, then a category: only the category filters.
        if (w.cbFL->count() > 1 && w.cbLB->count() > 1) {
            w.cbFL->setCurrentIndex(1);
            const QString group = w.cbFL->currentText();
            for (const LibraryItem& it : w.model()->items())
                QCOMPARE(it.fl, group);
            w.cbLB->setCurrentIndex(1);
            // Choosing a category resets the group to "全部", so only one filter applies at a time.
            QCOMPARE(w.cbFL->currentIndex(), 0);
            const int lb = w.cbLB->currentData().toInt();
            for (const LibraryItem& it : w.model()->items())
                QCOMPARE(it.lb, lb);
            w.cbLB->setCurrentIndex(0);
        }
        // The search box: every word required.
        const QString word = before[0].mc.left(2);
        w.beSXCL->setText(word);
        QVERIFY(w.model()->rowCount() > 0);
        for (const LibraryItem& it : w.model()->items())
            QVERIFY(it.mc.contains(word, Qt::CaseInsensitive) || it.zjf.contains(word, Qt::CaseInsensitive));
        shoot(&w, QStringLiteral("whsbcl-search"));
        // "%" matches no row, so it is searched for as a literal and not treated as a match-all
        // pattern.
        w.beSXCL->setText(QStringLiteral("%"));
        QCOMPARE(w.model()->rowCount(), 0);
        w.beSXCL->clear();
        // Clearing the search brings back every row.
        QCOMPARE(w.model()->rowCount(), count);
        w.done(QDialog::Accepted);
    }

    // Several rows set to the value of the current cell, after the question.
    void setSelectedRows() {
        Setup s;
        TfrmWHSBCL w(s.dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        choose(w.cbZCBB, kGeneral);
        const int unit = w.model()->columnOf(QStringLiteral("GG"));
        const QString value = w.model()->items()[0].gg;
        // Rows 2 and 3 must start with a different GG value so that the change shows.
        QVERIFY(w.model()->items()[2].gg != value && w.model()->items()[3].gg != value);
        const QString untouched = w.model()->items()[1].gg;
        auto* sel = w.ehSBCL->selectionModel();
        // The current cell, row 0 in the GG column, supplies the value; rows 2 and 3 are added to
        // the selection, and row 1 is left out.
        sel->setCurrentIndex(w.model()->index(0, unit), QItemSelectionModel::ClearAndSelect);
        sel->select(w.model()->index(2, unit), QItemSelectionModel::Select);
        sel->select(w.model()->index(3, unit), QItemSelectionModel::Select);
        // The queued Yes answers the confirmation question; without it no row would change.
        s.prompt.answers.push_back(Answer::Yes);
        command(w, QStringLiteral("多选统一设置成当前值"))->trigger();
        // The question names the column's header and the value to be set.
        QCOMPARE(s.prompt.texts(), QStringList{QStringLiteral("是否把选中材料的「规程程式」设置成〖") +
                                               value + QStringLiteral("〗吗？")});
        QCOMPARE(w.model()->items()[2].gg, value);
        QCOMPARE(w.model()->items()[3].gg, value);
        QCOMPARE(w.model()->items()[1].gg, untouched);
        w.done(QDialog::Accepted);
    }

    // The main window's "维护设备材料库" opens the window modally on the default library; closing
    // it leaves no working copy.
    void openedFromTheMainWindow() {
        test::DataModuleFixture f;
        TfrmMain window(*f.dm);
        window.show();
        QAction* action = nullptr;
        for (QAction* a : window.findChildren<QAction*>())
            if (a->text() == QStringLiteral("维护设备材料库"))
                action = a;
        QVERIFY(action);
        auto copies = [&] {
            return QDir(f.env.paths().workFolder).entryList({QStringLiteral("*.lsdt")}, QDir::Files);
        };
        // The working copies present before the window opens, so that only new ones would count.
        const QStringList before = copies();
        QString opened;
        bool modal = false;
        // The timer fires inside the library window's exec. It records whether the window is modal
        // and which library it opened, then closes it with its button.
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfrmWHSBCL*>(QApplication::activeModalWidget());
            QVERIFY(w);
            modal = w->isModal();
            opened = w->currentLibraryName();
            w->btClose->click();
        });
        // trigger blocks until the scripted close ends the window's loop.
        action->trigger();
        QVERIFY(modal);
        QVERIFY(!opened.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        // Opening and closing the window left the set of working copies unchanged.
        QCOMPARE(copies(), before);
    }

    // "导出Excel" writes the grid's rows and leaves the same row current.
    void exportWorkbookFromTheWindow() {
        Setup s;
        TfrmWHSBCL w(s.dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        choose(w.cbZCBB, kGeneral);
        const QString book = s.scratch(QStringLiteral("导出.xlsx"));
        // The queued path answers the save question that the export asks.
        s.prompt.files.push_back(book);
        const qint64 current = w.model()->items()[2].id;
        w.ehSBCL->setCurrentIndex(w.model()->index(2, 1));
        command(w, QStringLiteral("导出Excel"))->trigger();
        QVERIFY(QFileInfo::exists(book));
        // The same item, found by id, is still current after the export.
        QCOMPARE(w.model()->items()[w.ehSBCL->currentIndex().row()].id, current);
        w.done(QDialog::Accepted);
    }

    // "导入Excel": into the open library, or into a new one made for it; the import window is
    // modal to the library window and closes with it.
    void importsASpreadsheet_data() {
        QTest::addColumn<bool>("intoNew");
        QTest::newRow("current library") << false;
        QTest::newRow("new library") << true;
    }
    void importsASpreadsheet() {
        QFETCH(bool, intoNew);
        Setup s;
        const QString csv = s.scratch(QStringLiteral("价格.csv"));
        {
            QFile f(csv);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QStringLiteral("编码,材料名称,规格型号,单位,市场价格,类别,来源,备注\n"
                                   "N1,新光缆,GYTS-24,m,4.2,光缆,甲供,\n")
                        .toUtf8());
        }
        // The library's row count before the import, for the comparison at the end.
        const int before = s.storedRows(kGeneral).size();
        TfrmWHSBCL w(s.dm);
        w.show();
        choose(w.cbZCBB, kGeneral);
        // Yes imports into the current library; No makes a new library, named through the input
        // box.
        s.prompt.answers.push_back(intoNew ? Answer::No : Answer::Yes);
        s.prompt.files.push_back(csv);
        if (intoNew)
            answerInputBox(QStringLiteral("新价格库"));
        command(w, QStringLiteral("导入Excel"))->trigger();
        QVERIFY(
            s.prompt.texts().contains(QStringLiteral("是：导入到当前材料库。\r\n否：导入到新建材料库。")));
        TfrmImportSheet* sheet = nullptr;
        // trigger returns while the import window is still up, so it is polled for, up to 50 times
        // at 10 ms each.
        for (int i = 0; i < 50 && !(sheet = TfrmImportSheet::current()); ++i)
            QTest::qWait(10);
        QVERIFY(sheet);
        QTest::qWait(50); // the window reads its file once it is up
        // confirm returns false when the import fails; the recorded messages are then printed.
        QVERIFY2(sheet->confirm(), qPrintable(s.prompt.texts().join(QLatin1Char('|'))));
        const QString library = intoNew ? QStringLiteral("新价格库") : kGeneral;
        QCOMPARE(w.currentLibraryName(), library);
        QVERIFY(w.model()->rowCount() > 0);
        // After the import, the current row is the imported row.
        QCOMPARE(shown(w, w.ehSBCL->currentIndex().row(), QStringLiteral("MC")), QStringLiteral("新光缆"));
        shoot(&w, QStringLiteral("whsbcl-import-") + (intoNew ? "new" : "current"));
        w.accept();
        // Closing the library window also closed the import window.
        QVERIFY(!TfrmImportSheet::current());
        const QList<QPair<QString, double>> rows = s.storedRows(library);
        // A new library holds only the imported row, while the current library gains one; in
        // either case the new row comes last, with price 4.2.
        QCOMPARE(rows.size(), intoNew ? 1 : before + 1);
        QCOMPARE(rows.last().first, QStringLiteral("新光缆"));
        QCOMPARE(rows.last().second, 4.2);
    }
};

QUARNO_TEST(MaterialLibraryWindowTest)
#include "MaterialLibraryWindowTest.moc"
