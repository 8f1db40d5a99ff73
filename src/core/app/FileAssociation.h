#pragma once

#include <QList>
#include <QString>

namespace quarno {

// The association of a file type with the program, served by the desktop's
// own means: a shared-mime-info type and a .desktop entry in the user's data
// folder ($XDG_DATA_HOME, ~/.local/share by default).
struct FileType {
    QString format;      // the extension without dot, "gdxm"
    QString description; // "恒屿广电项目文件"
    QString className;   // "Quarno KX4417 File"

    QString mimeType() const;
    QString desktopFileName() const;
    QString mimeFileName() const;
};

// The file types the association dialog offers; the project file is the first.
const QList<FileType>& associatedFileTypes();

class FileAssociation {
public:
    // `dataHome` empty: the user's data folder.
    FileAssociation(const QString& program, const QString& icon, const QString& dataHome = QString());

    QString dataHome() const { return dataHome_; }
    QString desktopFile(const FileType& type) const;
    QString mimeFile(const FileType& type) const;

    // Registered: the entry exists, its icon file exists and it runs this
    // program.
    bool isRegistered(const FileType& type) const;
    // Writes both entries and asks the desktop to refresh its caches (when
    // its tools are installed). Returns whether the entries were written.
    bool registerType(const FileType& type) const;
    // Creation of the main window: registers the project file type when it
    // is missing or points at another program.
    bool ensureProjectFiles() const;

private:
    QString program_;
    QString icon_;
    QString dataHome_;
};

} // namespace quarno
