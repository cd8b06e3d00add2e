// qbd check: every problem of every layout at once, before anything is
// written: files that are no layout, layouts already 7.0, every picture that
// is missing, unreadable, damaged, too large or outside the graphics folder,
// and, with --out-dir, what convert refuses of an output by its own rules
// (one that exists already, is a link or has one on its way, cannot be
// looked at, is a source, or is shared with another layout), and a layout
// given twice.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/layout_check.hpp"
#include "batch/layout_job.hpp"
#include "batch/layout_report.hpp"
#include "batch/layout_sources.hpp"
#include "batch/planning.hpp"
#include "build_config.hpp"
#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/html_output.hpp"
#include "report/layout_rows.hpp"
#include "cli/json_line.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/utf8.hpp"
#include "imaging/qt_picture_list.hpp"
#include "render/html_report.hpp"
#include "review/verify.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

struct CheckOptions {
  std::vector<std::string> paths;
  std::string outDir;
  std::string html;
  bool force = false;  // replace the report of --html
  bool json = false;
  double dpi = kDefaultScreenDpi;
};

// One problem as check reports it: the preflight's, or one found before it
// (a file that is no layout, a 7.0 document, an output that exists).
struct Problem {
  std::string kind;  // as ProblemKindName, or "not found", "not a layout", "already 7.0", "output exists"
  std::optional<LayoutProblem> picture;  // the preflight's own problem
  std::string text;  // the whole line after the layout's path
};

struct CheckedFile {
  std::string source;
  std::string shownAs;  // below what was given
  std::string output;  // with --out-dir
  int version = kNotIdentified;
  bool copied = false;  // a 7.0 document, which convert copies as it is
  std::vector<Problem> problems;
  std::vector<std::string> warnings;
  std::unique_ptr<RunReview> review;
};

Problem LayoutLevel(std::string kind, std::string text) { return {std::move(kind), std::nullopt, std::move(text)}; }

// Strips "<source>: " from a message that names the layout, since each
// printed line starts with it.
std::string WithoutSource(const std::string& message, const std::string& source) {
  const std::string prefix = source + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

// A refusal of the batch's planning as check reports it.
Problem PlanProblem(const Refusal& refusal, const CheckedFile& file) {
  switch (refusal.rule) {
    case PlanRule::kSourceGivenTwice: return LayoutLevel("given twice", WithoutSource(refusal.error, file.source));
    case PlanRule::kOutputIsALink: return LayoutLevel("output is a link", WithoutSource(refusal.error, file.source));
    case PlanRule::kOutputIsASource: return LayoutLevel("output is a source", WithoutSource(refusal.error, file.source));
    case PlanRule::kSameOutput: return LayoutLevel("same output", WithoutSource(refusal.error, file.source));
    case PlanRule::kOutputExists:
      return LayoutLevel("output exists", "its output " + file.output +
                                              " exists already; convert leaves it as it is unless given --force");
    case PlanRule::kOutputUnreachable:
    case PlanRule::kFolderNotMade: break;
  }
  return LayoutLevel("output unreachable", WithoutSource(refusal.error, file.source));
}

// Why convert does not take the file of `report`, which CheckConvertible
// refused, as check reports it: a file that cannot be read fails, a 7.0
// document and a file that is no layout are skipped.
Problem IdentificationProblem(const DocumentReport& report) {
  if (report.version == kVersion70) return LayoutLevel("already 7.0", WithoutSource(report.error, report.source));
  if (report.result == LayoutResult::kSkipped) {
    return LayoutLevel("not a layout",
                       "not a QBD layout of a known version (by its length it is neither 2002, 6.2 nor 6.5, and it "
                       "has no 7.0 tag)");
  }
  return LayoutLevel("unreadable layout", WithoutSource(report.error, report.source));
}

// Checks item `index` as convert would take it: the batch's own rules on
// sources and outputs (`planner`) around the reading of the layout and its
// pictures.
void Check(CheckedFile& file, const BatchItem& item, std::size_t index, Planner& planner, const CheckOptions& options,
           float pixelSize, PictureList& pictures) {
  const std::string& source = file.source;
  // A path given that names nothing is a mistake in the command, not a
  // layout that cannot be read.
  std::error_code error;
  if (fs::symlink_status(PathFromUtf8(source), error).type() == fs::file_type::not_found) {
    file.problems.push_back(LayoutLevel("not found", "does not exist"));
    return;
  }
  if (item.decided) {  // refused while gathering
    file.problems.push_back(LayoutLevel("unreadable layout", WithoutSource(item.report.error, source)));
    return;
  }
  if (auto refusal = planner.SourceRefusal(item.report)) {
    file.problems.push_back(PlanProblem(*refusal, file));
    return;
  }
  // Identified as convert identifies it.
  DocumentReport identified;
  identified.source = source;
  const bool convertible = CheckConvertible(identified, true);
  file.version = identified.version;
  if (!convertible) {
    file.problems.push_back(IdentificationProblem(identified));
    return;
  }
  if (file.version == kVersion70) {
    // Convert copies it into the output folder as it is, once it passes the
    // container check; one that fails it fails.
    std::string problem;
    try {
      const VerifyResult result = Verify70(PathFromUtf8(source), VerifyProfile::kContainer);
      if (!result.Sound()) problem = result.problem->Text();
    } catch (const std::exception& error) {
      problem = WithoutSource(error.what(), source);
    }
    if (!problem.empty()) {
      file.problems.push_back(LayoutLevel("damaged 7.0 document", "a 7.0 document that fails its check: " + problem +
                                                                      "; convert does not copy it"));
      return;
    }
    file.copied = true;
    if (options.outDir.empty()) return;
    if (auto refusal = planner.OutputRefusal(item, index)) file.problems.push_back(PlanProblem(*refusal, file));
    return;
  }
  LayoutCheck check = CheckLegacyLayout(source, file.version, pixelSize, pictures);
  for (auto& problem : check.problems) {
    file.problems.push_back({ProblemKindName(problem.kind), problem, WithoutSource(DescribeProblem(problem), source)});
  }
  for (auto& text : WarningTexts(check.warnings)) file.warnings.push_back(std::move(text));
  file.review = std::move(check.review);
  if (options.outDir.empty()) return;
  if (auto refusal = planner.OutputRefusal(item, index)) file.problems.push_back(PlanProblem(*refusal, file));
}

void Print(const CheckedFile& file, const CheckOptions& options) {
  if (options.json) {
    auto problems = nlohmann::json::array();
    for (const auto& problem : file.problems) {
      nlohmann::json item = {{"kind", problem.kind}};
      if (problem.picture && problem.picture->object >= 0) {
        item["object"] = problem.picture->object;
        if (problem.picture->element >= 0) item["element"] = problem.picture->element;
        item["name"] = problem.picture->name;
        item["message"] = problem.picture->message;
      } else {
        item["message"] = problem.text;
      }
      problems.push_back(std::move(item));
    }
    nlohmann::json line = {{"path", file.source},
                           {"version", file.version == kNotIdentified ? nlohmann::json() : nlohmann::json(VersionEntry(file.version))},
                           {"ready", file.problems.empty()},
                           {"copy", file.copied},
                           {"warnings", file.warnings},
                           {"problems", std::move(problems)}};
    if (!options.outDir.empty()) line["output"] = file.output;
    std::cout << JsonLine(std::move(line)) << '\n';
    return;
  }
  for (const auto& problem : file.problems) std::cout << file.source << ": " << problem.text << '\n';
}

// The kinds of problems in the order the summary counts them, each in its
// words for one and for more: "1 damaged picture", "5 missing pictures".
struct KindWords {
  std::string_view kind, one, many;
};
constexpr KindWords kKindWords[] = {
    {"not found", "path that does not exist", "paths that do not exist"},
    {"not a layout", "file that is no layout", "files that are no layout"},
    {"unreadable layout", "unreadable layout", "unreadable layouts"},
    {"already 7.0", "layout already 7.0", "layouts already 7.0"},
    {"damaged 7.0 document", "damaged 7.0 document", "damaged 7.0 documents"},
    {"missing picture", "missing picture", "missing pictures"},
    {"unreadable picture", "unreadable picture", "unreadable pictures"},
    {"damaged picture", "damaged picture", "damaged pictures"},
    {"picture too large", "picture too large", "pictures too large"},
    {"picture outside graphics", "picture outside graphics/", "pictures outside graphics/"},
    {"cannot be mapped", "layout that cannot be mapped to 7.0", "layouts that cannot be mapped to 7.0"},
    {"given twice", "layout given more than once", "layouts given more than once"},
    {"output unreachable", "output that cannot be looked at", "outputs that cannot be looked at"},
    {"output is a link", "output that is a link", "outputs that are links"},
    {"output is a source", "output that is a source", "outputs that are sources"},
    {"same output", "output shared with an earlier layout", "outputs shared with an earlier layout"},
    {"output exists", "output that exists already", "outputs that exist already"},
};

std::string Summary(const std::vector<CheckedFile>& files, std::size_t notChecked) {
  std::size_t ready = 0, copied = 0;
  std::map<std::string, int, std::less<>> counts;
  for (const auto& file : files) {
    if (file.problems.empty()) ++(file.copied ? copied : ready);
    for (const auto& problem : file.problems) ++counts[problem.kind];
  }
  std::string text = std::to_string(ready) + (ready == 1 ? " layout ready" : " layouts ready");
  if (copied > 0) text += ", " + std::to_string(copied) + " will be copied (already 7.0)";
  if (ready + copied < files.size()) {
    text += ", " + std::to_string(files.size() - ready - copied) + " with problems: ";
    bool first = true;
    for (const auto& words : kKindWords) {
      const auto count = counts.find(words.kind);
      if (count == counts.end()) continue;
      text += (first ? "" : ", ") + std::to_string(count->second) + " " +
              std::string(count->second == 1 ? words.one : words.many);
      first = false;
    }
  }
  if (notChecked > 0) text += ", " + std::to_string(notChecked) + " not checked (interrupted)";
  return text;
}

// What convert does with a layout that has problems of these kinds: it skips
// it (and goes on), where any other problem fails it.
bool WillBeSkipped(const Problem& problem) {
  return problem.kind == "output exists" || problem.kind == "already 7.0" || problem.kind == "not a layout" ||
         problem.kind == "given twice";
}

// A file that is no layout, which the summary, the headline and the page's
// count of layouts all tell by this problem; a layout that cannot be read is
// still a layout.
bool IsNoLayout(const CheckedFile& file) {
  return std::any_of(file.problems.begin(), file.problems.end(),
                     [](const Problem& problem) { return problem.kind == "not a layout"; });
}

ReportOutcome Forecast(const CheckedFile& file) {
  if (file.problems.empty()) return file.copied ? ReportOutcome::kWillBeCopied : ReportOutcome::kReady;
  return std::any_of(file.problems.begin(), file.problems.end(), WillBeSkipped) ? ReportOutcome::kWillBeSkipped
                                                                                : ReportOutcome::kProblems;
}

// The page's row of `file`, its card drawn from the pictures the check has
// just loaded into `pictures`.
ReportLayout ReportOf(const CheckedFile& file, const QtPictureList& pictures, ReportCards& cards) {
  ReportLayout layout;
  layout.path = file.source;
  layout.heading = file.shownAs;
  layout.output = file.output;
  if (file.version != kNotIdentified) layout.version = std::string(VersionEntry(file.version));
  layout.noLayout = IsNoLayout(file);
  layout.outcome = Forecast(file);
  layout.warnings = file.warnings;
  for (const auto& problem : file.problems) layout.problems.push_back(problem.text);
  if (file.review) {
    layout.layoutName = file.review->before.name;
    layout.changes = file.review->report;
    try {
      std::vector<std::string> keys;
      const RenderOptions options = KeptPictures(pictures, keys);
      layout.card = cards.Get(ReportCardKey(file.review->before, nullptr, {}, keys),
                              [&] { return DrawReportCard(file.review->before, nullptr, {}, options, cards.Pictures()); });
    } catch (const std::exception&) {
      // A row without its picture.
    }
  }
  return layout;
}

// What a conversion of the layouts checked will do, in a line: "1 layout
// will fail, 29 will be skipped: converted earlier, 1 file is no layout".
std::string Headline(const std::vector<CheckedFile>& files, std::size_t notChecked) {
  std::size_t fail = 0, ready = 0, noLayout = 0, copied = 0;
  std::map<std::string, std::size_t, std::less<>> skipped;  // by reason
  for (const auto& file : files) {
    const ReportOutcome outcome = Forecast(file);
    if (outcome == ReportOutcome::kReady) ++ready;
    if (outcome == ReportOutcome::kWillBeCopied) ++copied;
    if (outcome == ReportOutcome::kProblems) ++fail;
    if (outcome != ReportOutcome::kWillBeSkipped) continue;
    const auto reason = std::find_if(file.problems.begin(), file.problems.end(), WillBeSkipped);
    if (IsNoLayout(file)) {
      ++noLayout;
    } else {
      ++skipped[reason->kind == "output exists"  ? "converted earlier"
                : reason->kind == "already 7.0" ? "already 7.0"
                                                : "given more than once"];
    }
  }
  std::vector<std::string> parts;
  // The first count names what it counts; the others go with it.
  const auto layouts = [&](std::size_t n) {
    return parts.empty() ? std::to_string(n) + (n == 1 ? " layout" : " layouts") : std::to_string(n);
  };
  if (fail > 0) parts.push_back(layouts(fail) + " will fail");
  std::size_t skipCount = 0;
  for (const auto& [reason, n] : skipped) skipCount += n;
  if (skipCount > 0) {
    std::string why;
    for (const auto& [reason, n] : skipped) {
      why += (why.empty() ? "" : ", ") + (skipped.size() == 1 ? reason : std::to_string(n) + " " + reason);
    }
    parts.push_back(layouts(skipCount) + " will be skipped: " + why);
  }
  if (noLayout > 0) parts.push_back(std::to_string(noLayout) + (noLayout == 1 ? " file is no layout" : " files are no layout"));
  if (ready > 0) parts.push_back(layouts(ready) + " will be converted");
  if (copied > 0) parts.push_back(layouts(copied) + " will be copied: already 7.0");
  if (notChecked > 0) parts.push_back(std::to_string(notChecked) + " not checked (interrupted)");
  if (parts.empty()) return "No layout to convert";
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

int RunCheck(const CheckOptions& options) {
  const float pixelSize = PixelSizeFromDpi(options.dpi);
  std::optional<DrawingScope> drawing;
  std::optional<ReportFile> report;
  ReportCards cards;
  if (!options.html.empty()) {
    // Before any work: a report that exists is replaced only with --force.
    if (!CanWriteReport(PathFromUtf8(options.html), options.force)) return kExitFailed;
    drawing.emplace();
    report.emplace(PathFromUtf8(options.html), options.force, &cards);
  }

  const InterruptScope interrupts;
  std::vector<std::string> notes;
  const std::vector<BatchItem> items =
      BatchItems(GatherLayouts(options.paths, PathFromUtf8(options.outDir), notes, [] { return InterruptSignal() != 0; }));
  for (const auto& note : notes) PrintError(note);
  // The rules convert plans by; without --force, an output that exists is a problem.
  Planner planner(items, false, {});
  EncodedPictureCache cache;
  QtPictureList pictures(&cache);
  if (report) pictures.KeepPreviews(kReportPictureSidePixels);
  std::vector<CheckedFile> files;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (InterruptSignal() != 0) break;
    CheckedFile file;
    file.source = items[k].report.source;
    file.shownAs = items[k].report.shownAs;
    if (!options.outDir.empty()) file.output = items[k].report.output;
    Check(file, items[k], k, planner, options, pixelSize, pictures);
    Print(file, options);
    if (report) report->Add(ReportRow(ReportOf(file, pictures, cards)));
    pictures.Clear();
    file.review.reset();
    files.push_back(std::move(file));
  }
  const std::size_t notChecked = items.size() - files.size();
  const std::string summary = Summary(files, notChecked);
  (options.json ? std::cerr : std::cout) << summary << std::endl;

  bool written = true;
  if (report) {
    ReportPage page;
    page.kind = ReportKind::kCheck;
    const std::size_t layouts = report->Layouts();
    page.title = "Check of " + std::to_string(layouts) + (layouts == 1 ? " layout" : " layouts");
    page.headline = Headline(files, notChecked);
    page.summary = summary;
    page.date = report->Date();
    page.version = build::kVersion;
    std::error_code error;
    for (const auto& path : options.paths) page.sources.push_back(Utf8FromPath(fs::absolute(PathFromUtf8(path), error)));
    if (!options.outDir.empty()) page.destination = Utf8FromPath(fs::absolute(PathFromUtf8(options.outDir), error));
    written = report->Finish(page);
  }
  if (InterruptSignal() != 0) return ExitStatusForSignal(InterruptSignal());
  const bool allReady =
      std::all_of(files.begin(), files.end(), [](const CheckedFile& file) { return file.problems.empty(); });
  return allReady && written ? kExitOk : kExitFailed;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<CheckOptions>();
  auto* command = app.add_subcommand(
      "check",
      "Find every problem of legacy layouts before converting them, writing nothing: files that are no layout, "
      "layouts already 7.0, every picture that is missing, unreadable, damaged, too large or outside the graphics "
      "folder, layouts given twice, and, with --out-dir, every output convert would refuse: one that exists "
      "already, is a link or has one on its way, cannot be looked at, is a source, or is shared.");
  command
      ->add_option("PATH", options->paths,
                   "Layouts to check, or folders: every .qbd file below a folder, as convert takes them")
      ->required();
  command->add_option("--out-dir", options->outDir,
                      "The folder a conversion would write to: the outputs convert would refuse there are problems");
  command->add_flag("--json", options->json,
                    "One JSON object per layout and line: path, version, ready, warnings, output (with --out-dir) "
                    "and problems, each with its kind, message and, for a picture, object, element and name");
  command->add_option("--html", options->html,
                      "Also write a self-contained HTML report of the check: what a conversion will do, the problems "
                      "first, then what will be skipped and what is ready, each layout's card; an existing FILE is "
                      "replaced only with --force");
  command->add_flag("--force", options->force, "Replace the report of --html when it exists already");
  AddScreenDpiOption(command, options->dpi);
  command->footer(ExamplesForThisSystem(
      "Exit status: 0 when every layout would convert, 1 when one has a problem, 2 for a usage error."));
  command->callback([options, &status] { status = RunCheck(*options); });
}

}  // namespace qbd::cli
