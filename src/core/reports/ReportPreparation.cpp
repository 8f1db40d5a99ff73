/*
 * Builds a PreparedDocument from report sections and supports editing the texts of a prepared
 * section. Each section is taken from a saved cover or notes blob when one loads, or else from its
 * template (read through a per-run cache) and its data, laid out with any edited texts.
 * prepareReports appends the sections' pages and section entries with shifted indexes and numbers
 * the pages once at the end. editSection turns the current texts back into edits with editIds and
 * editableText, prepares the section again and splices it in with replaceSection. Helpers pick the
 * configured template set and a free export file name.
 */
#include "ReportPreparation.h"

#include "IniFile.h"
#include "ReportLayout.h"
#include "ReportTemplate.h"

#include "Package.h"

#include <QDir>
#include <QFileInfo>

namespace quarno::reports {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

// Writes the message only when the caller asked for one. A null pointer means the text is dropped.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Templates read once per run: a per-work report uses the same one for every work, and a
// template that does not load is tried once.
class TemplateCache {
public:
    // Keeps a reference to the options, so the cache must not outlive them. Every caller creates
    // both in the same scope.
    explicit TemplateCache(const PreparationOptions& opt) : opt_(opt) {}

    // Templates are keyed by their resolved file path, so sections whose names and kinds lead to
    // the same file share one load.
    const ReportTemplate* get(const ReportSection& section, QString* error) {
        const QString path =
            templatePath(opt_.programFolder, opt_.templateSet, section.templateName, section.request.kind);
        const auto found = cache_.constFind(path);
        if (found != cache_.constEnd())
            return &found.value();
        // An empty reason means the path has not failed before. A recorded failure is reported
        // again without reading the file a second time.
        QString why = failed_.value(path);
        if (why.isEmpty()) {
            ReportTemplate tpl;
            QList<TemplateError> errors;
            if (!QFileInfo(path).isFile())
                why = s("模板不存在：%1").arg(path);
            else if (loadTemplate(path, tpl, errors))
                return &cache_.insert(path, tpl).value();
            else
                why = s("模板有错（%1）：%2").arg(path, errors.isEmpty() ? QString() : errors.first().text());
            // A missing file and a template with errors are both remembered. Only the first
            // template error is quoted in the reason.
            failed_.insert(path, why);
        }
        setError(error, s("报表“%1”的%2").arg(section.label, why));
        return nullptr;
    }

private:
    const PreparationOptions& opt_;
    QHash<QString, ReportTemplate> cache_;
    QHash<QString, QString> failed_; // path -> why
};

enum class Prepared { Done, NoTemplate, Failed };

Prepared prepareWith(TemplateCache& cache, const ReportContext& ctx, const ReportSection& section,
                     const PreparationOptions& opt, PreparedDocument& out, QString* error) {
    // `out` is cleared first, so every return leaves either nothing or this section's pages, never
    // an older document.
    out = {};
    const int k = section.request.kind;
    // Only cover and notes sections have a saved blob. For other kinds the empty array skips
    // straight to the template.
    const QByteArray& saved =
        k == kind::kCover ? opt.savedCover : (k == kind::kNotes ? opt.savedNotes : QByteArray());
    // A saved blob wins over the template, so the user's saved edits are shown. A blob that does
    // not load falls through to the template.
    if (!saved.isEmpty() && loadSavedSection(saved, section.label, k, out))
        return Prepared::Done;
    const ReportTemplate* tpl = cache.get(section, error);
    if (!tpl)
        return Prepared::NoTemplate;
    QString failure;
    const ReportData data = reportData(ctx, section.request, &failure);
    // A non-empty failure text is what marks a failed read, even when some data came back.
    if (!failure.isEmpty()) {
        setError(error, s("报表“%1”的数据读取失败：%2").arg(section.label, failure));
        return Prepared::Failed;
    }
    // A report with no data succeeds with an empty document, and prepareReports then leaves it
    // out.
    if (!data.hasData)
        return Prepared::Done;
    // Edits are looked up by template name. A section with no edits gets an empty map and shows
    // the template's own texts.
    out = layoutReport(*tpl, data, {section.label, opt.edits.value(section.templateName)});
    // Every section the layout produced is tagged with the request's kind. loadSavedSection does
    // the same for saved blobs.
    for (auto& sec : out.sections)
        sec.kind = k;
    return Prepared::Done;
}

} // namespace

// Gives one line per name, after a fixed heading line.
QString skippedReportsMessage(const QStringList& names) {
    if (names.isEmpty())
        return QString();
    return s("以下报表的模板不存在或无法读取，已跳过：\n") + names.join(QLatin1Char('\n'));
}

// A value that is blank after trimming counts as unset and gives the default set.
QString configuredTemplateSet(const QString& configFile) {
    const QString set = IniFile(configFile).value(s("预览打印"), QStringLiteral("dyBBMB")).trimmed();
    return set.isEmpty() ? s("A4横向模板") : set;
}

// The blob must hold exactly one section and at least one page. Anything else clears `out` and
// returns false.
bool loadSavedSection(const QByteArray& blob, const QString& label, int kind, PreparedDocument& out) {
    PreparedDocument doc;
    if (!PreparedDocument::load(blob, doc) || doc.sections.size() != 1 || doc.pages.isEmpty()) {
        out = {};
        return false;
    }
    // The saved section's label, kind and page range are replaced with those of the current run,
    // and every page is pointed at section 0 before the pages are numbered again.
    doc.sections[0].label = label;
    doc.sections[0].kind = kind;
    doc.sections[0].firstPage = 0;
    doc.sections[0].pageCount = doc.pageCount();
    for (auto& p : doc.pages)
        p.section = 0;
    doc.numberPages();
    out = doc;
    return true;
}

bool prepareSection(const ReportContext& ctx, const ReportSection& section, const PreparationOptions& opt,
                    PreparedDocument& out, QString* error) {
    // A fresh cache for each call, so a template edited on disk between calls is read again.
    TemplateCache cache(opt);
    if (error)
        error->clear();
    return prepareWith(cache, ctx, section, opt, out, error) == Prepared::Done;
}

bool prepareReports(const ReportContext& ctx, const QList<ReportSection>& sections,
                    const PreparationOptions& opt, PreparedDocument& out, QString* error,
                    QStringList* skipped) {
    // Clears `out`, the error and the skipped list up front, so a cancel or failure leaves them
    // empty.
    out = {};
    if (error)
        error->clear();
    if (skipped)
        skipped->clear();
    TemplateCache cache(opt);
    PreparedDocument doc;
    const int total = int(sections.size());
    for (int i = 0; i < total; ++i) {
        // Progress sees (i, total) before section i, and (total, total) once after the last. A
        // false return cancels with `out` empty and no error text.
        if (opt.progress && !opt.progress(i, total))
            return false;
        PreparedDocument part;
        QString why;
        const Prepared result = prepareWith(cache, ctx, sections[i], opt, part, &why);
        // Skipped names are template names, each kept once, in the order they first failed.
        if (result == Prepared::NoTemplate) {
            // One report without a usable template does not cost the user the others.
            if (skipped && !skipped->contains(sections[i].templateName))
                skipped->append(sections[i].templateName);
            continue;
        }
        // A failed data read stops the whole run, unlike a missing template.
        if (result == Prepared::Failed) {
            setError(error, why);
            return false;
        }
        // Sections with no data add no pages and no section entry.
        if (part.isEmpty())
            continue;
        // Appending renumbers every page; doing it once at the end keeps long runs linear.
        const int pageOffset = doc.pageCount();
        const int sectionOffset = int(doc.sections.size());
        // Example: with 7 pages and 2 sections already collected, the part's section 0 gets
        // firstPage 7 and its pages point at section 2.
        for (auto sec : part.sections) {
            sec.firstPage += pageOffset;
            doc.sections.append(sec);
        }
        for (auto& p : part.pages) {
            p.section += sectionOffset;
            doc.pages.append(std::move(p));
        }
    }
    if (opt.progress && !opt.progress(total, total))
        return false;
    doc.numberPages();
    out = std::move(doc);
    return true;
}

// Collects each section page's edit ids, keeping only the first appearance, so the order follows
// the pages and then the items within each page.
QStringList editIds(const PreparedDocument& doc, int section) {
    QStringList out;
    for (const DisplayPage& p : doc.pages) {
        if (p.section != section)
            continue;
        for (const DisplayItem& it : p.items)
            if (!it.editId.isEmpty() && !out.contains(it.editId))
                out << it.editId;
    }
    return out;
}

namespace {

bool isWide(QChar c) {
    return c.unicode() >= 0x2E80;
}

} // namespace

// Collects the items carrying `editId` in page order and remembers each item's page, which the
// paragraph test below needs. An empty id matches nothing.
QString editableText(const PreparedDocument& doc, int section, const QString& editId) {
    QList<const DisplayItem*> items;
    QList<int> pageOf;
    for (int i = 0; i < doc.pages.size(); ++i) {
        if (doc.pages[i].section != section)
            continue;
        for (const DisplayItem& it : doc.pages[i].items)
            if (it.editId == editId && !editId.isEmpty()) {
                items << &it;
                pageOf << i;
            }
    }
    if (items.isEmpty())
        return {};
    bool same = true;
    // Items that all carry the same text are one text repeated, for example on every page, and
    // that text is returned once.
    for (const DisplayItem* it : items)
        same = same && it->text == items.first()->text;
    if (same)
        return items.first()->text; // a text item, however often it is repeated
    // A flowing text: a paragraph starts with an indented line or after a gap; lines of one
    // paragraph join without a blank between Chinese characters.
    QStringList paragraphs;
    for (int i = 0; i < items.size(); ++i) {
        const DisplayItem& it = *items[i];
        bool starts = i == 0;
        if (!starts) {
            const DisplayItem& prev = *items[i - 1];
            // A line starts a paragraph when it is indented past the previous line, or when it
            // sits below the previous line with a gap on the same page. A line at the top of the
            // next page at the same left edge continues the paragraph.
            starts = it.rect.left() > prev.rect.left() + 0.01 ||
                     (pageOf[i] == pageOf[i - 1] && it.rect.top() > prev.rect.bottom() + 0.01);
        }
        if (starts) {
            paragraphs << it.text;
            continue;
        }
        QString& last = paragraphs.last();
        // A space goes between joined lines only when neither side is a wide character. Example:
        // "abc" + "def" gives "abc def", while two lines of Chinese characters join with no space.
        if (!last.isEmpty() && !it.text.isEmpty() && !isWide(last.back()) && !isWide(it.text.front()))
            last += QLatin1Char(' ');
        last += it.text;
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// An index outside the sections leaves the document unchanged.
void replaceSection(PreparedDocument& doc, int index, const PreparedDocument& part) {
    if (index < 0 || index >= doc.sections.size())
        return;
    PreparedDocument out;
    // Rebuilds the document section by section through append, which gives the new pages fresh
    // numbers and shifted section indexes.
    for (int i = 0; i < doc.sections.size(); ++i)
        out.append(i == index ? part : doc.section(i));
    doc = out;
}

bool editSection(const ReportContext& ctx, const ReportSection& section, const PreparationOptions& opt,
                 PreparedDocument& doc, int index, const QString& editId, const QString& text,
                 QHash<QString, QString>& edits, QString* error) {
    if (index < 0 || index >= doc.sections.size()) {
        setError(error, s("没有要编辑的报表。"));
        return false;
    }
    // The baseline carries no edits and no saved blobs, so `plain` shows the template's own texts
    // to compare against.
    PreparationOptions fresh;
    fresh.programFolder = opt.programFolder;
    fresh.templateSet = opt.templateSet;
    PreparedDocument plain;
    if (!prepareSection(ctx, section, fresh, plain, error))
        return false;
    QHash<QString, QString> all;
    // Keeps only the texts that differ from the template's, whether they came from earlier edits
    // or from a saved cover. Unchanged texts follow the template.
    for (const QString& id : editIds(doc, index)) {
        const QString now = editableText(doc, index, id);
        if (now != editableText(plain, 0, id))
            all.insert(id, now);
    }
    // The new text replaces any earlier value for the same id.
    all.insert(editId, text);
    fresh.edits.insert(section.templateName, all);
    PreparedDocument part;
    // Because `fresh` has no saved blobs, this second pass lays out the template with the
    // collected edits.
    if (!prepareSection(ctx, section, fresh, part, error))
        return false;
    // A section without data prepares as an empty document, which has zero sections, and so cannot
    // be edited.
    if (part.sections.size() != 1) {
        setError(error, s("报表“%1”没有可编辑的内容。").arg(section.label));
        return false;
    }
    // Keeps the label shown in the document, which may differ from the request's own label.
    part.sections[0].label = doc.sections[index].label;
    replaceSection(doc, index, part);
    // `edits` is written only on success, so a failure leaves the caller's map as it was.
    edits = all;
    return true;
}

// Example: when "Plan.pdf" exists in the folder, the result is "Plan (2).pdf", or "Plan (3).pdf"
// when that exists too.
QString defaultExportPath(const QString& folder, const QString& projectName, const QString& suffix) {
    QString stem = sanitizeFileName(projectName);
    if (stem.isEmpty())
        stem = s("报表");
    const QDir dir(folder);
    QString candidate = dir.filePath(stem + QLatin1Char('.') + suffix);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir.filePath(QStringLiteral("%1 (%2).%3").arg(stem).arg(n).arg(suffix));
    return candidate;
}

} // namespace quarno::reports
