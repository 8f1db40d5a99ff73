#include "Database.h"
#include "Formula.h"
#include "StoredFiles.h"
#include "TestEnv.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTest>

#include <cmath>
#include <memory>

using namespace quarno;

// Every formula text the program ships (fee templates, the management-fee
// bands, the Table 4 fee lines and the discount bases) must evaluate against
// the budget variables the computations declare, listed in
// data/budget-variables*.txt. This keeps the data inside the evaluator's
// grammar and its names among the declared ones.
namespace {

const QString kGL = QStringLiteral("BZ/GL.bgl");
const QString kQuota = QStringLiteral("定额库/广电定额2008版.bde");
const QString kLine = QStringLiteral("定额库/标准费用/取费文件/线路管道工程.bqf");
const QString kEquip = QStringLiteral("定额库/标准费用/取费文件/设备安装工程.bqf");
const QString kOther = QStringLiteral("定额库/标准费用/其他费文件/标准.btf");

QString dataDir() {
    return QDir::cleanPath(test::TestEnv::fixturesDir() + QStringLiteral("/../../data"));
}

// Names of a variable list file: one a line, "#" starts a comment line.
QStringList readNames(const QString& file) {
    QStringList names;
    QFile f(dataDir() + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return names;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty() && !name.startsWith(QLatin1Char('#')))
            names << name;
    }
    return names;
}

// A row's variable name: its fee name up to the first "(".
QString variableName(const QString& feeName) {
    return feeName.section(QLatin1Char('('), 0, 0).trimmed();
}

} // namespace

class ShippedFormulaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        names_ = readNames(QStringLiteral("budget-variables.txt")) +
                 readNames(QStringLiteral("budget-variables-libraries.txt"));
        QVERIFY2(names_.size() > 50, qPrintable("variable lists not found in " + dataDir()));
        for (int i = 0; i < names_.size(); ++i)
            declarations_.emplace_back(names_[i], 1000.0 + i);

        env_ = std::make_unique<test::TestEnv>(true);
        // The build writes the archives with the default secrets.
        StoredFiles files(env_->paths(), Secrets::defaults());
        for (const QString& stored : {kGL, kQuota, kLine, kEquip, kOther}) {
            const QString copy = files.DecDataFile(env_->paths().program(stored));
            QVERIFY2(!copy.isEmpty(), qPrintable(stored + " cannot be unpacked"));
            copies_.insert(stored, copy);
        }
    }

    void variableNamesAreFormulaNames() {
        // A name with a blank, an operator or a leading digit would be read
        // as something else by the evaluator.
        QStringList bad;
        for (const QString& name : std::as_const(names_)) {
            const CompiledFormula f = FormulaEvaluator::compile(name);
            if (!f.isValid() || f.names() != QStringList{name})
                bad << name;
        }
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1String(", "))));
    }

    void shippedFormulasEvaluate_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("where");
        // Table 2 templates: the Table 2 computation expands range sums.
        for (const QString& file : {kLine, kEquip})
            for (const char* column : {"YJ", "bzYJ"})
                QTest::addRow("%s QFB.%s", qPrintable(file.section(QLatin1Char('/'), -1)), column)
                    << file << "QFB" << column << "";
        for (const char* column : {"YJ", "bzYJ"})
            QTest::addRow("标准.btf QTF.%s", column) << kOther << "QTF" << column << "";
        QTest::newRow("b5GLF.SL") << kQuota << "b5GLF"
                                  << "SL"
                                  << "";
        // Materials fee lines (XMLX 7) hold rate lists, read number by number
        // (see materialRateLists); every other fee line is a formula.
        QTest::newRow("scTM.XS") << kQuota << "scTM"
                                 << "XS"
                                 << "WHERE XMLX<>7";
        QTest::newRow("glYHJS.JS") << kGL << "glYHJS"
                                   << "JS"
                                   << "";
    }
    void shippedFormulasEvaluate() {
        QFETCH(QString, file);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, where);
        auto db = open(file);
        QVERIFY(db);
        const bool tree = table == QLatin1String("QFB");
        const QueryResult rows =
            db->query(QStringLiteral("SELECT ID, %1, %2 FROM %3 %4 ORDER BY ID")
                          .arg(column, tree ? QStringLiteral("ZLID") : QStringLiteral("''"), table, where));
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QVERIFY(!rows.isEmpty());

        const FormulaEvaluator evaluator;
        QStringList failures;
        for (const QVariantList& row : rows.rows) {
            const QString text = row[1].toString();
            QString expression = ConLegaExp(text);
            if (tree && text.contains(QStringLiteral("～")) && text.contains(QStringLiteral("之和"))) {
                expression = rangeSum(*db, row[2].toString(), text);
                if (expression.isEmpty()) {
                    failures << describe(file, table, row[0], text,
                                         QStringLiteral("the range names no child row"));
                    continue;
                }
            }
            const EvalResult r = evaluator.evaluate(expression, declarations_);
            if (!r.ok || !std::isfinite(r.value))
                failures << describe(file, table, row[0], text, r.error);
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    void materialRateLists() {
        // Six items in the category order, each with its rate; mark-up rows
        // hold one plain percentage or nothing.
        auto db = open(kQuota);
        QVERIFY(db);
        const QStringList categories = {"光缆", "电缆", "塑料", "木材", "水泥", "其他"};
        const QueryResult rows =
            db->query(QStringLiteral("SELECT ID, XS, FJ FROM scTM WHERE XMLX=7 ORDER BY ID"));
        QVERIFY2(rows.ok, qPrintable(rows.error));
        QVERIFY(!rows.isEmpty());
        QStringList failures;
        for (const QVariantList& row : rows.rows) {
            const QString text = row[1].toString().trimmed();
            bool good = true;
            if (row[2].toInt() != 0) {
                good = text.isEmpty() || IsNum(text);
            } else {
                const QStringList items = text.split(QLatin1Char(','));
                good = items.size() == categories.size();
                for (int i = 0; good && i < items.size(); ++i)
                    good = items[i].startsWith(categories[i]) && IsNum(GetNumStr(items[i]));
            }
            if (!good)
                failures << describe(kQuota, QStringLiteral("scTM"), row[0], text,
                                     QStringLiteral("not a rate list"));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    void purchaseRatesByKindOfWork() {
        // The rates of 采购及保管费 by kind of work (equipment, line,
        // pipeline) become "光缆×" + rate ... and "CIF×" + rate.
        auto db = open(kQuota);
        QVERIFY(db);
        const QStringList rates =
            db->scalar(QStringLiteral(
                           "SELECT KXXS FROM scTM WHERE XMLX=7 AND XM='采购及保管费' ORDER BY PX LIMIT 1"))
                .toString()
                .split(QLatin1Char(','));
        QCOMPARE(rates.size(), 3);
        const FormulaEvaluator evaluator;
        for (const QString& rate : rates) {
            QVERIFY2(IsNum(GetNumStr(rate)), qPrintable(rate));
            const EvalResult r = evaluator.evaluate(ConLegaExp(QStringLiteral("CIF×") + rate), declarations_);
            QVERIFY2(r.ok, qPrintable(rate + ": " + r.error));
        }
    }

    void cleanupTestCase() {
        copies_.clear();
        env_.reset();
    }

private:
    std::unique_ptr<Database> open(const QString& file) {
        const QString path = copies_.value(file);
        return path.isEmpty() ? nullptr : Database::open(path, nullptr, Database::Mode::ReadOnly);
    }

    // A range sum "a～b之和" adds the children of the row whose serial label
    // lies between a and b (as numbers when both are, else as text); it is
    // evaluated as the sum of their names, as the Table 2 computation does.
    static QString rangeSum(Database& db, const QString& key, const QString& formula) {
        const QString lower = formula.section(QStringLiteral("～"), 0, 0).trimmed();
        const QString upper =
            formula.section(QStringLiteral("～"), 1).section(QStringLiteral("之和"), 0, 0).trimmed();
        bool lowNum = false;
        bool highNum = false;
        const int low = lower.toInt(&lowNum);
        const int high = upper.toInt(&highNum);
        const QueryResult children =
            db.query(QStringLiteral("SELECT XH, XM FROM QFB WHERE FLID=? AND ZLID<>FLID ORDER BY PX"), {key});
        QStringList names;
        for (const QVariantList& child : children.rows) {
            const QString label = child[0].toString();
            bool numeric = false;
            const int n = label.toInt(&numeric);
            const bool inRange =
                (lowNum && highNum) ? (numeric && n >= low && n <= high) : (label >= lower && label <= upper);
            if (inRange)
                names << variableName(child[1].toString());
        }
        return names.join(QLatin1Char('+'));
    }

    static QString describe(const QString& file, const QString& table, const QVariant& id,
                            const QString& text, const QString& why) {
        return QStringLiteral("%1 %2 ID %3: \"%4\": %5").arg(file, table, id.toString(), text, why);
    }

    QStringList names_;
    Declarations declarations_;
    std::unique_ptr<test::TestEnv> env_;
    QHash<QString, QString> copies_; // stored file -> its working copy
};

QUARNO_TEST(ShippedFormulaTest)
#include "ShippedFormulaTest.moc"
