#pragma once
// The destination folder of "Convert layouts": the one the window proposes,
// what a typed name means, and which folders it refuses. The layouts of a
// run never go to a folder they come from: an output there could take the
// place of a source, and the next listing of the folder would hold both.

#include <QString>
#include <QStringList>

namespace qbd::ui {

// The folders the layouts of `sources` come from: each folder given, and the
// folder of each file given. Absolute.
QStringList SourceFolders(const QStringList& sources);

// A new folder beside the first source folder, named after it: "Badges (7.0)"
// beside a dropped "Badges". Empty when there is no source.
QString ProposedDestinationFolder(const QStringList& sources);

// The absolute folder that `typed` names: "~/" is the home folder, and a
// relative name lies beside the first source folder, where the proposal is.
QString DestinationFolderFor(const QString& typed, const QStringList& sources);

// Why `destination` cannot take the layouts of `sources`: it is one of their
// folders or lies inside one, or it is a file. Empty when it can.
QString DestinationRefusal(const QString& destination, const QStringList& sources);

}  // namespace qbd::ui
