// The .xls reader, through libfreexl (BIFF 2 to 8). It gives dates, date-times and times already
// as "YYYY-MM-DD", "YYYY-MM-DD hh:mm:ss" and "hh:mm:ss".

#include "SheetReaderInternal.h"

#include <QFile>

#include <freexl.h>

namespace quarno::sheets::detail {

namespace {

struct FreexlHandle {
    const void* handle = nullptr;
    // freexl asks to be closed even after a failed open.
    ~FreexlHandle() {
        if (handle)
            freexl_close(handle);
    }
};

} // namespace

bool readXls(const QString& path, Workbook& out, QString* error, const ReadLimits& limits) {
    const auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!QFile::exists(path))
        return fail(msgCannotOpen(path));
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return fail(msgCannotOpen(path));
    if (probe.size() > limits.maxUnpackedBytes)
        return fail(msgTooLarge(path, limits.maxUnpackedBytes));
    probe.close();

    FreexlHandle xls;
    const int rc = freexl_open(QFile::encodeName(path).constData(), &xls.handle);
    unsigned int password = 0;
    // A protected workbook may open (its cells then read as garbage) or fail; either way the flag
    // tells the user what is wrong.
    if (xls.handle && freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        return fail(msgProtected(path));
    if (rc != FREEXL_OK)
        return fail(msgDamaged(path));

    unsigned int sheetCount = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        return fail(msgDamaged(path));
    for (unsigned int index = 0; index < sheetCount && index < 65535; ++index) {
        const char* rawName = nullptr;
        if (freexl_get_worksheet_name(xls.handle, static_cast<unsigned short>(index), &rawName) !=
                FREEXL_OK ||
            freexl_select_active_worksheet(xls.handle, static_cast<unsigned short>(index)) != FREEXL_OK)
            return fail(msgDamaged(path));
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(xls.handle, &rows, &columns) != FREEXL_OK)
            return fail(msgDamaged(path));
        SheetBuilder builder(rawName ? QString::fromUtf8(rawName) : QString(), limits);
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(xls.handle, r, c, &cell) != FREEXL_OK)
                    return fail(msgDamaged(path));
                QString text;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = plainNumber(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
                    break;
                default:
                    break;
                }
                if (!builder.add(r, c, std::move(text), error))
                    return false;
            }
        }
        Sheet sheet;
        if (!builder.finish(sheet, path, error))
            return false;
        out.sheets.append(std::move(sheet));
    }
    return true;
}

} // namespace quarno::sheets::detail
