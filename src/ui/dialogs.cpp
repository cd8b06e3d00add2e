#include "ui/dialogs.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>
#include <optional>

#include "ui/changes_dialog.hpp"

namespace qbd::ui {

ChosenFile ChosenFileFor(const QString& path) {
  const QFileInfo info(path);
  QString folder = info.absolutePath();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return {info.absoluteFilePath(), folder};
}

namespace {

// Both dialogs have no title of their own: the platform's "Open" and "Save As".
void SetUp(QFileDialog& dialog, const QString& folder) {
  dialog.setNameFilter(QString::fromLatin1(kFileFilter));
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
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QString::fromLatin1(kNoSettingsFolder));
  }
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

QString QtDialogs::AskSavePath(QWidget* owner) {
  QFileDialog dialog(owner);
  SetUp(dialog, lastFolder_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // A name typed without an extension still gives a file that the open
  // dialog's filter shows. The dialog asks before it replaces a file.
  dialog.setDefaultSuffix(QStringLiteral("qbd"));
  const QString path = Run(dialog);
  if (!path.isEmpty()) lastFolder_ = ChosenFileFor(path).folder;
  return path;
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
  // Drawing the card decodes its pictures, which takes a moment for photographs.
  struct BusyPointer {
    BusyPointer() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QGuiApplication::restoreOverrideCursor(); }
  };
  std::optional<BusyPointer> busy(std::in_place);
  ChangesDialog dialog(run, owner);
  busy.reset();
  dialog.exec();
}

}  // namespace qbd::ui
