#pragma once

#include <QString>

class QLineEdit;

namespace quarno::ui {

// The grey hint of search boxes. A box showing its hint carries the tag 9
// (dynamic property "tag") and reads as empty to its owner.
constexpr int kHintTag = 9;

// Clears a box that shows its hint and gives it the normal text colour.
void EnterEditText(QLineEdit* edit);
// Puts the hint into a box whose trimmed text is empty and greys it.
void ExitEditText(QLineEdit* edit, const QString& hint);
// Whether the box shows its hint.
bool showsHint(const QLineEdit* edit);
// The text the user typed: empty while the hint shows.
QString editText(const QLineEdit* edit);

} // namespace quarno::ui
