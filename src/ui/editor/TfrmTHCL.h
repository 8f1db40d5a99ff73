#pragma once

#include "MaterialLibrary.h"

#include <QDialog>
#include <QStringList>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace quarno {
class TDM;
class UserPrompt;
} // namespace quarno

namespace quarno::ui {

// "替换材料": a searchable list of one equipment and material library, from which a resource
// line, a machine, an instrument or a Table 4 line takes its replacement. The dialog owns one
// working copy of the library at a time; the caller gets the chosen row's values.
class TfrmTHCL : public QDialog {
    Q_OBJECT
public:
    static inline const QString kSearchHint = QStringLiteral("输入名称或字母关键字");

    // `kindWord`: "材料", "机械", "仪表" or the caller's own word; the caption is "替换" + it.
    TfrmTHCL(TDM& dm, UserPrompt& prompt, const QString& kindWord, QWidget* parent = nullptr);

    // The libraries of the box 材料库 with the one to load (the first when it is not listed),
    // and the row to start on: MC and GG equal to the given ones, or with an empty `gg` the
    // first row of that MC.
    void setup(const QStringList& libraries, const QString& selectedLibrary, const QString& mc,
               const QString& gg);

    // Loads the library chosen in 材料库 (on every change of the box).
    void loadLibrary();
    // The button of the search box, or Enter in it.
    void search();
    // Every row of the library; the search box cleared, the list focused.
    void showAll();

    // The current row's values; nothing on an empty list.
    std::optional<LibraryItem> currentItem() const;
    // The row taken on OK.
    std::optional<LibraryItem> chosen() const { return chosen_; }
    const MaterialLibraryCopy& library() const { return copy_; }
    QList<LibraryItem> shownItems() const { return shown_; }

    // The text of a price in the library's format: WS decimals (at least one), empty for 0.
    static QString priceText(double price, int digits);

    // Shows the dialog modally: the row chosen, nothing on Cancel. The working copy is gone when
    // it returns.
    static std::optional<LibraryItem> choose(QWidget* parent, TDM& dm, UserPrompt& prompt,
                                             const QString& kindWord, const QStringList& libraries,
                                             const QString& selectedLibrary, const QString& mc,
                                             const QString& gg);

    void done(int result) override;

    QComboBox* cbCLK;
    QLineEdit* beSXCL;
    QPushButton* btSXCL;
    QTreeWidget* dgTHCL;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showItems(const QList<LibraryItem>& items);
    void goTo(const QString& mc, const QString& gg);
    void listDoubleClicked();

    TDM& dm_;
    UserPrompt& prompt_;
    QString kindWord_;
    MaterialLibraryCopy copy_;
    QList<LibraryItem> shown_;
    std::optional<LibraryItem> chosen_;
};

} // namespace quarno::ui
