#pragma once

#include <QVariant>
#include <functional>

class QAbstractItemView;

namespace quarno::ui {

// Re-reads the rows behind a grid or tree grid and puts the grid back where
// it was: the first row whose key column holds `keyValue` becomes current,
// and the vertical scroll position is restored (plus `extraLines` when the
// grid was scrolled at all, so that a row inserted above keeps its place on
// screen). `requery` reloads the model.
void RefGridAndQuery(QAbstractItemView* view, int keyColumn, int extraLines, const QVariant& keyValue,
                     const std::function<void()>& requery);

} // namespace quarno::ui
