/*
 * Serialises, merges, splits and renumbers prepared documents. Pages refer to sections by index,
 * and sections to pages by firstPage and pageCount, so append shifts both by what is already
 * present and section resets them to zero. Text holding page tokens keeps its template in `raw`;
 * numberPages rebuilds the text from `raw` whenever page counts change, and setEditedText clears
 * `raw` so an edit survives renumbering. save writes a header, a SHA-256 hash of the payload and
 * the payload; load checks all three and the cross references before filling `out`.
 */
#include "PreparedDocument.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>
#include <algorithm>

namespace quarno::reports {

namespace {

// "QRPG" then a version; a checksum of the payload guards against a damaged blob.
constexpr quint32 kMagic = 0x51525047;
// load accepts only this exact version, so any change to the field order in save or the stream
// operators needs a new number.
constexpr quint16 kVersion = 1;

QDataStream& operator<<(QDataStream& s, const DisplayItem& it) {
    // The field order must match operator>> exactly; enums and ints are written as fixed-width
    // types so the blob does not depend on their in-memory size.
    s << quint8(it.kind) << quint8(it.role) << it.rect << it.text << it.raw << it.family << it.size << it.bold
      << qint32(it.align) << it.wrap << it.borders << it.borderWidth << it.padding << it.editId << it.value
      << qint32(it.row) << qint32(it.col) << qint32(it.span);
    return s;
}

QDataStream& operator>>(QDataStream& s, DisplayItem& it) {
    quint8 kind = 0, role = 0;
    qint32 align = 0, row = 0, col = 0, span = 0;
    s >> kind >> role >> it.rect >> it.text >> it.raw >> it.family >> it.size >> it.bold >> align >>
        it.wrap >> it.borders >> it.borderWidth >> it.padding >> it.editId >> it.value >> row >> col >> span;
    // Unknown kinds read as Text and roles above PageFooter are clamped to it, so every item
    // loaded holds a valid enum value.
    it.kind = kind == DisplayItem::Line ? DisplayItem::Line : DisplayItem::Text;
    it.role = DisplayItem::Role(std::min<quint8>(role, DisplayItem::PageFooter));
    it.align = align;
    it.row = row;
    it.col = col;
    it.span = span;
    return s;
}

QString replacePageTokens(QString text, int page, int pages, int sectionPage, int sectionPages) {
    // Tokens absent from the text are left alone; on page 2 of 5, "第[PAGE]页 共[PAGES]页" becomes
    // "第2页 共5页".
    text.replace(QLatin1String("[SECTION_PAGES]"), QString::number(sectionPages));
    text.replace(QLatin1String("[SECTION_PAGE]"), QString::number(sectionPage));
    text.replace(QLatin1String("[PAGES]"), QString::number(pages));
    text.replace(QLatin1String("[PAGE]"), QString::number(page));
    return text;
}

} // namespace

void PreparedDocument::append(const PreparedDocument& other) {
    // Offsets are taken before appending: with 3 pages and 2 sections here, a section of `other`
    // starting at page 0 gets firstPage 3, and its pages' section indices rise by 2.
    const int pageOffset = pageCount();
    const int sectionOffset = int(sections.size());
    for (auto s : other.sections) {
        s.firstPage += pageOffset;
        sections.append(s);
    }
    for (auto p : other.pages) {
        p.section += sectionOffset;
        pages.append(p);
    }
    // Renumbered because [PAGES] on both parts must now give the combined count.
    numberPages();
}

void PreparedDocument::numberPages() {
    for (int i = 0; i < pages.size(); ++i) {
        auto& page = pages[i];
        const DocumentSection* s = page.section < sections.size() ? &sections[page.section] : nullptr;
        // A page whose section index is out of range is numbered within the whole document
        // instead.
        const int sectionPage = s ? i - s->firstPage + 1 : i + 1;
        const int sectionPages = s ? s->pageCount : pageCount();
        for (auto& it : page.items) {
            // Items without `raw` keep their text, which protects edited texts.
            if (!it.raw.isEmpty())
                it.text = replacePageTokens(it.raw, i + 1, pageCount(), sectionPage, sectionPages);
        }
    }
}

QString PreparedDocument::pageCaption(int page) const {
    if (page < 0 || page >= pages.size())
        return {};
    const int si = pages[page].section;
    if (si < 0 || si >= sections.size())
        return QString::number(page + 1);
    const auto& s = sections[si];
    if (s.pageCount <= 1)
        return s.label;
    // Numbered within the section: label L with firstPage 4 and 3 pages gives "L 2" for page 5.
    return s.label + QLatin1Char(' ') + QString::number(page - s.firstPage + 1);
}

bool PreparedDocument::setEditedText(const QString& editId, const QString& text) {
    bool found = false;
    for (auto& p : pages) {
        for (auto& it : p.items) {
            // An empty edit id never matches, so items without one cannot be edited through here.
            if (!editId.isEmpty() && it.editId == editId) {
                it.text = text;
                // Clearing `raw` keeps a later numberPages from overwriting the edited text.
                it.raw.clear();
                found = true;
            }
        }
    }
    return found;
}

PreparedDocument PreparedDocument::section(int index) const {
    PreparedDocument out;
    if (index < 0 || index >= sections.size())
        return out;
    auto s = sections[index];
    // Also bounded by the page count, so a section claiming more pages than exist yields fewer.
    for (int i = s.firstPage; i < s.firstPage + s.pageCount && i < pages.size(); ++i) {
        auto p = pages[i];
        // The result holds just one section, so every page points to index 0; numberPages is not
        // called, so texts keep the numbers of the whole document.
        p.section = 0;
        out.pages.append(p);
    }
    s.firstPage = 0;
    out.sections.append(s);
    return out;
}

QStringList PreparedDocument::pageTexts(int page) const {
    QStringList out;
    if (page < 0 || page >= pages.size())
        return out;
    auto items = pages[page].items;
    // Items whose tops lie within 0.01 mm count as one line and are ordered left to right; the
    // stable sort keeps the original order of items at the same spot.
    std::stable_sort(items.begin(), items.end(), [](const DisplayItem& a, const DisplayItem& b) {
        return a.rect.top() < b.rect.top() - 0.01 ||
               (std::abs(a.rect.top() - b.rect.top()) <= 0.01 && a.rect.left() < b.rect.left());
    });
    for (const auto& it : items) {
        if (it.kind == DisplayItem::Text && !it.text.isEmpty())
            out.append(it.text);
    }
    return out;
}

QByteArray PreparedDocument::save() const {
    QByteArray payload;
    {
        // The stream lives in its own scope, so it has finished writing before the payload is
        // hashed.
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_6_0);
        s << qint32(sections.size());
        for (const auto& sec : sections)
            s << sec.label << qint32(sec.firstPage) << qint32(sec.pageCount) << sec.columns
              << qint32(sec.kind);
        s << qint32(pages.size());
        for (const auto& p : pages) {
            s << p.sizeMm << qint32(p.orientation) << qint32(p.section) << qint32(p.items.size());
            for (const auto& it : p.items)
                s << it;
        }
    }
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // The header stays outside the hashed payload; the hash covers only the payload.
    out << kMagic << kVersion << QCryptographicHash::hash(payload, QCryptographicHash::Sha256) << payload;
    return blob;
}

bool PreparedDocument::load(const QByteArray& blob, PreparedDocument& out) {
    // `out` is reset first and the document is built in a local, so every false return leaves
    // `out` empty.
    out = PreparedDocument();
    QDataStream in(blob);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return false;
    QByteArray hash, payload;
    in >> hash >> payload;
    if (in.status() != QDataStream::Ok ||
        hash != QCryptographicHash::hash(payload, QCryptographicHash::Sha256))
        return false;
    PreparedDocument doc;
    QDataStream s(payload);
    s.setVersion(QDataStream::Qt_6_0);
    qint32 nSections = 0;
    s >> nSections;
    // Counts outside these bounds are refused before any loop runs on them.
    if (nSections < 0 || nSections > 100000)
        return false;
    // Each loop stops on a stream error; the status check after the pages refuses the blob then.
    for (int i = 0; i < nSections && s.status() == QDataStream::Ok; ++i) {
        DocumentSection sec;
        qint32 first = 0, count = 0, kind = 0;
        s >> sec.label >> first >> count >> sec.columns >> kind;
        sec.firstPage = first;
        sec.pageCount = count;
        sec.kind = kind;
        doc.sections.append(sec);
    }
    qint32 nPages = 0;
    s >> nPages;
    if (nPages < 0 || nPages > 1000000)
        return false;
    for (int i = 0; i < nPages && s.status() == QDataStream::Ok; ++i) {
        DisplayPage p;
        qint32 orientation = 0, section = 0, nItems = 0;
        s >> p.sizeMm >> orientation >> section >> nItems;
        if (nItems < 0 || nItems > 1000000)
            return false;
        // Any orientation other than Portrait is read as Landscape.
        p.orientation = orientation == QPageLayout::Portrait ? QPageLayout::Portrait : QPageLayout::Landscape;
        p.section = section;
        for (int j = 0; j < nItems && s.status() == QDataStream::Ok; ++j) {
            DisplayItem it;
            s >> it;
            p.items.append(it);
        }
        doc.pages.append(p);
    }
    if (s.status() != QDataStream::Ok)
        return false;
    // Every section must lie inside the pages and every page must name an existing section; when
    // there are no sections, any non-negative index is accepted.
    for (const auto& sec : doc.sections) {
        if (sec.firstPage < 0 || sec.pageCount < 0 || sec.firstPage + sec.pageCount > doc.pages.size())
            return false;
    }
    for (const auto& p : doc.pages) {
        if (p.section < 0 || (p.section >= doc.sections.size() && !doc.sections.isEmpty()))
            return false;
    }
    out = doc;
    return true;
}

} // namespace quarno::reports
