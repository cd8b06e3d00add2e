#include "ui/message_area.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QContextMenuEvent>
#include <QList>
#include <QMenu>

namespace qbd::ui {

void MessageArea::SetMessage(const QString& message) {
  const QString before = text();
  if (message == before) return;
  setText(message);
  QAccessibleTextUpdateEvent event(this, 0, before, message);
  QAccessible::updateAccessibility(&event);
}

bool MessageArea::PopUpMenu(QPoint globalAt, bool fromKeyboard) {
  QList<QAction*> offered;
  for (QAction* action : actions()) {
    if (action->isVisible() && action->isEnabled()) offered << action;
  }
  if (offered.isEmpty()) return false;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(offered);
  if (fromKeyboard) globalAt = mapToGlobal(QPoint(fontMetrics().averageCharWidth(), fontMetrics().height()));
  menu->popup(globalAt);
  // Enter then takes the first entry, as in any menu opened by a key.
  if (fromKeyboard) menu->setActiveAction(offered.first());
  return true;
}

void MessageArea::contextMenuEvent(QContextMenuEvent* event) {
  if (PopUpMenu(event->globalPos(), event->reason() != QContextMenuEvent::Mouse)) {
    event->accept();
  } else {
    QLabel::contextMenuEvent(event);
  }
}

namespace {

// What a screen reader reads of the message area: the message, as the name
// of a static text and as its text, read only, with no caret and no
// selection. QLabel's own interface has no text interface, and a fixed name
// would hide the message. Labelled by the caption whose buddy it is, as any
// widget.
class MessageAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit MessageAccessible(MessageArea* area) : QAccessibleWidget(area, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Message() : QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(int startOffset, int endOffset) const override {
    return Message().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Message().size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // Where each character is drawn is the label's own business; none is told.
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  QString Message() const { return static_cast<const QLabel*>(widget())->text(); }
};

// Gives the message area its interface. MessageArea has no meta-object of its
// own, so Qt asks under "QLabel", the first class name it finds.
QAccessibleInterface* MessageAccessibleFactory(const QString&, QObject* object) {
  auto* area = dynamic_cast<MessageArea*>(object);
  return area != nullptr ? new MessageAccessible(area) : nullptr;
}

}  // namespace

void InstallMessageAccessibility() {
  [[maybe_unused]] static const bool installed = (QAccessible::installFactory(&MessageAccessibleFactory), true);
}

}  // namespace qbd::ui
