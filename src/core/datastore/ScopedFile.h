#pragma once

#include <QFile>
#include <QString>

namespace quarno {

// Deletes a temporary file (a working copy made for one operation) when the
// scope ends, on every path out. An empty name deletes nothing. The file's
// "-journal", if any, is left alone: it is rollback data.
class ScopedFile {
public:
    ScopedFile() = default;
    explicit ScopedFile(QString path) : path_(std::move(path)) {}
    ~ScopedFile() { remove(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    const QString& path() const { return path_; }
    bool isEmpty() const { return path_.isEmpty(); }
    // Stops looking after the file (it was moved or handed on).
    void release() { path_.clear(); }
    void remove() {
        if (!path_.isEmpty())
            QFile::remove(path_);
        path_.clear();
    }

private:
    QString path_;
};

} // namespace quarno
