#pragma once

// Reading report outputs back as a user's tools read them: the PDF through pdfinfo and pdftotext,
// workbooks and ODF text through their zip entries.

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <archive.h>
#include <archive_entry.h>

namespace quarno::test {

// Standard output of a finished program, or "<failed: ...>".
inline QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<failed: %1>").arg(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdfinfo's page count; -1 when it cannot be read.
inline int pdfPages(const QString& path) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(runTool(QStringLiteral("pdfinfo"), {path}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// pdftotext -layout, folded with the compatibility normalisation: Qt's PDF writer maps glyphs Noto
// CJK shares between an ideograph and a Kangxi radical to the radical (工 as U+2F2F).
inline QString pdfText(const QString& path) {
    return runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")})
        .normalized(QString::NormalizationForm_KC);
}

// Every entry of a zip file by name.
inline QHash<QString, QByteArray> unzip(const QString& path) {
    QHash<QString, QByteArray> out;
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, QFile::encodeName(path).constData(), 10240) == ARCHIVE_OK) {
        archive_entry* e = nullptr;
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            QByteArray data;
            char buf[8192];
            la_ssize_t n = 0;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
                data.append(buf, n);
            out.insert(QString::fromUtf8(archive_entry_pathname(e)), data);
        }
    }
    archive_read_free(a);
    return out;
}

inline QStringList sheetNames(const QByteArray& workbookXml) {
    QStringList out;
    QXmlStreamReader r(workbookXml);
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement() && r.name() == QLatin1String("sheet"))
            out.append(r.attributes().value(QLatin1String("name")).toString());
    }
    return out;
}

} // namespace quarno::test
