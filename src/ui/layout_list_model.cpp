/*
 * Serves layout records to a table view cell by cell and narrows them through a filter on top. The
 * view asks data() for a role and a column, and the text, colour or icon is picked from the record
 * at that moment, so a record edited through Row() needs RowsChanged() afterwards to make the view
 * ask again. Filter and sorting work from two roles of the model's own, the mark and a sort value,
 * except that interrupted rows are found through the record itself.
 */
#include "ui/layout_list_model.hpp"

#include <QColor>
#include <utility>

#include "formats/utf8.hpp"

namespace qbd::ui {

namespace {

// Names that are no UTF-8 (made on a Latin-1 system) show as the command
// line shows them: `caf\xE9 Kellner.qbd`.
QString ToQString(const std::string& text) {
  const std::string shown = EscapeInvalidUtf8(text);
  return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

// The notes of a row on one line of its cell; the tooltip has them a line each.
QString NotesLine(const std::vector<std::string>& notes) {
  QStringList lines;
  // simplified() turns line breaks and runs of spaces into single spaces, which keeps a note of
  // several lines on the one line.
  for (const auto& note : notes) lines << ToQString(note).simplified();
  return lines.join(QStringLiteral(" \u2022 "));
}

QString NotesText(const std::vector<std::string>& notes) {
  QStringList lines;
  for (const auto& note : notes) lines << ToQString(note);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

LayoutListModel::LayoutListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LayoutListModel::SetMarkIcons(QIcon failed, QIcon problem) {
  failedIcon_ = std::move(failed);
  problemIcon_ = std::move(problem);
}

void LayoutListModel::SetRows(std::vector<LayoutRow> rows) {
  // The rows have to be replaced between the two reset calls: on them, views and the filter model
  // drop their indexes and row mapping, which would otherwise still describe the old rows.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void LayoutListModel::RowsChanged(std::size_t first, std::size_t last) {
  // The check for no rows comes first because size() - 1 would wrap round to a huge number. A
  // `last` past the end is cut: with 10 rows, 5 to 99 is announced as 5 to 9.
  if (rows_.empty() || first > last) return;
  last = std::min(last, rows_.size() - 1);
  emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(last), kColumnCount - 1));
}

int LayoutListModel::rowCount(const QModelIndex& parent) const {
  // The cells of a table have no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LayoutListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant LayoutListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const LayoutRow& row = rows_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      switch (column) {
        case kLayoutColumn: return ToQString(row.output);
        case kVersionColumn: return ToQString(row.version);
        case kStateColumn: return ToQString(row.state);
        case kNotesColumn: return NotesLine(row.notes);
        case kChangesColumn: return row.changesTip.empty() ? QString() : QStringLiteral("What changed\u2026");
        default: return {};
      }
    case Qt::ToolTipRole:
      switch (column) {
        // The cell shows the place below the destination folder, the tooltip the full path of the
        // source.
        case kLayoutColumn: return ToQString(row.source);
        case kStateColumn:
        case kNotesColumn: return NotesText(row.notes);
        case kChangesColumn: return ToQString(row.changesTip);
        default: return {};
      }
    case Qt::AccessibleTextRole:
      // The buttons all carry the same text, so a screen reader is given the layout's name with
      // it.
      if (column == kChangesColumn && !row.changesTip.empty()) {
        return QStringLiteral("What changed in %1").arg(ToQString(row.output));
      }
      return {};
    // A failed row, or one that needs a look, is marked by its icon as well
    // as its colour.
    case Qt::DecorationRole:
      if (column != kStateColumn) return {};
      if (row.mark == RowMark::kFailed) return failedIcon_;
      if (row.mark == RowMark::kProblem) return problemIcon_;
      return {};
    // A row that needs a look is marked by its icon as well: amber.
    case Qt::BackgroundRole:
      if (row.mark == RowMark::kFailed) return QColor(0xFB, 0xE3, 0xE3);
      if (row.mark == RowMark::kProblem) return QColor(0xFC, 0xF1, 0xD4);
      return {};
    case Qt::ForegroundRole:
      if (row.mark == RowMark::kFailed) return QColor(0x8A, 0x14, 0x14);
      if (row.mark == RowMark::kProblem) return QColor(0x5C, 0x40, 0x00);
      return {};
    case kSortRole:
      switch (column) {
        // The list comes in natural order (d2 before d10): its rows' order
        // is the one to sort names by.
        case kLayoutColumn: return index.row();
        case kVersionColumn: return ToQString(row.version);
        case kStateColumn: return ToQString(row.state);
        case kNotesColumn: return NotesLine(row.notes);
        // Ascending order puts the rows without a button first, false coming before true.
        case kChangesColumn: return !row.changesTip.empty();
        default: return {};
      }
    case kMarkRole: return static_cast<int>(row.mark);
    default: return {};
  }
}

QVariant LayoutListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case kLayoutColumn: return QStringLiteral("Layout");
    case kVersionColumn: return QStringLiteral("Version");
    case kStateColumn: return QStringLiteral("State");
    case kNotesColumn: return QStringLiteral("Notes");
    // The column of buttons ends up here and has an empty header.
    default: return QString();
  }
}

LayoutFilterModel::LayoutFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setSortRole(LayoutListModel::kSortRole);
  setSortCaseSensitivity(Qt::CaseInsensitive);
}

void LayoutFilterModel::SetFilter(RowFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  invalidateFilter();
}

bool LayoutFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (filter_ == RowFilter::kAll) return true;
  // Interruption is a flag of its own, not a mark, so the record is read directly. Over another
  // kind of source model no row passes.
  if (filter_ == RowFilter::kInterrupted) {
    const auto* model = qobject_cast<const LayoutListModel*>(sourceModel());
    return model != nullptr && model->Rows()[static_cast<std::size_t>(sourceRow)].interrupted;
  }
  const auto mark = static_cast<RowMark>(
      sourceModel()->index(sourceRow, 0, sourceParent).data(LayoutListModel::kMarkRole).toInt());
  switch (filter_) {
    // A failed row counts as a problem too, so this filter also shows what kFailed shows.
    case RowFilter::kProblems: return mark == RowMark::kProblem || mark == RowMark::kFailed;
    case RowFilter::kConverted: return mark == RowMark::kConverted;
    case RowFilter::kFailed: return mark == RowMark::kFailed;
    default: return true;
  }
}

}  // namespace qbd::ui
