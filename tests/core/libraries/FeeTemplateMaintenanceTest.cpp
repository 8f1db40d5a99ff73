/*
 * Tests FeeTemplateMaintenance, which opens stored Table 2 and Table 5 fee templates and the rate
 * tables of the library file for editing. It also covers the functions around it: FeeTree
 * renumbering, template file read and write, rate grid lookup, posting and showing rate cells, and
 * band-limit following. Env provides a test environment whose TDM reports through a scripted
 * prompt, writes templates to the paths fileOf gives, and reads stored files back as text. Each
 * test selects a template or opens the library, edits through it, then checks the open working
 * database, the prompt texts, and the file after close or after another template is chosen. One
 * test carries an edited rate through a full project and the fee chain to the Table 5 fee.
 */
#include "FeeTemplateMaintenance.h"

#include "Database.h"
#include "FeeChain.h"
#include "FeeTemplateFile.h"
#include "FeeTree.h"
#include "ProjectFixture.h"
#include "ScopedFile.h"
#include "ScriptedPrompt.h"
#include "TDM.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace quarno;
using namespace quarno::test;

namespace {

// Builds a QueryResult by hand, with no database behind it, for writeFeeTemplateFile.
QueryResult table(const QStringList& columns, const std::vector<QVariantList>& rows) {
    QueryResult r;
    r.columns = columns;
    r.rows = rows;
    return r;
}

// Column orders of the two template kinds; only Table 5 has XMLX, which the import test uses to
// tell the rows that are replaced from those that are kept.
const QStringList kColumns2 = {"ID", "ZLID", "FLID", "XH", "XM", "YJ", "PX", "bzFY", "bzYJ"};
const QStringList kColumns5 = {"ID", "ZLID", "FLID", "XH", "XM", "YJ", "PX", "XMLX", "bzFY", "bzYJ"};

// A Table 2 template: the root "合计" over `children` numbered rows F1..Fn.
QueryResult numberedTemplate(int children) {
    // Root row: ID 1, ZLID TJ00001, PX 1, with YJ from FeeTree::rangeFormula; after edits the
    // tests expect it to read 1～n之和.
    std::vector<QVariantList> rows{
        {1, "TJ00001", "TJ00001", "一", "合计", FeeTree::rangeFormula(children), 1, 0, ""}};
    for (int k = 1; k <= children; ++k)
        rows.push_back({k + 1, QStringLiteral("TJ%1").arg(k + 1, 5, 10, QLatin1Char('0')), "TJ00001",
                        QString::number(k), QStringLiteral("F%1").arg(k), "", k + 1, 0, ""});
    return table(kColumns2, rows);
}

struct Env {
    TestEnv env{true};
    ScriptedPrompt prompt;
    std::unique_ptr<TDM> dm;
    // The TDM reports through the scripted prompt, so tests read its messages and queue its
    // answers.
    Env() { dm = std::make_unique<TDM>(env.paths(), env.secrets(), &prompt); }
    QString library() const {
        return env.paths().programFolder + QStringLiteral("定额库/广电定额2008版.bde");
    }
    std::unique_ptr<FeeTemplateMaintenance> open(FeeTemplateKind kind) {
        return std::make_unique<FeeTemplateMaintenance>(*dm, kind, library());
    }
    bool write(FeeTemplateKind kind, const QString& name, const QueryResult& rows) {
        // A throwaway maintenance object only supplies fileOf, so the file lands where open() will
        // look for it.
        FeeTemplateMaintenance m(*dm, kind, library());
        return writeFeeTemplateFile(*dm, m.fileOf(name), kind, rows);
    }
    // The rows of a stored template as "XH:XM:YJ" in PX order.
    QStringList stored(FeeTemplateKind kind, const QString& name) {
        FeeTemplateMaintenance m(*dm, kind, library());
        const QueryResult r = readFeeTemplateFile(*dm, m.fileOf(name), kind);
        QStringList out;
        for (size_t i = 0; i < r.size(); ++i)
            out << r.value(i, "XH").toString() + ":" + r.value(i, "XM").toString() + ":" +
                       r.value(i, "YJ").toString();
        // A file that cannot be read yields the single entry "unreadable" instead of an empty
        // list.
        return r.ok ? out : QStringList{"unreadable"};
    }
    QByteArray bytes(const QString& file) {
        QFile f(file);
        // An empty array when the file cannot be opened.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// "XH:XM" of the open template's rows.
QStringList labels(FeeTemplateMaintenance& m) {
    const QueryResult r = m.rows();
    QStringList out;
    for (size_t i = 0; i < r.size(); ++i)
        out << r.value(i, "XH").toString() + ":" + r.value(i, "XM").toString();
    return out;
}

qint64 idOfName(FeeTemplateMaintenance& m, const QString& xm) {
    // Looks up the ID by XM in the table that feeTemplateTable names for the open kind; the
    // templates used here have unique names.
    return m.templateDb()
        ->scalar("SELECT ID FROM " + feeTemplateTable(m.kind()) + " WHERE XM=?1", {xm}, 0)
        .toLongLong();
}

} // namespace

class FeeTemplateMaintenanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsTheModelsTemplates() {
        Env e;
        auto t2 = e.open(FeeTemplateKind::Table2);
        // The environment ships two Table 2 templates and one Table 5 template named 标准, and Table
        // 2 files live under 标准费用/取费文件/.
        QCOMPARE(t2->templates(), (QStringList{"线路管道工程", "设备安装工程"}));
        QVERIFY(t2->folder().endsWith("标准费用/取费文件/"));
        auto t5 = e.open(FeeTemplateKind::Table5);
        QCOMPARE(t5->templates(), QStringList{"标准"});
    }

    // Numbered children of a Table 2 template keep their labels 1..n and the parent's range.
    void insertAndDeleteRenumber_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("at");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("parentFormula");
        // Inserting before F3 puts an empty row at position 4 with XH 3, shifts F3..F5 to XH 4..6,
        // and widens the root range from 1～5 to 1～6.
        QTest::newRow("insert before the 3rd")
            << "insert"
            << "F3" << QStringList{"一:合计", "1:F1", "2:F2", "3:", "4:F3", "5:F4", "6:F5"} << "1～6之和";
        QTest::newRow("insert before the 1st")
            << "insert"
            << "F1" << QStringList{"一:合计", "1:", "2:F1", "3:F2", "4:F3", "5:F4", "6:F5"} << "1～6之和";
        // Inserting on the parent appends an empty last child instead of adding a row beside the
        // parent.
        QTest::newRow("insert on the parent: last child")
            << "insert"
            << "合计" << QStringList{"一:合计", "1:F1", "2:F2", "3:F3", "4:F4", "5:F5", "6:"} << "1～6之和";
        // Deleting closes the gap: later children step down one number and the range narrows to
        // 1～4.
        QTest::newRow("delete the 2nd")
            << "delete"
            << "F2" << QStringList{"一:合计", "1:F1", "2:F3", "3:F4", "4:F5"} << "1～4之和";
        QTest::newRow("delete the last")
            << "delete"
            << "F5" << QStringList{"一:合计", "1:F1", "2:F2", "3:F3", "4:F4"} << "1～4之和";
    }
    void insertAndDeleteRenumber() {
        QFETCH(QString, command);
        QFETCH(QString, at);
        QFETCH(QStringList, expected);
        QFETCH(QString, parentFormula);
        Env e;
        QVERIFY(e.write(FeeTemplateKind::Table2, "五项", numberedTemplate(5)));
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("五项"));
        FeeTree tree(*e.dm, *m->templateDb(), FeeTreeScope::feeTemplate(false));
        // Yes is queued for the confirmation that a delete asks for.
        e.prompt.answers = {Answer::Yes};
        if (command == "insert")
            QVERIFY(tree.insert(idOfName(*m, at)) > 0);
        else
            QCOMPARE(tree.remove(idOfName(*m, at)), FeeTree::DeleteResult::Deleted);
        QCOMPARE(labels(*m), expected);
        QCOMPARE(m->templateDb()->scalar("SELECT YJ FROM QFB WHERE XM='合计'").toString(), parentFormula);
        // Positions stay 1..n without gaps.
        QCOMPARE(m->templateDb()
                     ->scalar("SELECT group_concat(PX) FROM (SELECT PX FROM QFB ORDER BY PX)")
                     .toString(),
                 [&] {
                     QStringList px;
                     for (int i = 1; i <= expected.size(); ++i)
                         px << QString::number(i);
                     return px.join(',');
                 }());
        // The edit reaches the file when the maintenance closes.
        QVERIFY(m->close());
        QCOMPARE(e.stored(FeeTemplateKind::Table2, "五项").size(), expected.size());
    }

    void deletingTheOnlyRowLeavesAnEmptyTemplate() {
        Env e;
        // One row with ID 1 and no parent numbering around it.
        QVERIFY(e.write(FeeTemplateKind::Table2, "单项",
                        table(kColumns2, {{1, "TJ00001", "TJ00001", "3", "唯一", "", 1, 0, ""}})));
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("单项"));
        FeeTree tree(*e.dm, *m->templateDb(), FeeTreeScope::feeTemplate(false));
        e.prompt.answers = {Answer::Yes};
        QCOMPARE(tree.remove(1), FeeTree::DeleteResult::Deleted);
        QVERIFY(labels(*m).isEmpty());
        // Exactly one confirmation is asked, naming the row.
        QCOMPARE(e.prompt.texts(), QStringList{"确实要删除费用［唯一］吗？"});
        // An empty template starts again with one row.
        QVERIFY(tree.insert(0) > 0);
        QCOMPARE(labels(*m), QStringList{":"});
    }

    void aTemplateThatCannotBeOpenedSaysSo_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not an archive") << QByteArray("garbage");
    }
    void aTemplateThatCannotBeOpenedSaysSo() {
        QFETCH(QByteArray, content);
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        if (!content.isEmpty()) {
            QFile f(m->fileOf("坏模板"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // A missing file and a non-archive both fail with the same message and leave no template
        // database open.
        QVERIFY(!m->selectTemplate("坏模板"));
        QCOMPARE(e.prompt.texts(), QStringList{"连接模型【坏模板】失败，请检查。"});
        QVERIFY(!m->templateDb());
    }

    void editsAreStoredWhenAnotherTemplateIsChosen() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("线路管道工程"));
        const qint64 id = idOfName(*m, "人工费");
        // A * typed into a formula is stored as ×.
        QVERIFY(m->setCell(id, "YJ", "技工总工日*50"));
        QCOMPARE(m->templateDb()->scalar("SELECT YJ FROM QFB WHERE ID=?1", {id}).toString(),
                 QString("技工总工日×50"));
        // Choosing another template writes the edited one back, so the stored file already holds
        // the new formula.
        QVERIFY(m->selectTemplate("设备安装工程"));
        QVERIFY(e.stored(FeeTemplateKind::Table2, "线路管道工程").contains("1:人工费:技工总工日×50"));
        // Restoring the standard formula of a standard row.
        QVERIFY(m->selectTemplate("线路管道工程"));
        // The first call restores the standard formula; a second call on the restored row returns
        // false.
        QVERIFY(m->restoreStandardFormula(id));
        QVERIFY(!m->restoreStandardFormula(id));
        QCOMPARE(m->templateDb()->scalar("SELECT YJ FROM QFB WHERE ID=?1", {id}).toString(),
                 QString("技工总工日×48+普工总工日×19"));
    }

    // Table 5 import replaces the rows of kinds 1 to 9 only, and takes only those from the file.
    void table5ImportReplacesOrdinaryKindsOnly() {
        Env e;
        QVERIFY(e.write(FeeTemplateKind::Table5, "目标",
                        table(kColumns5, {{1, "5J01", "5J01", "1", "旧一", "", 1, 1, 0, ""},
                                          {2, "5J02", "5J02", "", "总计", "", 2, 2, 0, ""},
                                          {3, "0001", "0001", "1", "表五乙", "", 3, 11, 0, ""}})));
        QVERIFY(e.write(FeeTemplateKind::Table5, "来源",
                        table(kColumns5, {{1, "5J01", "5J01", "1", "新一", "", 1, 1, 0, ""},
                                          {2, "5J09", "5J09", "2", "新二", "", 2, 5, 0, ""},
                                          {3, "0009", "0009", "1", "来源表五乙", "", 3, 11, 0, ""}})));
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->selectTemplate("目标"));
        // The target has XMLX 1, 2 and 11 and the source has 1, 5 and 11. Import replaces the
        // target's 1 and 2 rows with the source's 1 and 5 rows, keeps the target's 11 row, and
        // ignores the source's 11 row, giving 新一/1, 新二/5, 表五乙/11.
        QVERIFY(m->importFile(m->fileOf("来源")));
        QCOMPARE(m->templateDb()
                     ->scalar("SELECT group_concat(XM||'/'||XMLX) FROM (SELECT * FROM QTF ORDER BY XMLX, PX)")
                     .toString(),
                 QString("新一/1,新二/5,表五乙/11"));
        // A successful import shows no message.
        QVERIFY(e.prompt.texts().isEmpty());
    }

    void anUnreadableImportChangesNothing_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("source"); // a file name in the model folder, "" for garbage bytes
        QTest::newRow("Table 2: garbage") << 2 << "";
        QTest::newRow("Table 2: a missing file") << 2 << "没有这个";
        QTest::newRow("Table 5: garbage") << 5 << "";
        // A Table 2 file has no QTF table.
        QTest::newRow("Table 5: a Table 2 file") << 5 << "../取费文件/线路管道工程";
    }
    void anUnreadableImportChangesNothing() {
        QFETCH(int, kind);
        QFETCH(QString, source);
        Env e;
        const FeeTemplateKind k = kind == 2 ? FeeTemplateKind::Table2 : FeeTemplateKind::Table5;
        auto m = e.open(k);
        const QString name = m->templates().first();
        QVERIFY(m->selectTemplate(name));
        const QStringList before = labels(*m);
        // An empty source becomes a file of garbage bytes in the model folder.
        QString file = m->fileOf(source.isEmpty() ? "坏文件" : source);
        if (source.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a template");
        }
        if (source.startsWith(".."))
            file = QDir::cleanPath(m->folder() + source + ".bqf");
        QVERIFY(!m->importFile(file));
        // A failed import leaves the open rows as they were and shows one message starting
        // 导入失败，请检查。
        QCOMPARE(labels(*m), before);
        QCOMPARE(e.prompt.texts().size(), 1);
        QVERIFY(e.prompt.texts().first().startsWith("导入失败，请检查。"));
    }

    void importAsksFirst() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("线路管道工程"));
        const QStringList before = labels(*m);
        e.prompt.files = {m->fileOf("设备安装工程")};
        // No on the confirmation cancels the import, and the question warns that the current rows
        // will be discarded.
        e.prompt.answers = {Answer::No};
        QVERIFY(!m->importCommand());
        QCOMPARE(labels(*m), before);
        QCOMPARE(e.prompt.messages.last().text,
                 QString("确实要导入取费文件［设备安装工程］吗？\n注：导入前将冲丢当前取费。"));
        e.prompt.files = {m->fileOf("设备安装工程")};
        e.prompt.answers = {Answer::Yes};
        // With Yes, the open rows afterwards match a separately opened copy of the imported
        // template.
        QVERIFY(m->importCommand());
        FeeTemplateMaintenance other(*e.dm, FeeTemplateKind::Table2, e.library());
        QVERIFY(other.selectTemplate("设备安装工程"));
        QCOMPARE(labels(*m), labels(other));
    }

    void exportWritesTheOpenTemplate() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("线路管道工程"));
        // An edit not yet written back; the export must still include it.
        QVERIFY(m->setCell(idOfName(*m, "材料费"), "BeiZhu", "刚改的"));
        // A temporary file left behind by an earlier export must not block this one.
        QDir().mkpath(e.env.paths().programFolder + "temp");
        QFile stale(e.env.paths().programFolder + "temp/temp.bqf");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();
        const QString target = e.env.root() + "/备份.bqf";
        // The chosen path has no extension; the export adds .bqf and reports the full path in its
        // success message.
        e.prompt.files = {e.env.root() + "/备份"};
        QVERIFY(m->exportCommand());
        QCOMPARE(e.prompt.texts().last(), "导出成功［" + target + "］。");
        // The exported file reads back with the same number of rows and carries the edited BeiZhu.
        const QueryResult r = readFeeTemplateFile(*e.dm, target, FeeTemplateKind::Table2);
        QVERIFY(r.ok);
        QCOMPARE(r.size(), m->rows().size());
        bool edited = false;
        for (size_t i = 0; i < r.size(); ++i)
            edited = edited || r.value(i, "BeiZhu").toString() == "刚改的";
        QVERIFY(edited);
    }

    void exportOverAnExistingFileAsks() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->selectTemplate("标准"));
        // Table 5 exports use .btf; the existing file must not be touched without asking.
        const QString target = e.env.root() + "/已有.btf";
        QFile f(target);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
        f.close();
        e.prompt.files = {target};
        // No leaves the old bytes in place; Yes, on the next command, overwrites them with a
        // readable template.
        e.prompt.answers = {Answer::No};
        QVERIFY(!m->exportCommand());
        QCOMPARE(e.prompt.texts(), QStringList{"已有其他费文件［已有.btf］，是否进行覆盖？"});
        QCOMPARE(e.bytes(target), QByteArray("keep me"));
        e.prompt.files = {target};
        e.prompt.answers = {Answer::Yes};
        QVERIFY(m->exportCommand());
        QVERIFY(readFeeTemplateFile(*e.dm, target, FeeTemplateKind::Table5).ok);
    }

    void anUnwritableTargetReportsFailure() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("线路管道工程"));
        const QString target = e.env.root() + "/没有的文件夹/备份.bqf";
        // A target in a folder that does not exist fails with one message and creates no file.
        QVERIFY(!m->exportTo(target));
        QCOMPARE(e.prompt.texts(), QStringList{"导出失败，请检查。"});
        QVERIFY(!QFileInfo::exists(target));
    }

    void copyNamesAreChecked_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("existing") << 2 << "设备安装工程"
                                  << "取费名称［设备安装工程］有重复。";
        QTest::newRow("Table 5 existing") << 5 << "标准"
                                          << "其他费名称［标准］有重复。";
        QTest::newRow("separator") << 2 << "a/b"
                                   << "取费名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。";
        QTest::newRow("backslash") << 5 << "a\\b"
                                   << "其他费名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。";
        QTest::newRow("colon") << 2 << "a:b"
                               << "取费名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。";
        QTest::newRow("leading dot") << 2 << "..上级"
                                     << "取费名称不能含有 \\ / : * ? \" < > | 等字符，也不能以“.”开头。";
        QTest::newRow("new") << 2 << "我的取费"
                             << "";
    }
    void copyNamesAreChecked() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        Env e;
        auto m = e.open(kind == 2 ? FeeTemplateKind::Table2 : FeeTemplateKind::Table5);
        QVERIFY(m->selectTemplate(m->templates().first()));
        const QStringList before = m->templates();
        // copyTemplate returns true exactly when no refusal is expected, and a refused copy leaves
        // the list unchanged.
        QCOMPARE(m->copyTemplate(name), refusal.isEmpty());
        if (refusal.isEmpty()) {
            QVERIFY(e.prompt.texts().isEmpty());
            QCOMPARE(m->templates().size(), before.size() + 1);
        } else {
            QCOMPARE(e.prompt.texts(), QStringList{refusal});
            QCOMPARE(m->templates(), before);
        }
    }

    void aCopyHoldsTheUnsavedEdits() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("线路管道工程"));
        QVERIFY(m->setCell(idOfName(*m, "材料费"), "XM", "材料费用"));
        // A blank name returns false without any message.
        QVERIFY(!m->copyTemplate("   ")); // a blank name does nothing
        QVERIFY(e.prompt.texts().isEmpty());
        // Surrounding spaces are trimmed, so " 副本 " is stored as 副本, and the copy holds the
        // unsaved rename of 材料费.
        QVERIFY(m->copyTemplate(" 副本 "));
        QVERIFY(e.stored(FeeTemplateKind::Table2, "副本").contains("2:材料费用:主要材料费+辅助材料费"));
    }

    void protectedTemplatesCannotBeDeleted_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("Table 2 标准") << 2 << "标准"
                                      << "不能删除［标准］取费。";
        QTest::newRow("Table 2 category 线路管道工程") << 2 << "线路管道工程"
                                                       << "不能删除［线路管道工程］取费。";
        QTest::newRow("Table 2 category 设备安装工程") << 2 << "设备安装工程"
                                                       << "不能删除［设备安装工程］取费。";
        QTest::newRow("Table 5 标准") << 5 << "标准"
                                      << "不能删除［标准］其他费。";
    }
    void protectedTemplatesCannotBeDeleted() {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        Env e;
        auto m = e.open(kind == 2 ? FeeTemplateKind::Table2 : FeeTemplateKind::Table5);
        // When a protected name has no file yet, the first template is copied under it, so the
        // refusal cannot come from a missing file.
        if (!QFileInfo::exists(m->fileOf(name)))
            QVERIFY(QFile::copy(m->fileOf(m->templates().first()), m->fileOf(name)));
        e.prompt.answers = {Answer::Yes};
        QVERIFY(!m->deleteTemplate(name));
        QCOMPARE(e.prompt.texts(), QStringList{refusal});
        QVERIFY(QFileInfo::exists(m->fileOf(name)));
    }

    void deletingAskesAndRemovesTheFile() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->selectTemplate("标准"));
        QVERIFY(m->copyTemplate("旧的"));
        QVERIFY(m->selectTemplate("旧的"));
        // Each delete asks first: No keeps the file, and the second call, answered Yes, asks the
        // same question and removes it.
        e.prompt.answers = {Answer::No};
        QVERIFY(!m->deleteTemplate("旧的"));
        QVERIFY(QFileInfo::exists(m->fileOf("旧的")));
        e.prompt.answers = {Answer::Yes};
        QVERIFY(m->deleteTemplate("旧的"));
        QCOMPARE(e.prompt.texts(),
                 (QStringList{"确实要删除其他费文件［旧的］吗？", "确实要删除其他费文件［旧的］吗？"}));
        QVERIFY(!QFileInfo::exists(m->fileOf("旧的")));
        // Deleting the open template leaves no current template, and closing afterwards does not
        // write it back.
        QCOMPARE(m->currentName(), QString());
        // Closing does not bring the deleted open template back.
        QVERIFY(m->close());
        QVERIFY(!QFileInfo::exists(m->fileOf("旧的")));
    }

    // A template that cannot be written back is reported and its working copy kept.
    void aFailedWriteBackKeepsTheCopy() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->selectTemplate("设备安装工程"));
        QVERIFY(m->setCell(idOfName(*m, "材料费"), "BeiZhu", "不能丢"));
        // Path of the working copy that the open template is edited in.
        const QString copy = m->templateDb()->path();
        // A folder where the file was: nothing can be renamed over it.
        const QString stored = m->fileOf("设备安装工程");
        QVERIFY(QFile::remove(stored));
        QVERIFY(QDir().mkpath(stored));
        QVERIFY(!m->close());
        QCOMPARE(e.prompt.texts().size(), 1);
        QVERIFY(e.prompt.texts().first().startsWith("保存模型【设备安装工程】失败，请检查。"));
        // Destroying the maintenance object must not remove the working copy, which still holds
        // the unsaved edit.
        m.reset();
        QVERIFY(QFileInfo::exists(copy));
        auto db = Database::open(copy);
        QVERIFY(db);
        QCOMPARE(db->scalar("SELECT BeiZhu FROM QFB WHERE XM='材料费'").toString(), QString("不能丢"));
        db.reset();
        // Cleanup of the kept working copy.
        QFile::remove(copy);
    }

    // The library file is rewritten on close only when a rate grid changed.
    void theLibraryIsWrittenOnlyAfterARateChanged_data() {
        QTest::addColumn<bool>("change");
        QTest::newRow("no rate changed") << false;
        QTest::newRow("a rate changed") << true;
    }
    void theLibraryIsWrittenOnlyAfterARateChanged() {
        QFETCH(bool, change);
        Env e;
        const QByteArray before = e.bytes(e.library());
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->openLibrary());
        // The name is trimmed on lookup; 设计费 has its grid in the second slot, the b5SJF table.
        const auto grids = rateGridsFor(FeeTemplateKind::Table5, " 设计费 ");
        QCOMPARE(grids.second.table, QString("b5SJF"));
        if (change) {
            QVERIFY(postRateEdit(*e.dm, *m->library(), grids.second, 2, "SFJJ", "21.5"));
            // noteRatesChanged marks the library as changed, which the test takes as the reason
            // close rewrites the file.
            m->noteRatesChanged();
        }
        QVERIFY(m->close());
        // The library bytes change exactly when a rate was changed.
        QCOMPARE(e.bytes(e.library()) == before, !change);
        ScopedFile copy(e.dm->DecDataFile(e.library()));
        auto db = Database::open(copy.path());
        QVERIFY(db);
        // The decrypted library holds 21.5 after the edit, or the shipped 20.9 otherwise.
        QCOMPARE(db->scalar("SELECT SFJJ FROM b5SJF WHERE ID=2").toDouble(), change ? 21.5 : 20.9);
    }

    void aLibraryThatCannotBeOpenedSaysSo() {
        Env e;
        FeeTemplateMaintenance m(*e.dm, FeeTemplateKind::Table2, e.env.root() + "/没有.bde");
        // A missing library file fails with one message; close still succeeds because nothing was
        // opened.
        QVERIFY(!m.openLibrary());
        QCOMPARE(e.prompt.texts(), QStringList{"连接定额库失败，请检查。"});
        QVERIFY(m.close());
    }

    // 设计费 and 建设工程监理费: the next band starts where the edited one ends.
    void bandLimitsFollow_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("limits"); // JFE1-JFE2 of rows 1..4 after setting JFE2 of `id` to 250
        // Setting JFE2 of row 1 to 250 moves row 2's JFE1 to 250; setting it on row 2 moves row
        // 3's JFE1 instead. Only the next band follows; later limits stay as shipped.
        QTest::newRow("design, first band") << "b5SJF" << 1LL << "0-250,250-500,500-1000,1000-3000";
        QTest::newRow("design, second band") << "b5SJF" << 2LL << "0-200,200-250,250-1000,1000-3000";
        QTest::newRow("supervision, first band") << "b5JLF" << 1LL << "0-250,250-1000,1000-3000,3000-5000";
    }
    void bandLimitsFollow() {
        QFETCH(QString, table);
        QFETCH(qint64, id);
        QFETCH(QString, limits);
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->openLibrary());
        const RateGrid grid = table == "b5SJF"
                                  ? rateGridsFor(FeeTemplateKind::Table5, "设计费").second
                                  : rateGridsFor(FeeTemplateKind::Table5, "建设工程监理费").first;
        QCOMPARE(grid.table, table);
        QVERIFY(postRateEdit(*e.dm, *m->library(), grid, id, "JFE2", "250"));
        QCOMPARE(
            m->library()
                ->scalar(
                    "SELECT group_concat(JFE1||'-'||JFE2) FROM (SELECT cast(JFE1 AS INT) AS JFE1, cast(JFE2 "
                    "AS INT) AS JFE2 FROM " +
                    table + " WHERE ID<=4 ORDER BY ID)")
                .toString(),
            limits);
    }

    void theLastBandHasNoFollower() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->openLibrary());
        Database& lib = *m->library();
        const qint64 last = lib.scalar("SELECT max(ID) FROM b5SJF").toLongLong();
        const QString before = lib.scalar("SELECT group_concat(JFE1) FROM b5SJF").toString();
        // Following from the last band changes no JFE1 and still succeeds; b5GLF is not a band
        // table, so the call fails.
        QVERIFY(followBandLimit(*e.dm, lib, "b5SJF", last));
        QCOMPARE(lib.scalar("SELECT group_concat(JFE1) FROM b5SJF").toString(), before);
        QVERIFY(!followBandLimit(*e.dm, lib, "b5GLF", 1)); // not a band table
    }

    void rateCellsAreNumbers() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table2);
        QVERIFY(m->openLibrary());
        const auto grids = rateGridsFor(FeeTemplateKind::Table2, "施工队伍调遣费");
        QCOMPARE(grids.first.table, QString("b2DQF"));
        QCOMPARE(grids.second.table, QString("b2DQRS"));
        // A non-numeric value is refused with 请输入数字。 and a read-only column fails, while " 150 "
        // is trimmed and stored as 150.
        QVERIFY(!postRateEdit(*e.dm, *m->library(), grids.first, 1, "DQF", "12x"));
        QCOMPARE(e.prompt.texts(), QStringList{"请输入数字。"});
        QVERIFY(!postRateEdit(*e.dm, *m->library(), grids.first, 1, "MC", "9")); // read-only
        QVERIFY(postRateEdit(*e.dm, *m->library(), grids.first, 1, "DQF", " 150 "));
        QCOMPARE(m->library()->scalar("SELECT DQF FROM b2DQF WHERE ID=1").toDouble(), 150.0);
        // A fee with no grid of that kind gives a null first grid.
        QVERIFY(rateGridsFor(FeeTemplateKind::Table2, "建设单位管理费").first.isNull());
        QVERIFY(rateGridsFor(FeeTemplateKind::Table5, "施工队伍调遣费").first.isNull());
    }

    void rateCellsShowNames_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("b2DQRS LB 0") << "b2DQRS"
                                     << "LB" << QVariant(0) << "设备安装工程";
        QTest::newRow("b2DQRS LB 1") << "b2DQRS"
                                     << "LB" << QVariant(1) << "线路管道工程";
        QTest::newRow("b5CKJD LX 2") << "b5CKJD"
                                     << "LX" << QVariant(2) << "通信管道及光(电)缆线路工程";
        QTest::newRow("b5CKJD LX 0") << "b5CKJD"
                                     << "LX" << QVariant(0) << "微波、卫星及移动通信设备安装工程";
        QTest::newRow("b5CKF LX 14") << "b5CKF"
                                     << "LX" << QVariant(14) << "管道光(电)缆线路";
        QTest::newRow("b5CKF unit of a line") << "b5CKF"
                                              << "DW" << QVariant(11) << "km";
        QTest::newRow("b5CKF unit of a station") << "b5CKF"
                                                 << "DW" << QVariant(9) << "站";
        // GS2 shows 999999 as 280000 and other values as they are; codes in LB, LX and DW show as
        // names; a plain rate shows its number.
        QTest::newRow("b5GLF open band") << "b5GLF"
                                         << "GS2" << QVariant(999999.0) << "280000";
        QTest::newRow("b5GLF band") << "b5GLF"
                                    << "GS2" << QVariant(5000.0) << "5000";
        QTest::newRow("a rate") << "b5SJF"
                                << "SFJJ" << QVariant(20.9) << "20.9";
    }
    void rateCellsShowNames() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        // Only the table is set; rateCellText needs nothing else here.
        RateGrid g;
        g.table = table;
        QCOMPARE(rateCellText(g, column, value), shown);
    }

    // 建设单位管理费: a new rate recomputes the example of its row and carries each result into
    // the examples and formulas of the rows after it.
    void managementRateChain_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("examples"); // SM of rows 1..3
        QTest::addColumn<QStringList>("formulas"); // SL of rows 1..3
        // Rate 2 on row 1 gives 1000×2%=20; row 2 carries 20 and adds 4000×1.2%=48 to get 68. Each
        // formula constant is the carried result ×10000 (20 → 200000, 68 → 680000).
        QTest::newRow("first row") << 1LL << 2.0
                                   << QStringList{"1000×2%=20", "20+(5000-1000)×1.2%=68",
                                                  "68+(10000-5000)×1%=118"}
                                   << QStringList{"工程总概算×2%", "200000+(工程总概算-10000000)×1.2%",
                                                  "680000+(工程总概算-50000000)×1%"};
        // Row 1 keeps its shipped 1.5%, giving 15; row 2 at 1.5% adds 4000×1.5%=60 to reach 75,
        // and row 3 starts from 750000.
        QTest::newRow("second row") << 2LL << 1.5
                                    << QStringList{"1000×1.5%=15", "15+(5000-1000)×1.5%=75",
                                                   "75+(10000-5000)×1%=125"}
                                    << QStringList{"工程总概算×1.5%", "150000+(工程总概算-10000000)×1.5%",
                                                   "750000+(工程总概算-50000000)×1%"};
        // Setting row 2 to its present 1.2% leaves the shipped chain: 15, 63, 113.
        QTest::newRow("unchanged rate")
            << 2LL << 1.2 << QStringList{"1000×1.5%=15", "15+(5000-1000)×1.2%=63", "63+(10000-5000)×1%=113"}
            << QStringList{"工程总概算×1.5%", "150000+(工程总概算-10000000)×1.2%",
                           "630000+(工程总概算-50000000)×1%"};
        // The last row changes only its own example and formula: 63+5000×3%=213.
        QTest::newRow("the last row takes its own rate")
            << 3LL << 3.0 << QStringList{"1000×1.5%=15", "15+(5000-1000)×1.2%=63", "63+(10000-5000)×3%=213"}
            << QStringList{"工程总概算×1.5%", "150000+(工程总概算-10000000)×1.2%",
                           "630000+(工程总概算-50000000)×3%"};
    }
    void managementRateChain() {
        QFETCH(qint64, id);
        QFETCH(double, rate);
        QFETCH(QStringList, examples);
        QFETCH(QStringList, formulas);
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->openLibrary());
        Database& lib = *m->library();
        // Three bands make the table.
        QVERIFY(lib.exec("DELETE FROM b5GLF WHERE ID>3"));
        const RateGrid grid = rateGridsFor(FeeTemplateKind::Table5, "建设单位管理费").first;
        QCOMPARE(grid.table, QString("b5GLF"));
        // QString::number gives "2", "1.5", "1.2" and "3", the text typed into the cell.
        QVERIFY(postRateEdit(*e.dm, lib, grid, id, "FL", QString::number(rate)));
        QStringList sm, sl;
        const QueryResult r = lib.query("SELECT SM, SL FROM b5GLF ORDER BY ID");
        for (const auto& row : r.rows) {
            sm << row[0].toString();
            sl << row[1].toString();
        }
        QCOMPARE(sm, examples);
        QCOMPARE(sl, formulas);
    }

    // A rate typed into the maintenance window is the rate a project in that band is charged:
    // the library goes back into its file, a project links it and computes Table 5.
    void managementRateReachesTable5_data() {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("total"); // 工程总概算 in yuan
        QTest::addColumn<double>("fee");
        // The first band at 2% on 5e6 gives 100000. Totals in later bands pay the constant carried
        // from the band below plus the rate on the excess, for example 150000 + (2e7-1e7)×1.5% for
        // the second band.
        QTest::newRow("first band") << 1LL << 2.0 << 5e6 << 100000.0;
        QTest::newRow("second band") << 2LL << 1.5 << 2e7 << 150000.0 + 1e7 * 0.015;
        QTest::newRow("the band above an edited one") << 2LL << 1.5 << 8e7 << 750000.0 + 3e7 * 0.01;
        QTest::newRow("a middle band") << 6LL << 0.3 << 1.5e9 << 6830000.0 + 5e8 * 0.003;
        QTest::newRow("top band, above an edited one") << 6LL << 0.3 << 3e9 << 9830000.0 + 1e9 * 0.001;
        QTest::newRow("top band") << 7LL << 0.2 << 3e9 << 8830000.0 + 1e9 * 0.002;
    }
    void managementRateReachesTable5() {
        QFETCH(qint64, id);
        QFETCH(double, rate);
        QFETCH(double, total);
        QFETCH(double, fee);
        ProjectFixture f;
        QVERIFY2(f.isValid(), qPrintable(f.error()));
        {
            // The maintenance object is closed and destroyed in this block before the fixture
            // reopens the library.
            FeeTemplateMaintenance m(*f.dm, FeeTemplateKind::Table5, f.libraryFile);
            QVERIFY(m.openLibrary());
            const RateGrid grid = rateGridsFor(FeeTemplateKind::Table5, "建设单位管理费").first;
            QVERIFY(postRateEdit(*f.dm, *m.library(), grid, id, "FL", QString::number(rate)));
            // Without this mark, close does not rewrite the library file, and the project would
            // read the old rate.
            m.noteRatesChanged();
            QVERIFY(m.close());
        }
        // Reopening loads the library file that close just rewrote.
        f.library.close();
        QString error;
        QVERIFY2(f.library.open(*f.dm, *f.project, f.libraryFile, &error), qPrintable(error));
        const qint64 g = f.gcid;
        WorkContext ctx = f.context(g);
        FeeChain chain(f.libraryFile, f.management.get());
        chain.ImportOtherFeeTemplate(ctx);
        // The total goes into GCBL after the other-fee template is imported and before the two
        // computations that read it.
        QVERIFY(f.project->exec("INSERT INTO GCBL(GCID,blName,blValue,blType) VALUES(?1,'工程总概算',?2,2)",
                                {g, total}));
        chain.ComputeManagementFees(ctx);
        chain.ComputeTable5(ctx);
        QCOMPARE(f.project->scalar("SELECT FY FROM B5 WHERE GCID=?1 AND XM='建设单位管理费'", {g}).toDouble(),
                 fee);
    }

    // A rate, its example and the bands that follow are one edit: a band that cannot take the
    // new chain leaves the rate and every example as they were.
    void aRateChainFailingHalfWayChangesNothing() {
        Env e;
        auto m = e.open(FeeTemplateKind::Table5);
        QVERIFY(m->openLibrary());
        Database& lib = *m->library();
        QVERIFY(lib.exec("DELETE FROM b5GLF WHERE ID>3"));
        // The trigger refuses only the SM update of row 3, which a rate change on row 1 reaches
        // through the chain.
        QVERIFY(lib.execScript("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF SM ON b5GLF WHEN OLD.ID=3 "
                               "BEGIN SELECT RAISE(ABORT,'拒绝'); END;"));
        const QString sql = "SELECT ID, FL, SM, SL FROM b5GLF ORDER BY ID";
        const auto before = lib.query(sql).rows;
        const RateGrid grid = rateGridsFor(FeeTemplateKind::Table5, "建设单位管理费").first;
        // The whole edit fails, the trigger's message reaches the prompt, and rates, examples and
        // formulas match the snapshot taken before.
        QVERIFY(!postRateEdit(*e.dm, lib, grid, 1, "FL", "2"));
        QVERIFY(e.prompt.texts().join('\n').contains("拒绝"));
        QCOMPARE(lib.query(sql).rows, before);
    }
};

QUARNO_TEST(FeeTemplateMaintenanceTest)
#include "FeeTemplateMaintenanceTest.moc"
