#pragma once

#include "Database.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quarno {
class UserPrompt;
}

namespace quarno::ui {

// "替换定额": a searchable list of the linked quota library from which the current Table 3A item
// takes its replacement, by name and letter-code words or by number.
class TfrmTHDE : public QDialog {
    Q_OBJECT
public:
    static inline const QString kNumberHint = QStringLiteral("输入编号");
    static inline const QString kWordHint = QStringLiteral("输入名称或字母关键字");

    struct Choice {
        qint64 id = 0; // deB.ID: two items may share a number
        QString bh;
    };

    // `db` is the project connection with the library linked.
    TfrmTHDE(Database& db, UserPrompt& prompt, QWidget* parent = nullptr);

    // Lists the library, both boxes showing their hints, and starts on the item numbered
    // `startNumber` (exactly; the first row otherwise).
    void setup(const QString& startNumber);

    // The button of either box, or Enter in either box.
    void search();
    // 查找子目 cleared and the whole library listed.
    void showAll();

    std::optional<Choice> currentChoice() const;
    std::optional<Choice> chosen() const { return chosen_; }

    // Shows the dialog modally: the item chosen, nothing on Cancel.
    static std::optional<Choice> choose(QWidget* parent, Database& db, UserPrompt& prompt,
                                        const QString& startNumber);

    void done(int result) override;

    QLineEdit* beTXBH;
    QPushButton* btTXBH;
    QLineEdit* beTXXM;
    QPushButton* btTXXM;
    QTreeWidget* qrTHDE;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showItems(const QueryResult& rows);
    bool goToNumber(const QString& bh);
    void listDoubleClicked();

    Database& db_;
    UserPrompt& prompt_;
    std::vector<Choice> shown_;
    std::optional<Choice> chosen_;
};

} // namespace quarno::ui
