#pragma once
// The window "Convert QBD" (frmMain): the source, its identified version, the
// destination and a message area, and the three commands Open, Convert and
// Close. It holds the state of the work at hand and renders what the
// identification and the conversion driver report.
//
// After a run that wrote its document, the message area offers what the run
// changed: a "What changed…" button in its bottom right corner, which opens
// the dialog of that name, a tooltip that counts the changes, and a context
// menu with the same entry (right click on the message area; Shift+F10 or the
// menu key anywhere in the window). Opening a file or starting another run
// withdraws the offer. After a failed run, a "Details…" button in its bottom
// right corner (and the same entry in the menu) says the cause again and what
// to do; opening a file or starting another run withdraws it too. The
// message area then shows the failure text and, after a blank line, its cause.
//
// A legacy layout just opened is checked off the window's thread, as a run
// would load it; when a run would fail, a paragraph after the identification
// text says what and where, once the check has ended.
//
// The window keeps the design's size, but for a text that the message area
// cannot hold at the font at hand (a face with taller or wider letters than
// the design's): the area then grows with its text, and the window with it,
// as far as the screen holds it.
//
// Several layouts chosen in the open dialog or dropped on the window, a
// dropped folder, or a folder chosen with "Convert a folder…", open the window
// "Convert layouts" instead.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/picture_list.hpp"
#include "conversion/presentation.hpp"
#include "ui/dialogs.hpp"
#include "ui/resources.hpp"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QShortcut;
class QToolButton;

namespace qbd::ui {

class ConvertLayoutsWindow;
class MessageArea;
class OpenCheck;
struct ReviewedRun;

// Every control carries its design name as objectName ("OpenButtonQBD",
// "QBDVersion", "MessageText", ...). A QDialog for its keyboard manners: Enter
// presses the focused button or else the default one, Esc closes.
class MainWindow final : public QDialog, public Presentation {
  Q_OBJECT

 public:
  MainWindow(Dialogs& dialogs, PictureList& pictures, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The open action for a file named outside the open dialog (on the command
  // line or dropped on the window), as if it had been chosen there. A name
  // that is no file is said in the message area, and nothing else changes.
  void OpenFile(const QString& path);

 public slots:
  void OpenQBD_Click();
  void OpenButtonQBD_Click();
  void ConvertButton_Click();
  void CloseButton_Click();
  // Opens the dialog "What changed" of the last run, when it offers one.
  void WhatChanged_Click();
  // Says why the last run failed and what to do, when it failed.
  void Details_Click();
  // Asks for a folder and opens "Convert layouts" with its layouts.
  void OpenFolder_Click();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class RunGuard;
  class CursorPause;
  class Reviewer;

  void CreateControls();
  void Form_Load();
  // Opens the window "Convert layouts" for several files or a folder.
  void OpenLayouts(const QStringList& paths);
  // Steps 3 to 5 of the open action, for a file chosen one way or another.
  void Identify(const ChosenFile& chosen);
  // Shows what the check of the layout just opened found: the status text
  // of the identification and, after a blank line, what will fail.
  void ShowChecked(const std::vector<LayoutProblem>& problems);
  // Offers the review of the last run in the message area, or withdraws the
  // offer when `run` is empty.
  void OfferChanges(std::unique_ptr<ReviewedRun> run);
  // Offers "Details…" with `details`, or withdraws it when `details` is empty.
  void OfferDetails(const QString& details);
  // Whether the message area's menu has an entry.
  bool Offering() const;
  // Opens the message area's context menu, as the keyboard does.
  void OpenMessageMenu();
  // Shows `text` in the message area, and fits the area to it.
  void ShowText(const QString& text);
  // Makes the message area as tall as its text needs, never less than the
  // design, and the window taller by as much, as far as the screen holds it.
  void FitMessage();
  // The destination from the save dialog; choosing the source itself takes a
  // Yes to the question that names the loss, else the dialog is shown again.
  QString AskSaveDestination();

  // Presentation
  void SetBusy(bool busy) override;
  void SetConvertEnabled(bool enabled) override;
  void SetProgressVisible(bool visible) override;
  void SetProgress(int value) override;
  int Progress() const override;
  int ProgressMaximum() const override;
  void SetStatus(std::string_view text) override;
  std::string AskDestination() override;
  void ShowDestination(std::string_view path) override;
  void ShowMessage(std::string_view text, MessageIcon icon) override;

  Dialogs& dialogs_;
  PictureList& pictures_;  // the picture list of the ImgX control
  ConversionState state_;
  bool running_ = false;                  // a conversion run holds the window
  bool busy_ = false;                     // the busy pointer is set
  std::unique_ptr<Reviewer> reviewer_;    // the observer of every run
  std::unique_ptr<ReviewedRun> changes_;  // what the last run changed, while it is offered
  QString details_;                       // why the last run failed and what to do, while it is offered
  QString runMessage_;                    // the text of the last message box of the run at hand
  int messageExtra_ = 0;                  // pixels the message area has grown beyond its design
  std::vector<QPointer<ConvertLayoutsWindow>> layoutsWindows_;  // the "Convert layouts" opened from here
  OpenCheck* openCheck_ = nullptr;        // the pictures of the layout just opened, checked off this thread

  QPushButton* OpenButtonQBD = nullptr;
  QPushButton* ConvertButton = nullptr;
  QPushButton* CloseButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QGroupBox* Frame1 = nullptr;
  QLineEdit* QBDSource = nullptr;
  QToolButton* OpenQBD = nullptr;
  QComboBox* QBDVersion = nullptr;
  QLineEdit* QBDDestination = nullptr;
  MessageArea* MessageText = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QAction* WhatChanged = nullptr;  // the message area's "What changed…"
  QPushButton* WhatChangedButton = nullptr;  // the same, as a button in the message area
  QAction* Details = nullptr;              // the message area's "Details…"
  QPushButton* DetailsButton = nullptr;     // the same, as a button in the message area
  QShortcut* MessageMenuKey = nullptr;       // Shift+F10 anywhere, while something is offered
};

// The status texts of the open action.
inline constexpr const char* kStatusLoaded =
    "Open an QBD file by clicking the Open icon. All QBD files will be converted to the latest version of Quorbi. "
    "Pro and Plus versions of Quorbi use the same structure and will be 100% compatible.";
inline constexpr const char* kStatusAlreadyConverted =
    "Your QBD file is already converted to the latest version of Quorbi.";
inline constexpr const char* kStatusIdentified =
    "Quorbi Update Utility has been able to identify the version of the QBD file. You can now click on Convert to "
    "update the QBD file to the latest version.";
inline constexpr const char* kStatusNotIdentified =
    "Quorbi Update Utility was unable to identify the version of the QBD file. Please try again.";

// The question before a conversion replaces its own source: "Replace the 6.2
// layout staff.qbd with its 7.0 version? The 6.2 original cannot be recovered."
QString ReplaceSourceQuestion(int version, const QString& source);

// What the message area says of a file named on the command line or dropped
// that cannot be opened: "Cannot open /a/b.qbd: the file does not exist.",
// the path in the system's form.
QString CannotOpenText(const QString& path);

}  // namespace qbd::ui
