#pragma once

#include <QDialog>

class QTextBrowser;
class QTreeWidget;

namespace quarno {
class TDM;
}

namespace quarno::ui {

// The help viewer: the contents of the help folder on the left, the page of
// the chosen topic on the right.
class TfrmHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelp(TDM& dm, QWidget* parent = nullptr);

    void showTopic(const QString& topic);
    QTextBrowser* browser() const { return browser_; }
    // The file shown.
    QString currentFile() const;

private:
    void fillContents();
    TDM& dm_;
    QTreeWidget* contents_;
    QTextBrowser* browser_;
};

} // namespace quarno::ui
