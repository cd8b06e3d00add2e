/*
 * Checks one layout with the core's own conversion code but without converting it, and puts the
 * problems found into words. CheckLegacyLayout builds a fresh conversion state and a face that
 * gives no answers, passes both to CheckConversion, and then takes the warnings from the state and
 * the review from the same run record.
 */
#include "batch/layout_check.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "formats/utf8.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

// Presents nothing: a preflight asks for no destination and shows no progress.
class SilentFace : public Presentation {
 public:
  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int) override {}
  int Progress() const override { return 0; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return {}; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view, MessageIcon) override {}
};

}  // namespace

LayoutCheck CheckLegacyLayout(const std::string& source, int version, float pixelSize, PictureList& pictures) {
  std::error_code error;
  const fs::path path = fs::absolute(PathFromUtf8(source), error);
  ConversionState state;
  state.SourcePath = Utf8FromPath(path);
  // parent_path() leaves off the closing separator: a layout in /a/b gives "/a/b/" here.
  state.SourceFolder = Utf8FromPath(path.parent_path()) + "/";
  state.Version = static_cast<std::int16_t>(version);
  SilentFace face;
  pictures.Clear();
  // Fresh records, as for a conversion run; too large for the stack.
  auto run = std::unique_ptr<ConversionRun>(new ConversionRun{state, face, pictures, pixelSize});
  LayoutCheck check;
  check.problems = CheckConversion(*run);
  check.warnings = state.Warnings;
  // Only the first problem decides, so this relies on an unreadable layout being reported at the
  // front. A layout that merely lacks pictures still gets its review.
  const bool read = check.problems.empty() || check.problems.front().kind != ProblemKind::kUnreadableLayout;
  if (read) {
    // A throw here leaves `review` null although the layout was read, so callers must test the
    // pointer even when no problem is listed.
    try {
      check.review = std::make_unique<RunReview>(ReviewOf(*run));
    } catch (const std::exception&) {
      // The report only; the problems stand.
    }
  }
  return check;
}

std::string ProblemKindName(ProblemKind kind) {
  switch (kind) {
    case ProblemKind::kUnreadableLayout: return "unreadable layout";
    case ProblemKind::kMissingPicture: return "missing picture";
    case ProblemKind::kUnreadablePicture: return "unreadable picture";
    case ProblemKind::kDamagedPicture: return "damaged picture";
    case ProblemKind::kPictureTooLarge: return "picture too large";
    case ProblemKind::kPictureOutside: return "picture outside graphics";
    case ProblemKind::kUnmappable: return "cannot be mapped";
  }
  return "unreadable layout";
}

std::string DescribeProblem(const LayoutProblem& problem) {
  // A negative object marks a problem of the whole layout; a negative element marks the object's
  // own picture, giving: object 2, picture "photo.jpg".
  if (problem.object < 0) return problem.message;
  std::string text = "object " + std::to_string(problem.object) + ", ";
  text += problem.element < 0 ? "picture" : "picture name " + std::to_string(problem.element);
  return text + " \"" + problem.name + "\": " + problem.message;
}

}  // namespace qbd
