/*
 * Builds small .xlsx packages on disk for the sheet reader tests. Canned XML for the styles,
 * shared strings, workbook and relationship parts is put together into a list of named entries,
 * and writeZip stores that list as a zip archive through libarchive. A test wraps each sheet's
 * cell XML with worksheetXml, passes the named sheets to xlsxEntries, may edit the returned
 * entries, and then writes them. The style and shared-string tables are fixed, so cell XML refers
 * to them by index: s="n" picks the nth xf and a t="s" value picks a shared string. The
 * moved-workbook parts are ready-made pieces for tests that lay out a package by hand.
 */
#pragma once

// Workbooks made inside the tests: a zip writer over libarchive and the few parts an .xlsx needs.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>

namespace quarno::test {

using ZipEntries = QList<QPair<QString, QByteArray>>;

// Writes the entries, deflated, in the given order.
inline bool writeZip(const QString& path, const ZipEntries& entries) {
    // Every path through the function reaches archive_write_free, so the handle is released even
    // when opening or a write fails.
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto& [name, data] : entries) {
        // After the first failure no further entries are attempted, but control still falls
        // through to the close below.
        if (!ok)
            break;
        archive_entry* e = archive_entry_new();
        // Entry names are stored as UTF-8, while the archive's own file name uses the local
        // file-system encoding from QFile::encodeName.
        archive_entry_set_pathname(e, name.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size must be set before the header is written; a short count from archive_write_data
        // counts as a failure.
        archive_entry_set_size(e, data.size());
        ok = archive_write_header(a, e) == ARCHIVE_OK &&
             archive_write_data(a, data.constData(), size_t(data.size())) == la_ssize_t(data.size());
        archive_entry_free(e);
    }
    // Close is called before ok is tested so that it runs even after a failure; written the other
    // way round, && would skip it.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

inline QByteArray xmlEscape(const QString& text) {
    // Escapes &, <, > and double quotes so the text fits in an attribute value; for example "Sheet
    // 2 & 3" becomes "Sheet 2 &amp; 3".
    return text.toHtmlEscaped().toUtf8();
}

// The styles every made workbook carries; a test picks a number format by the xf index.
//  0 General             1 id 14 date            2 id 21 time           3 id 22 date+time
//  4 id 10 percent       5 yyyy"年"m"月"d"日"     6 [h]:mm:ss            7 0.00" days"
//  8 [Red]#,##0.00;[Blue]-#,##0.00               9 id 4 #,##0.00       10 mm:ss
// 11 mmm-yy             12 id 31 (East Asian)   13 h:mm AM/PM          14 0.00E+00
// 15 General (custom)   16 \d\a\y 0 (escapes)   17 yyyy/m/d h:mm       18 id 46 [h]:mm:ss
inline QByteArray stylesXml() {
    // Custom formats start at numFmtId 164, so lower ids refer to built-in formats; cellXfs lists
    // 19 xf entries in the order of the table above, so s="5" selects numFmtId 164.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="10">
<numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>
<numFmt numFmtId="165" formatCode="[h]:mm:ss"/>
<numFmt numFmtId="166" formatCode="0.00&quot; days&quot;"/>
<numFmt numFmtId="167" formatCode="[Red]#,##0.00;[Blue]-#,##0.00"/>
<numFmt numFmtId="168" formatCode="mm:ss"/>
<numFmt numFmtId="169" formatCode="mmm-yy"/>
<numFmt numFmtId="170" formatCode="h:mm AM/PM"/>
<numFmt numFmtId="171" formatCode="0.00E+00"/>
<numFmt numFmtId="172" formatCode="General"/>
<numFmt numFmtId="173" formatCode="\d\a\y 0"/>
<numFmt numFmtId="174" formatCode="yyyy/m/d h:mm"/>
</numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="19">
<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="21"/><xf numFmtId="22"/><xf numFmtId="10"/>
<xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="167"/><xf numFmtId="4"/>
<xf numFmtId="168"/><xf numFmtId="169"/><xf numFmtId="31"/><xf numFmtId="170"/><xf numFmtId="171"/>
<xf numFmtId="172"/><xf numFmtId="173"/><xf numFmtId="174"/><xf numFmtId="46"/>
</cellXfs>
</styleSheet>)";
}

// The shared strings every made workbook carries: 0 "编号", 1 "名称", 2 rich text "敷设" + "光缆"
// with a phonetic guide, 3 "TXL1-001", 4 "a" + CR escaped + "b", 5 "" (empty).
inline QByteArray sharedStringsXml() {
    // Both count attributes are 6, matching the six si elements, so indexes 0 to 5 are valid and
    // sampleSheet's r % 6 always falls in range.
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="6" uniqueCount="6">
<si><t>编号</t></si><si><t>名称</t></si>
<si><r><rPr><b/></rPr><t>敷设</t></r><r><t xml:space="preserve">光缆</t></r><rPh sb="0" eb="2"><t>fushe</t></rPh></si>
<si><t>TXL1-001</t></si><si><t>a_x000D_b</t></si><si><t/></si>
</sst>)";
}

// head goes before sheetData and tail after it, following the worksheet element order: a dimension
// belongs in head, mergeCells in tail.
inline QByteArray worksheetXml(const QByteArray& sheetData, const QByteArray& tail = {},
                               const QByteArray& head = {}) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)" +
           head + "<sheetData>" + sheetData + "</sheetData>" + tail + "</worksheet>";
}

// One sheet as xlsxEntries takes it: the tab name, which is escaped when written, and the complete
// worksheet part, usually made by worksheetXml.
struct MadeSheet {
    QString name;
    QByteArray xml; // the whole worksheet part
};

// The parts of a workbook with the given sheets, as a spreadsheet program writes them.
inline ZipEntries xlsxEntries(const QList<MadeSheet>& sheets, bool date1904 = false) {
    // Content types are declared only as Defaults by file extension, with no per-part overrides.
    QByteArray types = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
</Types>)";
    QByteArray rootRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>
</Relationships>)";
    QByteArray workbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    // date1904 switches the workbook's date base, which changes how serial numbers in
    // date-formatted cells map to calendar dates.
    workbook += date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>";
    workbook += "<sheets>";
    // Styles and shared strings use the ids rIdS and rIdT, so they cannot clash with the numbered
    // sheet ids added in the loop.
    QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
)";
    ZipEntries sheetParts;
    for (int i = 0; i < sheets.size(); ++i) {
        // Sheet i gets sheetId i+1, relationship id rId(i+1) and part
        // xl/worksheets/sheet(i+1).xml; the second sheet, for example, becomes sheetId 2, rId2 and
        // sheet2.xml.
        const QByteArray n = QByteArray::number(i + 1);
        workbook +=
            "<sheet name=\"" + xmlEscape(sheets[i].name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>\n";
        sheetParts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheets[i].xml});
    }
    workbook += "</sheets></workbook>";
    rels += "</Relationships>";
    // The six fixed parts come first and the sheets after them, so with two sheets the first sheet
    // sits at index 6, which the fuzz test reaches as entries.size() - 2.
    ZipEntries entries{{QStringLiteral("[Content_Types].xml"), types},
                       {QStringLiteral("_rels/.rels"), rootRels},
                       {QStringLiteral("xl/workbook.xml"), workbook},
                       {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                       {QStringLiteral("xl/styles.xml"), stylesXml()},
                       {QStringLiteral("xl/sharedStrings.xml"), sharedStringsXml()}};
    entries += sheetParts;
    return entries;
}

// A workbook moved to xl/book.xml: sheets listed out of part order, relationships with an
// absolute, a climbing and a plain target, a chart sheet, an external link and shared strings
// in a folder of their own. (Kept here: moc cannot parse raw strings in a test source.)
inline QByteArray movedWorkbookRootRels() {
    // The leading slash makes the target absolute, resolved from the package root instead of
    // relative to the _rels folder.
    return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/xl/book.xml"/></Relationships>)";
}
inline QByteArray movedWorkbook() {
    // The relationships namespace is bound to the prefix rel instead of r; only its namespace URI
    // ties rel:id to the relationship part.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<sheets><sheet name="表三甲" sheetId="7" rel:id="rId9"/><sheet name="图表" sheetId="2" rel:id="rId4"/>
<sheet name="Sheet 2 &amp; 3" sheetId="1" rel:id="rId2"/><sheet name="隐藏" sheetId="3" state="hidden" rel:id="rId3"/></sheets></workbook>)";
}
inline QByteArray movedWorkbookRels() {
    // Targets resolve against the xl folder that holds book.xml: rId2 from the root to
    // xl/worksheets/a.xml, rId9 out of xl and back to xl/worksheets/Sheet1.xml, rId3 to
    // xl/worksheets/b.xml and rIdT to xl/strings/shared.xml.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/a.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="../xl/worksheets/Sheet1.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/b.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://example.invalid/" TargetMode="External"/>
<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings/shared.xml"/>
</Relationships>)";
}

} // namespace quarno::test
