/*
 * Works out which folders a set of sources comes from and uses them in three ways: to propose an
 * output folder, to place a typed relative name, and to refuse a destination that is one of them
 * or lies inside one. The first source folder alone decides the proposal and the base for relative
 * names, while the refusal checks the destination against the others too. The file system is only
 * queried; no folder is made here.
 */
#include "ui/destination_folder.hpp"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/path_text.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

namespace {

// The path as the file system resolves it (links and ".." followed as far
// as the path exists), so that two names of one folder compare equal.
fs::path Resolved(const QString& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(PathFromQString(path), error);
  // weakly_canonical accepts a path whose tail does not exist yet, as a new destination's does
  // not. On an error the path is only tidied as text, with links left unfollowed.
  const fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

// Whether `path` is `folder` or lies below it.
bool Inside(const fs::path& path, const fs::path& folder) {
  auto f = folder.begin();
  auto p = path.begin();
  // Compares whole elements, not characters: /a/Badges2 is not inside /a/Badges, because "Badges2"
  // and "Badges" differ as elements.
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last element of a path ending in "/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

QStringList SourceFolders(const QStringList& sources) {
  QStringList folders;
  for (const QString& source : sources) {
    const QFileInfo info(source);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    if (!folders.contains(folder)) folders << folder;
  }
  return folders;
}

QString ProposedDestinationFolder(const QStringList& sources) {
  const QStringList folders = SourceFolders(sources);
  if (folders.isEmpty()) return {};
  // cleanPath drops a trailing "/", with which fileName() would be empty and the folder would pass
  // for the root.
  const QFileInfo folder(QDir::cleanPath(folders.first()));
  // The root has no name to go by, and no folder beside it.
  const QString name = folder.fileName().isEmpty() ? QStringLiteral("Layouts") : folder.fileName();
  const QString beside = folder.fileName().isEmpty() ? QDir::homePath() : folder.absolutePath();
  return QDir(beside).filePath(name + QStringLiteral(" (7.0)"));
}

QString DestinationFolderFor(const QString& typed, const QStringList& sources) {
  QString path = typed.trimmed();
  if (path.isEmpty()) return {};
  if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/"))) path = QDir::homePath() + path.mid(1);
  if (QDir::isRelativePath(path)) {
    const QString proposal = ProposedDestinationFolder(sources);
    // With sources in /a/Badges the proposal is "/a/Badges (7.0)", so a typed "Out" becomes
    // /a/Out. Without sources the home folder is the base.
    const QString base = proposal.isEmpty() ? QDir::homePath() : QFileInfo(proposal).absolutePath();
    path = QDir(base).filePath(path);
  }
  return QDir::cleanPath(path);
}

QString DestinationRefusal(const QString& destination, const QStringList& sources) {
  const QFileInfo info(destination);
  if (info.exists() && !info.isDir()) {
    return QStringLiteral("%1 is a file, not a folder: choose a folder for the 7.0 layouts")
        .arg(QDir::toNativeSeparators(destination));
  }
  const fs::path resolved = Resolved(destination);
  for (const QString& folder : SourceFolders(sources)) {
    if (!Inside(resolved, Resolved(folder))) continue;
    const QString where = resolved == Resolved(folder) ? QStringLiteral("is %1, where the layouts come from")
                                                       : QStringLiteral("lies inside %1, where the layouts come from");
    return QStringLiteral("The destination folder %1 %2; the 7.0 layouts go to a folder of their own, such as %3")
        .arg(QDir::toNativeSeparators(destination), where.arg(QDir::toNativeSeparators(folder)),
             QDir::toNativeSeparators(ProposedDestinationFolder(sources)));
  }
  return {};
}

}  // namespace qbd::ui
