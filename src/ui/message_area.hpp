#pragma once
// The message area of "Convert QBD": a label that shows the status text and,
// once a run has something to show, offers it in a context menu: its actions
// that are enabled, by a right click, or from the keyboard through the window
// (the menu key or Shift+F10 anywhere). The menu pops up without a nested
// event loop. With no such action the label behaves as any plain label, and
// the event goes on to the window.
//
// For assistive technology the message is the area's name and its text; the
// caption "Message:" labels it as its buddy.

#include <QLabel>
#include <QPoint>
#include <QString>

class QContextMenuEvent;

namespace qbd::ui {

class MessageArea final : public QLabel {
 public:
  using QLabel::QLabel;

  // Shows `message` and announces the change: QLabel::setText() sends
  // NameChanged itself, as the area has no accessible name of its own (one
  // would hide the message), and the text interface is told what text
  // replaced what.
  void SetMessage(const QString& message);

  // Pops up the menu at `globalAt`, or below the first line of the text when
  // it is opened from the keyboard; false when nothing is offered.
  bool PopUpMenu(QPoint globalAt, bool fromKeyboard);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// Gives every MessageArea the interface that reads its message to a screen
// reader; once per program, before the first area is shown.
void InstallMessageAccessibility();

}  // namespace qbd::ui
