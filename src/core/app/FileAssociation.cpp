/*
 * Registers the gdxm project type with a freedesktop-style desktop. It writes a shared-mime-info
 * XML file and a .desktop entry under the user's data folder, then runs the database update tools
 * if they are installed. FileType derives the MIME type and both file names from its format and
 * class name through slug, and FileAssociation joins them to its data folder. isRegistered reads
 * the written files back and checks that the icon and program still exist and match this program;
 * ensureProjectFiles writes the files only when that check fails.
 */
#include "FileAssociation.h"

#include "AppPaths.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace quarno {

namespace {

// Lower-cases the text, keeps ASCII letters and digits, and turns every other character, including
// any non-ASCII one, into '-'. "Quarno KX4417 File" becomes "quarno-kx4417-file".
QString slug(const QString& text) {
    QString out;
    for (const QChar c : text.toLower())
        out += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('-');
    return out;
}

bool writeText(const QString& path, const QString& text) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file intact.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(text.toUtf8());
    return f.commit();
}

QString escapeXml(QString text) {
    // & is replaced first, so the entities added for < and > are not escaped a second time.
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

// The program of an Exec line: its first word, without quotes.
QString execProgram(const QString& exec) {
    const QString line = exec.trimmed();
    if (line.startsWith(QLatin1Char('"'))) {
        // "\"/opt/q app/q\" %f" yields /opt/q app/q. Without a closing quote, everything after the
        // opening quote is returned. Unquoted text is cut at the first space.
        const qsizetype end = line.indexOf(QLatin1Char('"'), 1);
        return end > 0 ? line.mid(1, end - 1) : line.mid(1);
    }
    return line.section(QLatin1Char(' '), 0, 0);
}

void runIfInstalled(const QString& tool, const QStringList& args) {
    const QString path = QStandardPaths::findExecutable(tool);
    if (!path.isEmpty())
        QProcess::execute(path, args);
}

} // namespace

QString FileType::mimeType() const {
    // For the format gdxm this gives application/x-quarno-gdxm.
    return QStringLiteral("application/x-quarno-") + slug(format);
}

QString FileType::desktopFileName() const {
    return slug(className) + QStringLiteral(".desktop");
}

QString FileType::mimeFileName() const {
    return QStringLiteral("x-quarno-") + slug(format) + QStringLiteral(".xml");
}

const QList<FileType>& associatedFileTypes() {
    static const QList<FileType> types = {
        {QStringLiteral("gdxm"), QStringLiteral("恒屿广电项目文件"), QStringLiteral("Quarno KX4417 File")}};
    return types;
}

FileAssociation::FileAssociation(const QString& program, const QString& icon, const QString& dataHome)
    : program_(program), icon_(icon), dataHome_(dataHome) {
    // An empty dataHome falls back to the user's generic data location. The trailing slash lets
    // the subfolder names below be appended directly.
    if (dataHome_.isEmpty())
        dataHome_ = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    dataHome_ = withTrailingSlash(dataHome_);
}

QString FileAssociation::desktopFile(const FileType& type) const {
    return dataHome_ + QStringLiteral("applications/") + type.desktopFileName();
}

QString FileAssociation::mimeFile(const FileType& type) const {
    return dataHome_ + QStringLiteral("mime/packages/") + type.mimeFileName();
}

bool FileAssociation::isRegistered(const FileType& type) const {
    // The type counts as registered only when the MIME file exists, the entry's Icon is an
    // existing file, and its Exec program resolves to the same canonical file as program_. A moved
    // program or icon therefore triggers a rewrite.
    if (!QFileInfo(mimeFile(type)).isFile())
        return false;
    const IniFile entry(desktopFile(type));
    const QString section = QStringLiteral("Desktop Entry");
    const QString icon = entry.value(section, QStringLiteral("Icon"));
    const QString program = execProgram(entry.value(section, QStringLiteral("Exec")));
    return !icon.isEmpty() && QFileInfo(icon).isFile() && !program.isEmpty() && QFileInfo(program).isFile() &&
           QFileInfo(program).canonicalFilePath() == QFileInfo(program_).canonicalFilePath();
}

bool FileAssociation::registerType(const FileType& type) const {
    const QString mime =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"%1\">\n"
                       "    <comment>%2</comment>\n"
                       "    <glob pattern=\"*.%3\"/>\n"
                       "  </mime-type>\n"
                       "</mime-info>\n")
            .arg(type.mimeType(), escapeXml(type.description), type.format);
    const QString desktop = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=%1\n"
                                           "Comment=%2\n"
                                           "Exec=\"%3\" %f\n"
                                           "Icon=%4\n"
                                           "MimeType=%5;\n"
                                           "Terminal=false\n"
                                           "NoDisplay=true\n")
                                .arg(type.className, type.description, program_, icon_, type.mimeType());
    if (!writeText(mimeFile(type), mime) || !writeText(desktopFile(type), desktop))
        return false;
    // Each tool runs only if it is found on PATH, and its result does not affect the return value.
    runIfInstalled(QStringLiteral("update-mime-database"), {dataHome_ + QStringLiteral("mime")});
    runIfInstalled(QStringLiteral("update-desktop-database"), {dataHome_ + QStringLiteral("applications")});
    return true;
}

bool FileAssociation::ensureProjectFiles() const {
    const FileType& type = associatedFileTypes().first();
    // The files are written only when the registration check fails.
    return isRegistered(type) || registerType(type);
}

} // namespace quarno
