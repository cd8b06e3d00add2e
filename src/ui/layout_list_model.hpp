#pragma once
// The list of "Convert layouts" as a table model: one plain record per
// layout, each cell formatted when the view asks for it, and changes told to
// the view as one range of rows. Ten thousand layouts cost what the visible
// rows cost: nothing here measures a row.
//
// A filter model over it shows every row, the problems, the converted, the
// failed or the interrupted ones, and sorts by any column.

#include <QAbstractTableModel>
#include <QIcon>
#include <QSortFilterProxyModel>
#include <cstddef>
#include <string>
#include <vector>

namespace qbd::ui {

// The columns of the list of layouts.
enum LayoutColumn { kLayoutColumn, kVersionColumn, kStateColumn, kNotesColumn, kChangesColumn, kColumnCount };

// How a row is marked, by colour and icon, and which filters show it.
enum class RowMark {
  kNone,       // ready, waiting, already 7.0
  kConverted,  // converted
  kProblem,    // not converted for a reason that needs a look: not a layout, exists in the destination, interrupted
  kFailed,     // failed, or will fail
};

// One layout of the list.
struct LayoutRow {
  std::string source;   // full path
  std::string output;   // its place below the destination folder
  std::string version;  // the version list's entry, or "not identified"
  std::string state;    // "ready", "converted", "failed", ...
  std::vector<std::string> notes;  // warnings, the cause of a failure or the reason for a skip
  RowMark mark = RowMark::kNone;
  bool converted = false;   // converted by a run into `convertedInto`
  bool interrupted = false;  // its run stopped before it was converted
  std::string convertedInto;
  std::string changesTip;   // the counts of "What changed…"; empty when it is not offered
};

class LayoutListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The value that the filter model sorts a column by.
  static constexpr int kSortRole = Qt::UserRole;
  // The row's RowMark, as an int.
  static constexpr int kMarkRole = Qt::UserRole + 1;

  explicit LayoutListModel(QObject* parent = nullptr);

  // The icons that mark a failed row and one that needs a look; none until
  // set (the window sets its style's).
  void SetMarkIcons(QIcon failed, QIcon problem);

  // Replaces every row.
  void SetRows(std::vector<LayoutRow> rows);
  const std::vector<LayoutRow>& Rows() const { return rows_; }
  // A row to change in place; RowsChanged tells the view afterwards.
  LayoutRow& Row(std::size_t row) { return rows_[row]; }
  // Rows `first` to `last` (both included) have changed: one signal for all.
  void RowsChanged(std::size_t first, std::size_t last);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<LayoutRow> rows_;
  QIcon failedIcon_;
  QIcon problemIcon_;
};

// Which rows the list shows.
enum class RowFilter { kAll, kProblems, kConverted, kFailed, kInterrupted };

class LayoutFilterModel final : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit LayoutFilterModel(QObject* parent = nullptr);
  void SetFilter(RowFilter filter);
  RowFilter Filter() const { return filter_; }

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  RowFilter filter_ = RowFilter::kAll;
};

}  // namespace qbd::ui
