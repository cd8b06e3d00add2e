#include "report/layout_rows.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include "batch/summary.hpp"
#include "build_config.hpp"
#include "formats/utf8.hpp"
#include "formats/win1252.hpp"

namespace qbd {
namespace fs = std::filesystem;

RenderOptions KeptPictures(const QtPictureList& list, std::vector<std::string>& keys) {
  std::map<std::string, QImage, std::less<>> byName;
  std::vector<QImage> byNumber;
  for (int k = 0; k < list.Count(); ++k) {
    QImage preview = list.Preview(k);
    // What tells its pixels goes with it, so that the report holds a
    // picture that many layouts show once without hashing it again.
    if (!preview.isNull()) {
      preview.setText(QString::fromLatin1(ReportPictures::kPictureKeyText), QString::fromStdString(list.ContentKey(k)) + QStringLiteral(" %1x%2").arg(preview.width()).arg(preview.height()));
    }
    byName.emplace(list.Facts(k).name, preview);
    byNumber.push_back(preview);
    keys.push_back(list.Facts(k).name + '\0' + list.ContentKey(k));
  }
  RenderOptions options;
  options.graphicsPicture = [byName = std::move(byName)](std::string_view stored) {
    const auto found = byName.find(DecodeWin1252(stored.substr(0, stored.find('\0'))));
    return found == byName.end() ? QImage() : found->second;
  };
  options.embeddedPicture = [byNumber = std::move(byNumber)](int number) {
    return number >= 0 && number < static_cast<int>(byNumber.size()) ? byNumber[static_cast<std::size_t>(number)]
                                                                      : QImage();
  };
  return options;
}

ReportLayout ReportOf(const DocumentReport& report, const PictureList* pictures, ReportCards* cards) {
  ReportLayout layout;
  layout.path = report.source;
  layout.heading = report.shownAs;
  layout.output = report.result == LayoutResult::kConverted ? report.output : std::string();
  if (report.version != kNotIdentified) layout.version = std::string(VersionEntry(report.version));
  // Only a file that was read and is of no known version is no layout (a
  // batch skips it); one that cannot be read fails, and is a layout.
  layout.noLayout = report.version == kNotIdentified && report.result == LayoutResult::kSkipped;
  switch (report.result) {
    case LayoutResult::kConverted: layout.outcome = ReportOutcome::kConverted; break;
    case LayoutResult::kFailed: layout.outcome = ReportOutcome::kFailed; break;
    case LayoutResult::kSkipped: layout.outcome = ReportOutcome::kSkipped; break;
    case LayoutResult::kInterrupted: layout.outcome = ReportOutcome::kInterrupted; break;
    case LayoutResult::kCopied: layout.outcome = ReportOutcome::kCopied; break;
  }
  layout.warnings = report.warnings;
  if (!report.error.empty()) layout.problems.push_back(report.error);
  if (report.moreProblems > 0) layout.problems.push_back(MoreProblemsText(report));
  layout.changes = report.changes;
  if (!report.review) return layout;
  layout.layoutName = report.review->before.name;
  const bool converted = report.result == LayoutResult::kConverted;
  const std::vector<ChangedObject> changed =
      converted ? ChangedObjectsOf(report.changes) : std::vector<ChangedObject>{};
  const CardLayout* after = converted ? &report.review->after : nullptr;
  // A converted layout is drawn from the pictures its conversion decoded;
  // any other as it is, from its graphics folder.
  const auto* kept = dynamic_cast<const QtPictureList*>(pictures);
  std::vector<std::string> keys;
  RenderOptions options;
  if (converted && kept != nullptr && kept->KeepsPreviews()) {
    options = KeptPictures(*kept, keys);
  } else {
    std::error_code error;
    options.graphicsPicture = GraphicsPictures(fs::absolute(PathFromUtf8(report.source), error).parent_path());
    if (converted) options.embeddedPicture = EmbeddedPictures(fs::absolute(PathFromUtf8(report.output), error));
    cards = nullptr;  // pictures known by name only: nothing tells two layouts' pictures apart
  }
  ReportPictures alone;  // the pictures of a card drawn for its row alone
  const auto draw = [&] {
    return DrawReportCard(report.review->before, after, changed, options, cards != nullptr ? cards->Pictures() : alone);
  };
  try {
    if (cards != nullptr) {
      layout.card = cards->Get(ReportCardKey(report.review->before, after, changed, keys), draw);
    } else {
      layout.card = std::make_shared<const ReportCard>(draw());
    }
  } catch (const std::exception&) {
    // A row without its picture.
  }
  return layout;
}

ReportPage ConversionReportPage(std::size_t layouts, const std::string& summary, const std::string& date,
                                const std::vector<std::string>& sources, const std::string& destination) {
  ReportPage page;
  page.kind = ReportKind::kConversion;
  page.title = "Conversion of " + std::to_string(layouts) + (layouts == 1 ? " layout" : " layouts");
  page.headline = summary;
  page.date = date;
  page.version = build::kVersion;
  std::error_code error;
  for (const auto& source : sources) page.sources.push_back(Utf8FromPath(std::filesystem::absolute(PathFromUtf8(source), error)));
  if (!destination.empty()) page.destination = Utf8FromPath(std::filesystem::absolute(PathFromUtf8(destination), error));
  return page;
}

std::any HtmlRows::Made(const DocumentReport& report, const PictureList* pictures) {
  return ReportRow(ReportOf(report, pictures, &cards_));
}

}  // namespace qbd
