/*
 * Switches a search box between its grey hint and the user's input using the dynamic property
 * "tag". ExitEditText writes the hint and sets the tag, and EnterEditText clears both. showsHint
 * and editText read the tag, so the hint never counts as typed text.
 */
#include "EditHint.h"

#include <QLineEdit>
#include <QPalette>

namespace quarno::ui {

namespace {
const char* const kTagProperty = "tag";
const QColor kHintColour(0x99, 0x99, 0x99); // 10066329
} // namespace

void EnterEditText(QLineEdit* edit) {
    // Only a box carrying the hint tag is cleared, so text the user typed survives every focus
    // change.
    if (!edit || edit->property(kTagProperty).toInt() != kHintTag)
        return;
    edit->clear();
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, edit->style() ? QPalette().color(QPalette::Text) : Qt::black);
    edit->setPalette(p);
    edit->setProperty(kTagProperty, 0);
}

void ExitEditText(QLineEdit* edit, const QString& hint) {
    if (!edit || !edit->text().trimmed().isEmpty())
        return;
    edit->setText(hint);
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, kHintColour);
    edit->setPalette(p);
    edit->setProperty(kTagProperty, kHintTag);
}

bool showsHint(const QLineEdit* edit) {
    return edit && edit->property(kTagProperty).toInt() == kHintTag;
}

QString editText(const QLineEdit* edit) {
    if (!edit || showsHint(edit))
        return QString();
    return edit->text();
}

} // namespace quarno::ui
