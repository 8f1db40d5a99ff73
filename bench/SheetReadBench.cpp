// Reading a 10,000-row, 12-column bill of quantities from .xlsx (and the same rows from .csv)
// with readWorkbook. The workbook is written with libxlsxwriter as a spreadsheet program would:
// shared strings, a grouped price format, a date column and a formula with its cached value.
// QUARNO_BENCH_SHEET names where to write it (bench/sheet_read.sh reads the same file with
// openpyxl); otherwise a temporary folder is used.
#include "SheetReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

using namespace quarno;

namespace {

// Number of data rows below the header; readCase expects kRows + 1 rows in the first sheet it
// reads back.
constexpr int kRows = 10000;

// Writes one sheet: header in row 0, data in rows 1 to kRows. Returns false if the workbook cannot
// be created or if closing it, which writes the file, fails.
bool writeBill(const QString& path) {
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, "表三甲");
    lxw_format* price = workbook_add_format(wb);
    format_set_num_format(price, "#,##0.00");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    const char* heads[] = {"序号", "编号", "名称", "规格", "单位", "数量",
                           "单价", "合价", "日期", "类别", "来源", "备注"};
    for (int c = 0; c < 12; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), heads[c], nullptr);
    const char* names[] = {"敷设光缆", "架设吊线", "安装分线盒", "立水泥杆", "布放同轴电缆", "光缆接续"};
    const char* units[] = {"m", "km", "个", "根", "百米条", "头"};
    const char* kinds[] = {"光缆", "电缆", "其他"};
    // Every value cycles with the row number, so strings repeat and share entries. For example, r
    // = 100 gives quantity 1 + 3 × 0.5 = 2.5 and unit price 10 + 100 × 3.25 = 335.
    for (int r = 1; r <= kRows; ++r) {
        const double quantity = 1 + (r % 97) * 0.5;
        const double unit = 10 + (r % 311) * 3.25;
        worksheet_write_number(ws, lxw_row_t(r), 0, r, nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 1,
                               QStringLiteral("TXL%1-%2")
                                   .arg(r % 7 + 1)
                                   .arg(r % 500, 3, 10, QLatin1Char('0'))
                                   .toUtf8()
                                   .constData(),
                               nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 2, names[r % 6], nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 3,
                               QStringLiteral("GYTA-%1B1").arg(4 + r % 44).toUtf8().constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 4, units[r % 6], nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 5, quantity, nullptr);
        worksheet_write_number(ws, lxw_row_t(r), 6, unit, price);
        // Worksheet rows are zero-based while A1 references are one-based, so r = 1 yields =F2*G2.
        // The cached result quantity × unit is stored so a reader need not evaluate the formula.
        const QByteArray formula = QStringLiteral("=F%1*G%1").arg(r + 1).toUtf8();
        worksheet_write_formula_num(ws, lxw_row_t(r), 7, formula.constData(), price, quantity * unit);
        // Month stays within 1 to 12 and day within 1 to 28, so every date is valid.
        lxw_datetime day = {2024, 1 + r % 12, 1 + r % 28, 0, 0, 0};
        worksheet_write_datetime(ws, lxw_row_t(r), 8, &day, date);
        worksheet_write_string(ws, lxw_row_t(r), 9, kinds[r % 3], nullptr);
        worksheet_write_string(ws, lxw_row_t(r), 10, r % 2 ? "甲供" : "乙供", nullptr);
        // Only every tenth row gets a remark; the other rows leave column 11 empty.
        if (r % 10 == 0)
            worksheet_write_string(ws, lxw_row_t(r), 11, "按设计图纸", nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// Joins each row of the first sheet with commas, one line per row. Returns false only when the
// file cannot be opened.
bool writeCsv(const sheets::Workbook& book, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const QStringList& row : book.sheets.at(0).rows)
        file.write(row.join(QLatin1Char(',')).toUtf8() + '\n');
    return true;
}

// `dir` lives until return, so temporary files last through the timed loop. Preparation happens
// before it, and only readWorkbook is timed.
void readCase(benchmark::State& state, bool csv) {
    QTemporaryDir dir;
    QString path = qEnvironmentVariable("QUARNO_BENCH_SHEET");
    if (path.isEmpty())
        path = dir.filePath(QStringLiteral("bill.xlsx"));
    // A file already at `path` is read as it is and not rewritten.
    if (!QFile::exists(path) && !writeBill(path)) {
        state.SkipWithError("cannot write the workbook");
        return;
    }
    // The CSV is built from what readWorkbook returned for the xlsx, so both cases read the same
    // cell texts.
    if (csv) {
        sheets::Workbook book;
        const QString csvPath = dir.filePath(QStringLiteral("bill.csv"));
        if (!sheets::readWorkbook(path, book) || !writeCsv(book, csvPath)) {
            state.SkipWithError("cannot write the csv");
            return;
        }
        path = csvPath;
    }
    for (auto _ : state) {
        sheets::Workbook book;
        QString error;
        // Expects the header plus kRows data rows; a failed read or any other row count stops the
        // benchmark with the reader's error.
        if (!sheets::readWorkbook(path, book, &error) || book.sheets.at(0).rows.size() != kRows + 1) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        benchmark::DoNotOptimize(book);
    }
    state.counters["rows"] = kRows;
}

void BM_SheetReadXlsx(benchmark::State& state) {
    readCase(state, false);
}
void BM_SheetReadCsv(benchmark::State& state) {
    readCase(state, true);
}

} // namespace

BENCHMARK(BM_SheetReadXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetReadCsv)->Unit(benchmark::kMillisecond);
