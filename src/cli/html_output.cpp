#include "cli/html_output.hpp"

#include <algorithm>
#include <span>
#include <system_error>

#include "cli/terminal.hpp"
#include "formats/record_file.hpp"
#include "platform/files.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

// A bare name such as report.html has an empty parent path; "." stands for the current folder.
fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

DrawingScope::DrawingScope() {
  // An application that exists already is used as it is; application_ stays null, so this scope
  // does not end it.
  if (QGuiApplication::instance() != nullptr) return;
  // Must precede the constructor below, where Qt picks its platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QGuiApplication keeps referring to argc and argv as long as it lives.
  static int argc = 1;
  static char name[] = "qbd";
  static char* argv[] = {name, nullptr};
  application_ = std::make_unique<QGuiApplication>(argc, argv);
}

DrawingScope::~DrawingScope() = default;

bool CanWriteReport(const fs::path& path, bool replace) {
  std::error_code error;
  const fs::path folder = FolderOf(path);
  std::string problem;
  const HeldFolder held = HeldFolder::Open(folder, error);
  // The report's own name, as itself: a link there is never followed.
  const platform::FileKind kind =
      held ? platform::EntryKind(held.Handle(), path.filename(), error) : platform::FileKind::kOther;
  const bool exists = held && !error;
  if (!held) {
    // A folder that cannot be looked at says why (permissions, a link loop,
    // a name too long).
    const bool lookedAt = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    problem = DescribeFileError(folder, lookedAt ? "no such folder" : error.message());
  } else if (exists && kind == platform::FileKind::kLink) {
    problem = DescribeFileError(path, "is a link; a report is never written through one");
  } else if (exists && kind == platform::FileKind::kFolder) {
    problem = DescribeFileError(path, "is a folder, not a file");
  } else if (exists && !replace) {
    problem = DescribeFileError(path, "exists already; use --force to replace it");
  }
  if (problem.empty()) return true;
  PrintError("cannot write the report: " + problem);
  return false;
}

ReportFile::ReportFile(fs::path path, bool replace, ReportCards* cards)
    : path_(std::move(path)), replace_(replace), cards_(cards), date_(ReportDate()) {
  // Held from the start: the report goes into the folder that was checked,
  // whatever is renamed or swapped for a link meanwhile.
  std::error_code error;
  folder_ = HeldFolder::Open(FolderOf(path_), error);
}

const HeldFolder& ReportFile::Folder() {
  if (!folder_) folder_ = HeldFolder::ForWriting(FolderOf(path_), path_);
  return folder_;
}

void ReportFile::Add(const ReportRowHtml& row) {
  const std::string section = composer_.Section(row);
  if (cards_ != nullptr && row.card) cards_->Written(row.card->id);
  const auto length = static_cast<std::int64_t>(section.size());
  segments_.push_back({row.group, end_, length});
  if (!error_.empty()) return;
  try {
    if (!rows_) rows_.emplace(Folder(), path_);
    rows_->File().WriteBlock(BytesOf(section), end_);
    end_ += length;
  } catch (const FileError& error) {
    error_ = error.what();
  }
}

bool ReportFile::Finish(const ReportPage& page) {
  try {
    if (!error_.empty()) throw FileError(error_);
    PendingTemporary whole(Folder(), path_);
    RecordFile& file = whole.File();
    std::int64_t at = 1;
    const auto append = [&](std::span<const std::uint8_t> bytes) {
      file.WriteBlock(bytes, at);
      at += static_cast<std::int64_t>(bytes.size());
    };
    append(BytesOf(composer_.Head(page)));
    // The rows group by group (a check's problems first), each in the order
    // the rows came, copied a piece at a time.
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    const int groups = segments_.empty() ? 0
                                         : std::max_element(segments_.begin(), segments_.end(), [](auto& a, auto& b) {
                                             return a.group < b.group;
                                           })->group;
    for (int group = 0; group <= groups; ++group) {
      for (const Segment& segment : segments_) {
        if (segment.group != group) continue;
        for (std::int64_t done = 0; done < segment.length;) {
          const auto size = static_cast<std::size_t>(std::min<std::int64_t>(segment.length - done, buffer.size()));
          const std::span<std::uint8_t> piece(buffer.data(), size);
          rows_->File().ReadBlock(piece, segment.position + done);
          append(piece);
          done += static_cast<std::int64_t>(size);
        }
      }
    }
    append(BytesOf(ReportComposer::Tail()));
    file.Sync();
    rows_.reset();  // removes the rows' file
    // A link that appeared meanwhile is replaced, never written through;
    // without --force, a report that appeared meanwhile stays.
    whole.PutInPlace(path_, replace_);
  } catch (const std::exception& error) {
    rows_.reset();
    PrintError(std::string("cannot write the report: ") + DescribeException(error));
    return false;
  }
  return true;
}

}  // namespace qbd::cli
