#include "ui/layout_list_view.hpp"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "ui/layout_list_model.hpp"

namespace qbd::ui {
namespace {

// The "What changed…" column: a button drawn in the cell of each converted
// layout (a widget per row would cost what the rows cost). A click on it, or
// Enter or a double click on the row, opens the dialog.
class ChangesButtonDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(2, 1, -2, -1);
    button.text = text;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (option.state & QStyle::State_MouseOver) button.state |= QStyle::State_MouseOver;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }
};

// The Layout column: a long place below the folder keeps its start and its
// file name, and loses the middle; the tooltip has the whole path.
class MiddleElidedDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

QTableView* MakeLayoutListView(QAbstractItemModel* model, QWidget* parent) {
  auto* view = new QTableView(parent);
  view->setObjectName(QStringLiteral("Layouts"));
  view->setAccessibleName(QStringLiteral("Layouts"));
  view->setModel(model);
  // Sorted by any column: a click on its header; by name at first, in the
  // natural order the layouts were found in.
  view->setSortingEnabled(true);
  view->sortByColumn(kLayoutColumn, Qt::AscendingOrder);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setItemDelegateForColumn(kChangesColumn, new ChangesButtonDelegate(view));
  view->setItemDelegateForColumn(kLayoutColumn, new MiddleElidedDelegate(view));
  view->setMouseTracking(true);  // the button under the pointer is drawn as such
  // Every row one line high, the height of a button: nothing measures the
  // rows, whatever their number. A note longer than its cell is elided; its
  // tooltip has it whole.
  const QSize buttonSize = QPushButton(QStringLiteral("What changed\u2026")).sizeHint();
  view->setWordWrap(false);
  view->setTextElideMode(Qt::ElideRight);
  view->verticalHeader()->hide();
  view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view->verticalHeader()->setDefaultSectionSize(std::max(buttonSize.height(), view->fontMetrics().height() + 8));
  // The layout's place takes the free width; the other columns are as wide
  // as their usual texts, set once, and the user may widen them.
  QHeaderView* header = view->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(kLayoutColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(kChangesColumn, QHeaderView::Fixed);
  const auto width = [view](const char* text) { return view->fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 24; };
  view->setColumnWidth(kNotesColumn, width("exists in the destination; tick"));
  view->setColumnWidth(kVersionColumn, width("Quorbi Plus 2002"));
  view->setColumnWidth(kStateColumn, width("not converted (interrupted)") + 16);
  view->setColumnWidth(kChangesColumn, buttonSize.width() + 8);
  return view;
}

}  // namespace qbd::ui
