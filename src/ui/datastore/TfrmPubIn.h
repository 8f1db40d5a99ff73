#pragma once

#include <QDialog>
#include <QStringList>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarno {
class UserPrompt;
}

namespace quarno::ui {

// "公共输入窗体": one line of text whose check the caller chooses by a tag.
//   tag 1  a whole number (a rack count): digits only, at most three;
//   tag 33 a new equipment and material library name: not empty, not a name of the list, and
//          usable as a file name;
//   any other tag accepts the text.
class TfrmPubIn : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTagNumber = 1;
    static constexpr int kTagLibraryName = 33;

    TfrmPubIn(UserPrompt& prompt, QWidget* parent = nullptr);

    // Sets the caption, the prompt, the initial text, the check and the library names tag 33
    // compares with.
    void setup(const QString& caption, const QString& label, const QString& initial, int tag,
               const QStringList& existingNames = {});

    // The trimmed text after OK.
    QString value() const { return result_; }

    // "确 定" and Enter in the box: checks the text; closes with OK when it passes, otherwise
    // tells why and puts the focus back into the box.
    void btOKClick();

    // The message that refuses `text` under `tag`, or an empty text when it passes.
    static QString refusal(const QString& text, int tag, const QStringList& existingNames);

    // Shows the box modally; the trimmed text on OK, nothing on Cancel.
    static std::optional<QString> ask(QWidget* parent, UserPrompt& prompt, const QString& caption,
                                      const QString& label, const QString& initial, int tag,
                                      const QStringList& existingNames = {});

    QLabel* lbInfo;
    QLineEdit* edIn;
    QPushButton* btOK;
    QPushButton* btCancel;

private:
    UserPrompt& prompt_;
    int tag_ = 0;
    QStringList names_;
    QString result_;
};

} // namespace quarno::ui
