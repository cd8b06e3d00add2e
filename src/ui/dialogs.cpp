/*
 * Puts the window's questions to the user through modal Qt dialogs that live only for one call,
 * and hands the answers back as plain values, with an empty path for a cancelled dialog. The
 * dialogs that open layouts share lastFolder_: they start there, and a choice moves it while a
 * cancel leaves it alone. The save, report and destination dialogs start from the proposal they
 * are given and never touch lastFolder_. The defaults in Dialogs answer as if the user had
 * cancelled, except that AskOpenPaths falls back on AskOpenPath.
 */
#include "ui/dialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <filesystem>
#include <system_error>
#include <utility>

#include "batch/layout_sources.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {

ChosenFile ChosenFileFor(const QString& path) {
  const QFileInfo info(path);
  QString folder = info.absolutePath();
  // Only the root comes back from absolutePath() with a slash at its end: "/a/b.qbd" gives "/a/",
  // and "/b.qbd" keeps "/" instead of getting "//".
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return {info.absoluteFilePath(), folder};
}

QString ProposedDestination(const QString& source) {
  const std::filesystem::path absolute = PathFromQString(QFileInfo(source).absoluteFilePath());
  // The qualified name reaches the function of the outer namespace, which the one defined here
  // hides.
  return QStringFromPath(qbd::ProposedDestination(absolute));
}

bool SameFile(const QString& a, const QString& b) {
  if (a.isEmpty() || b.isEmpty()) return false;
  std::error_code error;
  // With an error code, equivalent() does not throw for a missing file, so a destination that is
  // still to be made simply counts as another file than the source.
  const bool same = std::filesystem::equivalent(PathFromQString(a), PathFromQString(b), error);
  return same && !error;
}

namespace {

// The save dialog, which leaves the question about replacing the source to
// the window: the source is the one existing file it does not ask about.
class SaveDialog final : public QFileDialog {
 public:
  SaveDialog(QWidget* owner, QString source) : QFileDialog(owner), source_(std::move(source)) {}

  void accept() override {
    const QStringList files = selectedFiles();
    // Set anew on each attempt, since the user can decline an overwrite, choose another name and
    // accept again. It has to come before the base accept(), which reads the option to decide
    // whether to ask.
    setOption(QFileDialog::DontConfirmOverwrite, !files.isEmpty() && SameFile(files.first(), source_));
    QFileDialog::accept();
  }

 private:
  QString source_;
};

// Both dialogs have no title of their own: the platform's "Open" and "Save As".
void SetUp(QFileDialog& dialog, const QString& folder) {
  dialog.setNameFilter(QString::fromLatin1(kFileFilter));
  // Before the first choice of a program run lastFolder_ is empty, and Qt's own starting folder
  // stays.
  if (!folder.isEmpty()) dialog.setDirectory(folder);
}

// The chosen file, or an empty text when the dialog was cancelled.
QString Run(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

// A folder that cannot exist: /dev/null is no directory, so neither reading
// nor writing "/dev/null/QtProject.conf" can ever succeed, and QSettings'
// attempt to create the folder fails too.
constexpr const char* kNoSettingsFolder = "/dev/null";

}  // namespace

QtDialogs::QtDialogs() {
  // Both formats are redirected, as Qt's own settings may use either. setPath() acts on the whole
  // process but not on QSettings objects that exist already, so it has to run before a file dialog
  // makes its own.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromLatin1(kNoSettingsFolder));
  }
}

QStringList Dialogs::AskOpenPaths(QWidget* owner) {
  const ChosenFile chosen = AskOpenPath(owner);
  // A cancel becomes an empty list, not a list with one empty text, so callers can test isEmpty().
  return chosen.path.isEmpty() ? QStringList() : QStringList{chosen.path};
}

QString Dialogs::AskFolder(QWidget*, const QString&) { return {}; }

QString Dialogs::AskLayoutsFolder(QWidget*) { return {}; }

QString Dialogs::AskReportPath(QWidget*, const QString&) { return {}; }

QStringList QtDialogs::AskOpenPaths(QWidget* owner) {
  QFileDialog dialog(owner);
  SetUp(dialog, lastFolder_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() != QDialog::Accepted) return {};
  QStringList paths;
  for (const QString& file : dialog.selectedFiles()) paths << ChosenFileFor(file).path;
  // The first file alone decides where the next open dialog starts.
  if (!paths.isEmpty()) lastFolder_ = ChosenFileFor(paths.first()).folder;
  return paths;
}

// SetUp is not used here because its filter for layout files has no place in a dialog that shows
// folders only.
QString QtDialogs::AskFolder(QWidget* owner, const QString& proposed) {
  QFileDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Destination folder"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!proposed.isEmpty()) dialog.setDirectory(proposed);
  return Run(dialog);
}

QString QtDialogs::AskLayoutsFolder(QWidget* owner) {
  const QString folder = QFileDialog::getExistingDirectory(owner, QStringLiteral("Open folder"), lastFolder_);
  // The next open dialog opens there, where the layouts are.
  if (!folder.isEmpty()) lastFolder_ = QDir(folder).absolutePath() + QLatin1Char('/');
  return folder;
}

QString QtDialogs::AskReportPath(QWidget* owner, const QString& proposed) {
  QFileDialog dialog(owner);
  dialog.setWindowTitle(QStringLiteral("Save report"));
  dialog.setNameFilter(QStringLiteral("HTML page (*.html)"));
  const QFileInfo proposal(proposed);
  dialog.setDirectory(proposal.absolutePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Typing "report" gives "report.html".
  dialog.setDefaultSuffix(QStringLiteral("html"));
  // The bare name is selected after the directory is set, so that together they form the proposed
  // path.
  dialog.selectFile(proposal.fileName());
  return Run(dialog);
}

ChosenFile QtDialogs::AskOpenPath(QWidget* owner) {
  QFileDialog dialog(owner);
  SetUp(dialog, lastFolder_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QString path = Run(dialog);
  if (path.isEmpty()) return {};
  ChosenFile chosen = ChosenFileFor(path);
  lastFolder_ = chosen.folder;
  return chosen;
}

// The result can be `source` itself, accepted without a question, so the caller must ask before it
// writes there.
QString QtDialogs::AskSavePath(QWidget* owner, const QString& proposed, const QString& source) {
  SaveDialog dialog(owner, source);
  const QFileInfo proposal(proposed);
  SetUp(dialog, proposal.absolutePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension still gives a file that the open
  // dialog's filter shows.
  dialog.setDefaultSuffix(QStringLiteral("qbd"));
  dialog.selectFile(proposal.fileName());
  return Run(dialog);
}

bool QtDialogs::AskYesNo(QWidget* owner, const QString& question) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromUtf8(kApplicationTitle.data(), static_cast<qsizetype>(kApplicationTitle.size())));
  box.setIcon(QMessageBox::Warning);
  // Without this Qt guesses from the text whether it is markup, and a file name in the question
  // could be shown altered.
  box.setTextFormat(Qt::PlainText);
  box.setText(question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  // Closing the box counts as the escape button too, so nothing but Yes returns true.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void QtDialogs::ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon) {
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromUtf8(kApplicationTitle.data(), static_cast<qsizetype>(kApplicationTitle.size())));
  box.setIcon(icon == MessageIcon::kCritical ? QMessageBox::Critical : QMessageBox::NoIcon);
  // Messages carry file names and system texts, never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

void QtDialogs::ShowChanges(QWidget* owner, const ReviewedRun& run) {
  ChangesDialog dialog(run, owner);
  dialog.exec();
}

}  // namespace qbd::ui
