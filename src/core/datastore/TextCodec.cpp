/*
 * Converts text with Qt's codecs: bytes that are valid UTF-8 are decoded as UTF-8 with any leading
 * byte-order mark dropped, and anything else is read as GBK, or as GB18030 where this Qt build has
 * no GBK codec.
 */
#include "TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace quarno {

bool isValidUtf8(const QByteArray& bytes) {
    // Decoding the whole array statelessly makes a multibyte sequence cut off at the end count as
    // an error.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

QString fromGbk(const QByteArray& bytes) {
    QStringDecoder dec("GBK");
    if (!dec.isValid())
        dec = QStringDecoder("GB18030");
    return dec.decode(bytes);
}

QByteArray toGbk(const QString& text) {
    QStringEncoder enc("GBK");
    if (!enc.isValid())
        enc = QStringEncoder("GB18030");
    return enc.encode(text);
}

QString decodeLocalText(const QByteArray& bytes) {
    if (isValidUtf8(bytes)) {
        QString s = QString::fromUtf8(bytes);
        if (s.startsWith(QChar(0xFEFF)))
            s.remove(0, 1);
        return s;
    }
    return fromGbk(bytes);
}

} // namespace quarno
