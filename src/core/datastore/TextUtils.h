#pragma once

// Small text services shared by the pages and reports: capital-money words, first-letter
// pinyin codes, the classification of professional categories and two string helpers.

#include <QString>
#include <QStringList>

namespace quarno {

// The amount in capital-money words, e.g. "1234.56" → "壹仟贰佰叁拾肆元伍角陆分整", "0" → "元整".
// The amount is rounded to two decimals first. A negative amount gets the prefix "负"; a text
// that is not a number counts as 0. Amounts of 10^16 or more cannot be written with the units
// and give an empty text.
QString ToBigRMB(const QString& amount);

// First-letter code for searching by Latin letters: ASCII characters stay as they are, each
// Chinese character of the first level of GB2312 gives its lower-case initial, every other
// character a blank. "调查表" → "dcb".
QString GetHzPy(const QString& text);

// 0 for equipment work ("设备"), 1 for line work ("线路", "布线", and the default), 2 for pipe
// work ("管道").
int GetSB_XL_GD(const QString& category);

// The professional categories; the first is the default of a new single work.
QStringList SetZYLB();

// `text` with every occurrence of `oldPart` replaced by `newPart`, ignoring letter case.
QString Strt(const QString& text, const QString& oldPart, const QString& newPart);

// 1-based position of the last occurrence of `part` in `text`, or 0 (also for an empty part).
// Positions count characters (UTF-16 code units), as QString::mid expects them.
int GetLastStr(const QString& text, const QString& part);

} // namespace quarno
