#pragma once

#include <QByteArray>
#include <QString>

namespace quarno {

// Text files the program reads (config.ini, import schemes, CSV, old lists)
// may come as UTF-8 or, from older installations, as GBK. Valid UTF-8 wins;
// anything else is read as GBK.
QString decodeLocalText(const QByteArray& bytes);

// The GBK bytes of a text (characters GBK lacks become "?").
QByteArray toGbk(const QString& text);
QString fromGbk(const QByteArray& bytes);

// Whether the bytes are valid UTF-8 (a leading byte-order mark allowed).
bool isValidUtf8(const QByteArray& bytes);

} // namespace quarno
