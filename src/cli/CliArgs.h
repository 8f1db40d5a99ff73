#pragma once

// The argument checks several commands share, with their messages and exit codes kept in one place.

#include <QString>
#include <QStringList>

namespace quarno::cli {

// "-o OUT FILE..." in any order: the output and every other argument. False when either is missing.
bool outputAndFiles(const QStringList& args, QString& output, QStringList& files);

// True, after "quarno-cli: PATH: the file exists; choose another name", when `path` exists:
// commands that make a file never write over one.
bool refuseExisting(const QString& path);

// True, after "quarno-cli: no such file: PATH", when `path` is not a file.
bool refuseMissing(const QString& path);

} // namespace quarno::cli
