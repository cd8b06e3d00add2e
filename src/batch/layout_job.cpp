#include "batch/layout_job.hpp"

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "batch/layout_check.hpp"
#include "batch/layout_file.hpp"
#include "batch/planning.hpp"
#include "batch/summary.hpp"
#include "conversion/conversion.hpp"
#include "conversion/errors.hpp"
#include "conversion/writer.hpp"
#include "formats/win1252.hpp"
#include "formats/utf8.hpp"
#include "imaging/qt_picture_list.hpp"
#include "review/verify.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

bool Stopped(const StopRequest& stop) { return stop && stop(); }

// How a stop abandons a document, the one way: QuietFace notes that it
// abandons it (WasAbandoned) and throws Abandoned from the core's own calls
// (a progress step before kProgressWritten, the wait to be saved). The core
// takes it as any failure: it catches std::exception, removes its temporary
// file and ends the run failed (only from its first progress step, before
// its guard, does Abandoned come through). Whether a run was abandoned is
// known only from WasAbandoned(), never by catching Abandoned.
class Abandoned : public std::runtime_error {
 public:
  Abandoned() : std::runtime_error("interrupted") {}
};

// The face of a run without a window: the destination is known beforehand,
// and the message boxes of the core become the document's error. Once a stop
// is asked for, the next progress step abandons the document, unless it is in
// place already.
class QuietFace : public Presentation {
 public:
  QuietFace(std::string destination, const StopRequest* stop) : destination_(std::move(destination)), stop_(stop) {}

  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int value) override {
    progress_ = value;
    if (value < kProgressWritten) AbandonIfStopped();
  }
  int Progress() const override { return progress_; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return destination_; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view text, MessageIcon) override { messages_.ShowMessage(text, MessageIcon::kNone); }

  const std::string& Error() const { return messages_.Text(); }
  bool WasAbandoned() const { return abandoned_; }

  // Called where the document is not yet in place.
  void AbandonIfStopped() {
    if (stop_ != nullptr && Stopped(*stop_)) Abandon();
  }
  [[noreturn]] void Abandon() {
    abandoned_ = true;
    throw Abandoned();
  }

 private:
  std::string destination_;
  const StopRequest* stop_;
  bool abandoned_ = false;
  int progress_ = 0;
  MessageCollector messages_;
};

// What a run asks beyond its outcome: the check of the new document before it
// replaces anything, and the change report of a converted layout, kept in the
// layout's own report.
class ReportingObserver : public RunObserver {
 public:
  ReportingObserver(DocumentReport& report, RunChecks checks, QuietFace& face, LayoutTurn* turn)
      : report_(report), checks_(checks), face_(face), turn_(turn) {}

  // A stop that came while the document waited for its turn to be saved
  // abandons it.
  void Written() override {
    if (turn_ == nullptr) return;
    if (!turn_->Save()) face_.Abandon();
    face_.AbandonIfStopped();
  }

  void CheckWritten(const fs::path& written) override {
    if (!checks_.verify) return;
    VerifyResult result;
    try {
      result = Verify70(written, VerifyProfile::kStrict);
    } catch (const FileError& error) {
      throw ConversionError(std::string("the new document failed its check: ") + error.what());
    }
    if (!result.Sound()) throw ConversionError("the new document failed its check: " + result.problem->Text());
  }

  void PictureFailed(const PictureFailure& failure) override { report_.picture = failure; }

  void Converted(const ConversionRun& run) override {
    if (turn_ != nullptr) turn_->Placed();
    const bool cards = checks_.reporter != nullptr;
    if (!checks_.changes && !cards && !checks_.keepReview) return;
    try {
      RunReview review = ReviewOf(run);
      report_.changes = review.report;
      if (cards || checks_.keepReview) report_.review = std::make_unique<RunReview>(std::move(review));
    } catch (const std::exception& error) {
      // The document is written and sound; only its report is missing.
      report_.warnings.push_back(std::string("no change report: ") + error.what());
    }
  }

 private:
  DocumentReport& report_;
  RunChecks checks_;
  QuietFace& face_;
  LayoutTurn* turn_;
};

// After a failed conversion: when it failed on a picture, how many more
// problems the preflight finds in the layout; for a reporter, the layout's
// look as it is.
void FindMoreProblems(DocumentReport& report, PictureList& pictures, float pixelSize, bool html) {
  LayoutCheck check = CheckLegacyLayout(report.source, report.version, pixelSize, pictures);
  pictures.Clear();
  const bool onPicture = !check.problems.empty() && check.problems.front().object >= 0 &&
                         report.error.find(check.problems.front().message) != std::string::npos;
  if (onPicture) report.moreProblems = static_cast<int>(check.problems.size()) - 1;
  if (html) report.review = std::move(check.review);
}

}  // namespace

std::unique_ptr<PictureList> MakePictureList(SharedPictures& shared) {
  auto pictures = std::make_unique<QtPictureList>(&shared.cache);
  if (shared.oneEncoderThread) pictures->SetEncoderThreads(1);
  if (shared.previews) pictures->KeepPreviews(kReportPictureSidePixels);
  return pictures;
}

void ConvertLayout(DocumentReport& report, PictureList& pictures, float pixelSize, bool replaceExisting,
                   DestinationLink link, const StopRequest* stop, RunChecks checks, LayoutTurn* turn,
                   const HeldDestination* held) {
  std::error_code error;
  const fs::path source = fs::absolute(PathFromUtf8(report.source), error);
  ConversionState state;
  state.SourcePath = Utf8FromPath(source);
  state.SourceFolder = Utf8FromPath(source.parent_path()) + "/";
  state.Version = static_cast<std::int16_t>(report.version);
  state.ReplaceExisting = replaceExisting;
  state.LinkAtDestination = link;
  state.Held = held;
  QuietFace face(report.output, stop);
  ReportingObserver observer(report, checks, face, turn);
  state.Observer = &observer;
  Outcome outcome = Outcome::kFailed;
  try {
    pictures.Clear();
    outcome = RunConversion(state, face, pictures, pixelSize);
  } catch (const std::exception& e) {
    // Among them Abandoned, from the first progress step, which the core
    // sets before its own guard; WasAbandoned tells it from a failure.
    face.ShowMessage(e.what(), MessageIcon::kCritical);
  }
  if (turn != nullptr) turn->Placed();
  if (outcome == Outcome::kDone) {
    report.result = LayoutResult::kConverted;
    for (auto& text : WarningTexts(state.Warnings)) report.warnings.push_back(std::move(text));
  } else {
    report.changes = {};  // a report belongs to a document in place
    report.review.reset();
    if (face.WasAbandoned()) {
      report.result = LayoutResult::kInterrupted;
      report.error = DescribeFileError(PathFromUtf8(report.source), "interrupted; not converted");
    } else {
      report.result = LayoutResult::kFailed;
      report.error = DescribeFileError(PathFromUtf8(report.source), face.Error().empty() ? FailureText() : face.Error());
      FindMoreProblems(report, pictures, pixelSize, checks.reporter != nullptr);
    }
  }
  TellReporter(report, checks, &pictures);
  if (!checks.keepReview || report.result != LayoutResult::kConverted) report.review.reset();
}

void TellReporter(DocumentReport& report, const RunChecks& checks, const PictureList* pictures) {
  if (checks.reporter == nullptr || report.toldReporter) return;
  report.toldReporter = true;
  report.reported = checks.reporter->Made(report, pictures);
}

namespace {

// What a copy asks of the save: its turn, and the container check of the
// bytes about to take the output's name.
class CopyObserver : public RunObserver {
 public:
  CopyObserver(const StopRequest* stop, LayoutTurn* turn) : stop_(stop), turn_(turn) {}

  void Written() override {
    if ((turn_ != nullptr && !turn_->Save()) || (stop_ != nullptr && Stopped(*stop_))) {
      abandoned_ = true;
      throw Abandoned();
    }
  }
  void CheckWritten(const fs::path& written) override {
    const VerifyResult result = Verify70(written, VerifyProfile::kContainer);
    if (!result.Sound()) throw ConversionError("the 7.0 document failed its check: " + result.problem->Text() + "; not copied");
  }
  bool WasAbandoned() const { return abandoned_; }

 private:
  const StopRequest* stop_;
  LayoutTurn* turn_;
  bool abandoned_ = false;
};

}  // namespace

void CopyLayout(DocumentReport& report, bool replaceExisting, const StopRequest* stop, RunChecks checks,
                LayoutTurn* turn, const HeldDestination& held) {
  CopyObserver observer(stop, turn);
  try {
    for (auto& text : CopyDocument(PathFromUtf8(report.source), PathFromUtf8(report.output), replaceExisting,
                                   &observer, &held)) {
      report.warnings.push_back(std::move(text));
    }
    report.result = LayoutResult::kCopied;
    report.error.clear();
  } catch (const std::exception& error) {
    report.result = observer.WasAbandoned() ? LayoutResult::kInterrupted : LayoutResult::kFailed;
    report.error = DescribeFileError(PathFromUtf8(report.source),
                                     observer.WasAbandoned() ? "interrupted; not copied" : error.what());
  }
  if (turn != nullptr) turn->Placed();
  TellReporter(report, checks, nullptr);
}

void ConvertSingleLayout(DocumentReport& report, float pixelSize, RunChecks checks, bool replaceExisting,
                         DestinationLink link) {
  SharedPictures shared;
  shared.previews = checks.reporter != nullptr;
  const auto pictures = MakePictureList(shared);
  std::set<FileId> sources;
  if (auto id = IdOf(PathFromUtf8(report.source))) sources.insert(*id);
  if (!CheckConvertible(report)) {
    report.result = LayoutResult::kFailed;  // a single document that cannot be converted is a failure
  } else if (auto problem = OutputIsASource(report, sources)) {
    report.result = LayoutResult::kFailed;
    report.error = *problem;
  } else {
    ConvertLayout(report, *pictures, pixelSize, replaceExisting, link, nullptr, checks);
    return;
  }
  TellReporter(report, checks, nullptr);
}

}  // namespace qbd
