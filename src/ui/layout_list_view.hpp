#pragma once
// The list of "Convert layouts" as a table view: sorted by any column, one
// line per row whatever the number of rows, the layout's place taking the
// free width, and "What changed…" drawn as a button in its cell.

class QAbstractItemModel;
class QTableView;
class QWidget;

namespace qbd::ui {

// A view of `model` (a LayoutFilterModel over a LayoutListModel), named
// "Layouts".
QTableView* MakeLayoutListView(QAbstractItemModel* model, QWidget* parent);

}  // namespace qbd::ui
