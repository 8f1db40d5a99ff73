#pragma once

// Prepared pages: the display list the layout produces and every output reads (preview, printer,
// PDF, workbook, word-processor file). Positions are millimetres from the page's top-left corner.
// It can be appended to, edited (items with an edit id) and saved as a versioned blob (the cover
// and notes kept in the project).

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

namespace quarno::reports {

struct DisplayItem {
    enum Kind : quint8 { Text, Line };
    enum Role : quint8 { Body, PageHeader, ColumnHeader, PageFooter }; // exports keep repeated roles once
    Kind kind = Text;
    Role role = Body;
    QRectF rect; // mm
    QString text;
    QString raw; // text before page tokens were replaced; empty when it has none
    QString family;
    qreal size = 9; // points
    bool bold = false;
    int align = 0;
    bool wrap = true;
    quint8 borders = 0;
    qreal borderWidth = 0.2;
    qreal padding = 0.8;
    QString editId;
    QVariant value; // numeric cells: the number behind the formatted text
    // Grid cell for exports: row within the section, column and span; col -1 when placed freely.
    int row = -1;
    int col = -1;
    int span = 1;
};

struct DisplayPage {
    QSizeF sizeMm{297, 210};
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    QList<DisplayItem> items;
    int section = 0;
};

struct DocumentSection {
    QString label; // the section label (sheet name of the workbook export)
    int firstPage = 0;
    int pageCount = 0;
    QList<qreal> columns; // the template's grid, for exports
    int kind = 0;
};

class PreparedDocument {
public:
    QList<DisplayPage> pages;
    QList<DocumentSection> sections;

    int pageCount() const { return int(pages.size()); }
    bool isEmpty() const { return pages.isEmpty(); }
    // Appends the pages and sections of `other` after these ones and renumbers pages.
    void append(const PreparedDocument& other);
    // Replaces [PAGE], [PAGES], [SECTION_PAGE], [SECTION_PAGES] in every item that names them.
    void numberPages();
    // The label of a page as the page list shows it: the section label, with the page number
    // inside the section when the section has several pages.
    QString pageCaption(int page) const;
    // Sets the text of every item with this edit id; false when none has it.
    bool setEditedText(const QString& editId, const QString& text);
    // The pages of one section as a document of their own.
    PreparedDocument section(int index) const;
    // Every text on one page, top to bottom, for tests and search.
    QStringList pageTexts(int page) const;

    QByteArray save() const;
    // Refuses blobs of another format or version and damaged ones; `out` is left empty then.
    static bool load(const QByteArray& blob, PreparedDocument& out);
};

} // namespace quarno::reports
