#pragma once
// The dialogs of the window behind one small interface, so that the window's
// tests can answer them: the open and the save file dialog, the folder and
// report questions of "Convert layouts", the message box that every failure
// report goes through, and the dialog "What changed".

#include <QString>
#include <QStringList>

#include "conversion/presentation.hpp"

class QWidget;

namespace qbd::ui {

struct ReviewedRun;

// The one file type both file dialogs offer.
inline constexpr const char* kFileFilter = "Quorbi Badge (*.qbd)";

// What the open dialog yields; both texts are empty when the user cancelled.
struct ChosenFile {
  QString path;    // full path of the file
  QString folder;  // its folder, ending with "/"
};

// The full path of `path` (made absolute) and its folder.
ChosenFile ChosenFileFor(const QString& path);

// The name the save dialog proposes for the 7.0 version of `source`: beside
// it, never its own name ("staff-7.0.qbd" for "staff.qbd").
QString ProposedDestination(const QString& source);

// Whether `a` and `b` name the same file (the same device and inode), however
// they reach it: the same path, `..`, a symbolic or a hard link. False when
// either does not exist.
bool SameFile(const QString& a, const QString& b);

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Each dialog is modal and owned by `owner`, the window.
  virtual ChosenFile AskOpenPath(QWidget* owner) = 0;
  // The open dialog that lets the user choose several layouts at once: their
  // full paths, none when the user cancelled. Unless overridden it is the
  // dialog for one file.
  virtual QStringList AskOpenPaths(QWidget* owner);
  // The destination folder of "Convert layouts", opening at `proposed`; an
  // empty text when the user cancelled (the default answer).
  virtual QString AskFolder(QWidget* owner, const QString& proposed);
  // The folder whose layouts "Convert a folder…" hands to "Convert layouts"; an
  // empty text when the user cancelled (the default answer).
  virtual QString AskLayoutsFolder(QWidget* owner);
  // Where "Save report…" writes the HTML report, proposing `proposed`; an
  // empty text when the user cancelled (the default answer). Asks before it
  // replaces an existing file.
  virtual QString AskReportPath(QWidget* owner, const QString& proposed);
  // The destination's full path, or an empty text when the user cancelled.
  // The dialog opens in the folder of `proposed` with its name filled in. It
  // asks before it replaces an existing file, but for `source`: the window
  // asks its own question about that one.
  virtual QString AskSavePath(QWidget* owner, const QString& proposed, const QString& source) = 0;
  // A question with Yes and No, No the default and Esc's answer: true for Yes.
  virtual bool AskYesNo(QWidget* owner, const QString& question) = 0;
  // Title kApplicationTitle, one OK button, the critical icon or none.
  virtual void ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon) = 0;
  // The dialog "What changed" of a run that wrote its document.
  virtual void ShowChanges(QWidget* owner, const ReviewedRun& run) = 0;
};

// The toolkit's own file dialogs (the desktop's native ones where the
// platform offers them) and message boxes.
//
// Qt's file dialog saves its history, last folder and view in the user's
// QtProject.conf when it closes, and starts from what it finds there. The
// program keeps nothing between runs, so making a QtDialogs points Qt's
// user-scope settings of this process at a place where no file can be made
// or read.
class QtDialogs final : public Dialogs {
 public:
  QtDialogs();

  ChosenFile AskOpenPath(QWidget* owner) override;
  QStringList AskOpenPaths(QWidget* owner) override;
  QString AskFolder(QWidget* owner, const QString& proposed) override;
  QString AskLayoutsFolder(QWidget* owner) override;
  QString AskReportPath(QWidget* owner, const QString& proposed) override;
  QString AskSavePath(QWidget* owner, const QString& proposed, const QString& source) override;
  bool AskYesNo(QWidget* owner, const QString& question) override;
  void ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon) override;
  void ShowChanges(QWidget* owner, const ReviewedRun& run) override;

 private:
  // Where the next open dialog opens: the folder of the last file chosen in
  // this program run, as desktop file dialogs do. Nothing is kept after exit.
  QString lastFolder_;
};

}  // namespace qbd::ui
