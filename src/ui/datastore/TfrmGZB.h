#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPoint>
#include <optional>

class QLabel;
class QToolButton;
class QTreeWidget;

namespace quarno::ui {

// The list picker: a window without border showing one column of names; a double-click (or
// Enter) on a row picks its number, the close button cancels. Its title panel moves the window
// when dragged.
class TfrmGZB : public QDialog {
    Q_OBJECT
public:
    static inline const QString kDefaultCaption = QStringLiteral("请选择工作表(双击进行选择)....");

    explicit TfrmGZB(QWidget* parent = nullptr);

    // The rows (XH, MC) in the order given; the row whose XH is `current` starts current, the
    // first row when none is.
    void setEntries(const QList<QPair<int, QString>>& entries, int current = 0);
    void setCaption(const QString& caption);
    // XH of the current row; nothing on an empty list.
    std::optional<int> currentXH() const;

    // Shows the picker modally: XH of the row picked, nothing on Cancel.
    static std::optional<int> pick(QWidget* parent, const QList<QPair<int, QString>>& entries,
                                   const QString& caption = {}, int current = 0);

    QLabel* lbTitle;
    QToolButton* btClose;
    QTreeWidget* dgGZB;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pickCurrent();
    QPoint dragOffset_;
    bool dragging_ = false;
};

} // namespace quarno::ui
