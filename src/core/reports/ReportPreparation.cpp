#include "ReportPreparation.h"

#include "IniFile.h"
#include "ReportLayout.h"
#include "ReportTemplate.h"

#include <QFileInfo>

namespace quarno::reports {

namespace {

QString s(const char* text) {
    return QString::fromUtf8(text);
}

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Templates read once per run: a per-work report uses the same one for every work.
class TemplateCache {
public:
    explicit TemplateCache(const PreparationOptions& opt) : opt_(opt) {}

    const ReportTemplate* get(const ReportSection& section, QString* error) {
        const QString path =
            templatePath(opt_.programFolder, opt_.templateSet, section.templateName, section.request.kind);
        const auto found = cache_.constFind(path);
        if (found != cache_.constEnd())
            return &found.value();
        if (!QFileInfo(path).isFile()) {
            setError(error, s("报表“%1”的模板不存在：%2").arg(section.label, path));
            return nullptr;
        }
        ReportTemplate tpl;
        QList<TemplateError> errors;
        if (!loadTemplate(path, tpl, errors)) {
            setError(error,
                     s("报表“%1”的模板有错（%2）：%3")
                         .arg(section.label, path, errors.isEmpty() ? QString() : errors.first().text()));
            return nullptr;
        }
        return &cache_.insert(path, tpl).value();
    }

private:
    const PreparationOptions& opt_;
    QHash<QString, ReportTemplate> cache_;
};

bool prepareWith(TemplateCache& cache, const ReportContext& ctx, const ReportSection& section,
                 const PreparationOptions& opt, PreparedDocument& out, QString* error) {
    out = {};
    const int k = section.request.kind;
    const QByteArray& saved =
        k == kind::kCover ? opt.savedCover : (k == kind::kNotes ? opt.savedNotes : QByteArray());
    if (!saved.isEmpty() && loadSavedSection(saved, section.label, k, out))
        return true;
    const ReportTemplate* tpl = cache.get(section, error);
    if (!tpl)
        return false;
    QString failure;
    const ReportData data = reportData(ctx, section.request, &failure);
    if (!failure.isEmpty()) {
        setError(error, s("报表“%1”的数据读取失败：%2").arg(section.label, failure));
        return false;
    }
    if (!data.hasData)
        return true;
    out = layoutReport(*tpl, data, {section.label, opt.edits.value(section.templateName)});
    for (auto& sec : out.sections)
        sec.kind = k;
    return true;
}

} // namespace

QString configuredTemplateSet(const QString& configFile) {
    const QString set = IniFile(configFile).value(s("预览打印"), QStringLiteral("dyBBMB")).trimmed();
    return set.isEmpty() ? s("A4横向模板") : set;
}

bool loadSavedSection(const QByteArray& blob, const QString& label, int kind, PreparedDocument& out) {
    PreparedDocument doc;
    if (!PreparedDocument::load(blob, doc) || doc.sections.size() != 1 || doc.pages.isEmpty()) {
        out = {};
        return false;
    }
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
    TemplateCache cache(opt);
    if (error)
        error->clear();
    return prepareWith(cache, ctx, section, opt, out, error);
}

bool prepareReports(const ReportContext& ctx, const QList<ReportSection>& sections,
                    const PreparationOptions& opt, PreparedDocument& out, QString* error) {
    out = {};
    if (error)
        error->clear();
    TemplateCache cache(opt);
    PreparedDocument doc;
    const int total = int(sections.size());
    for (int i = 0; i < total; ++i) {
        if (opt.progress && !opt.progress(i, total))
            return false;
        PreparedDocument part;
        if (!prepareWith(cache, ctx, sections[i], opt, part, error))
            return false;
        if (part.isEmpty())
            continue;
        // Appending renumbers every page; doing it once at the end keeps long runs linear.
        const int pageOffset = doc.pageCount();
        const int sectionOffset = int(doc.sections.size());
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

} // namespace quarno::reports
