#pragma once
// Writes a complete 7.0 document: the picture area, the header with its
// picture directory, the data-field table and the badge-object table, each at
// its fixed position.
//
// The document goes to a temporary file in the destination's folder (an
// unnamed one where the system has them and nothing is replaced) and takes
// the destination's name only when it is complete and on the disk; on any
// failure the temporary file is removed and the destination stays exactly as
// it was. Where the system refuses to link an unnamed file after all, the
// complete document takes its name through a named temporary file instead,
// and so does every later document of the process.
//
// Several documents may be written at once on different threads: the writer
// keeps no state between calls except the list of temporary files in progress,
// which a signal handler may walk, and whether unnamed files can be linked
// (RecordFile::CreateUnnamed).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversion.hpp"
#include "formats/record_file.hpp"

namespace qbd {

// The cause of a failure when the destination exists and must not be replaced.
inline constexpr std::string_view kExistsAlready = "exists already; use --force to replace it";
// The cause of a failure when a batch finds a symbolic link where its output
// goes, at the output's name or at a folder on its way.
inline constexpr std::string_view kLinkRefused = "is a link; a batch never writes through it";

// The progress WriteDocument70 sets once the document is in place: below it
// the document can still be abandoned whole (a stop of a batch does so), from
// it on it is written.
inline constexpr int kProgressWritten = 95;

// The start of the warning of a document in place whose closing failed; the
// destination, ": " and the system's message follow.
inline constexpr std::string_view kPlacedButNotClosed =
    "Warning: the new document is in place, but closing it failed: ";

// Encodes every picture of `pictures` once, fills the picture directory of
// `document.Header` and writes the document to `destination`. Advances the
// progress of `face` picture by picture and sets kProgressWritten at the end.
// With `replaceExisting` false, a destination that exists (or appears while
// the document is written) is never replaced: the run fails with
// kExistsAlready and leaves it untouched. An `observer` checks the complete
// temporary file before it replaces the destination. A symbolic link at the
// destination is followed, its target replaced, unless `link` refuses it
// (kLinkRefused). With `held`, a batch's output, the document goes below the
// folder the batch holds, by its way: a link on the way or at the name is
// refused (kLinkRefused), and the way is looked at again just before the
// document takes its name, so that a folder swapped for a link meanwhile
// fails the document, naming the link, rather than taking it where the
// folder went. Throws ConversionError, FileError or PictureError. Once the
// document is in place nothing fails any more: what goes wrong after that (a
// failure on closing it) is returned as a warning, a full sentence; usually
// there is none.
std::vector<std::string> WriteDocument70(const std::filesystem::path& destination, Document70& document,
                                         PictureList& pictures, Presentation& face, bool replaceExisting = true,
                                         RunObserver* observer = nullptr,
                                         DestinationLink link = DestinationLink::kFollow,
                                         const HeldDestination* held = nullptr);

// Copies the file `source` unchanged to `destination`, saved as
// WriteDocument70 saves a document: through an unnamed or temporary file
// that `observer` checks (CheckWritten) before it takes the name, never
// replacing a file without `replaceExisting`, never through a link (below the
// folder of `held`, a batch's, by its way). Throws FileError or what the
// observer throws.
std::vector<std::string> CopyDocument(const std::filesystem::path& source, const std::filesystem::path& destination,
                                      bool replaceExisting, RunObserver* observer = nullptr,
                                      const HeldDestination* held = nullptr);

// A seam for tests, never used by the program: from this call on, `hook` is
// called with the destination when a document is complete and checked, just
// before it takes its name; an empty one ends it.
void InjectBeforePlacingForTests(std::function<void(const std::filesystem::path&)> hook);

// Renames `from` to `to` only if nothing exists at `to` (not even a dangling
// link), atomically, and makes the new name durable. Throws FileError
// "<to>: exists already; ..." when something does, leaving both in place.
void RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// The same for the entry `from` (its last component counts) of `folder`,
// to `to`'s.
void RenameNoReplace(const HeldFolder& folder, const std::filesystem::path& from, const std::filesystem::path& to);

// A new file beside the file it is to replace (RecordFile::CreateTemporary),
// recorded in the one table of pending temporary files that
// RemovePendingTemporaryFiles empties when a signal ends the program; every
// command that writes a file through a named temporary one makes it here (an
// unnamed one, RecordFile::CreateUnnamed, dies with the program). Its name
// is in the table before the file is created, so there is no moment in which
// the file exists and a signal would leave it behind. Removed when destroyed,
// unless committed once it has its final name.
class PendingTemporary {
 public:
  PendingTemporary(const HeldFolder& folder, const std::filesystem::path& replaced);
  PendingTemporary(const std::filesystem::path& folder, const std::filesystem::path& replaced);
  ~PendingTemporary();
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

  RecordFile& File() { return *file_; }
  const std::filesystem::path& Path() const { return path_; }
  // The file was renamed into place: it is no longer temporary.
  void Commit();
  // Closes the file and gives it the name of `to` (its last component) in
  // its folder, replacing what is there or, without `replace`, only where
  // nothing is; then it is no longer temporary.
  void PutInPlace(const std::filesystem::path& to, bool replace);

 private:
  int slot_ = -1;
  std::filesystem::path path_;
  std::optional<RecordFile> file_;
};

// Removes the temporary files of the documents being written, on every
// thread. Safe to call from a signal handler, for a program that is about to
// end, so that it leaves nothing behind.
void RemovePendingTemporaryFiles() noexcept;

}  // namespace qbd
