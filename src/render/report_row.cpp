// One row of a report: a layout's outcome, warnings, problems and changes in
// the page's markup, beside its card.

#include "render/html_report.hpp"

#include "formats/utf8.hpp"

namespace qbd {

namespace {

// The outcome's class on the page and its words on the row's badge.
struct OutcomeWords {
  // Views of string literals, so they stay valid after WordsOf returns.
  std::string_view cls, words;
};
OutcomeWords WordsOf(ReportOutcome outcome) {
  switch (outcome) {
    case ReportOutcome::kConverted: return {"converted", "converted"};
    case ReportOutcome::kFailed: return {"failed", "failed"};
    case ReportOutcome::kSkipped: return {"skipped", "skipped"};
    case ReportOutcome::kInterrupted: return {"interrupted", "interrupted"};
    case ReportOutcome::kReady: return {"ready", "ready"};
    case ReportOutcome::kProblems: return {"problems", "will fail"};
    case ReportOutcome::kWillBeSkipped: return {"skip", "will be skipped"};
    case ReportOutcome::kCopied: return {"copied", "copied: already 7.0"};
    case ReportOutcome::kWillBeCopied: return {"copy", "will be copied"};
  }
  // A value that matches no case still gets a class and words.
  return {"failed", "failed"};
}

// Sets the row's `failed` flag and class. An interrupted layout and a check's problems count as
// well as a plain failure.
bool IsFailure(ReportOutcome outcome) {
  return outcome == ReportOutcome::kFailed || outcome == ReportOutcome::kInterrupted ||
         outcome == ReportOutcome::kProblems;
}

// The group of a row on the page: a check's problems first, then what will
// be skipped, then what is ready; a conversion's rows in one group.
int GroupOf(ReportOutcome outcome) {
  // The default takes a check's problems and also a conversion's outcomes, kSkipped and kCopied
  // among them; only the outcomes that foretell something are set apart.
  switch (outcome) {
    case ReportOutcome::kWillBeSkipped: return 1;
    case ReportOutcome::kReady:
    case ReportOutcome::kWillBeCopied: return 2;
    default: return 0;
  }
}

// Zero takes the plural: "0 warnings", "1 warning", "2 warnings".
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The lines of DescribeChanges, so the page words every change as --report does.
std::vector<std::string> Lines(const std::string& text) {
  // A newline at the end adds no empty item, but an empty line in between is kept: "a\n\nb\n"
  // gives "a", "" and "b".
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Items are escaped here, so callers pass plain text; escaping it before would show the entities
// on the page. `cls` goes in as it is and must be a plain class name. No items, no list.
void AppendList(std::string& html, std::string_view cls, const std::vector<std::string>& items) {
  if (items.empty()) return;
  html += cls.empty() ? "<ul>" : "<ul class=\"" + std::string(cls) + "\">";
  for (const auto& item : items) html += "<li>" + EscapeHtml(item) + "</li>";
  html += "</ul>";
}

// A list that opens on a click, under "N what".
void AppendDetails(std::string& html, std::string_view cls, std::size_t count, std::string_view one,
                   std::string_view many, const std::vector<std::string>& items, bool open = false) {
  // Whether anything is written depends on `items`, while the summary shows `count`. The two are
  // separate because a description may have more or fewer lines than there are changes.
  if (items.empty()) return;
  html += "<details class=\"";
  html += cls;
  html += open ? "\" open><summary>" : "\"><summary>";
  html += Counted(count, one, many) + "</summary>";
  AppendList(html, "", items);
  html += "</details>";
}

// Plain text, escaped later by AppendList. Facts that say nothing are left out: an empty format,
// zero bytes, and orientation 1, which in EXIF means upright.
std::string PictureLine(const PictureReport& p) {
  std::string line = "picture " + std::to_string(p.number) + ": \u201c" + p.name + "\u201d from " + ShownPath("graphics/" + p.file);
  if (!p.format.empty()) line += ", " + p.format;
  line += ", " + std::to_string(p.width) + " \u00d7 " + std::to_string(p.height) + " pixels";
  if (p.bytes > 0) line += ", " + std::to_string(p.bytes) + " bytes embedded";
  if (p.orientation != 1) line += ", EXIF orientation " + std::to_string(p.orientation);
  return line;
}

// A message as the row shows it: under the layout's path, without it.
std::string WithoutPath(const std::string& message, const std::string& path) {
  // Only a prefix at the very start is cut: for the path "a/b", "a/b: no font" becomes "no font",
  // while "in a/b: no font" stays whole.
  const std::string prefix = path + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

// Sorts the changes by whether a person would notice them, fills the fields the page needs apart
// from the markup, then builds the text block in the order heading, meta line, problems, warnings,
// changes, pictures. `heading` and `cause` are returned unescaped, `alt` and `html` escaped.
ReportRowHtml ReportRow(const ReportLayout& layout) {
  ReportRowHtml row;
  std::vector<FieldChange> noticeable;
  std::vector<FieldChange> slight;
  for (const FieldChange& change : layout.changes.changes) (Noticeable(change) ? noticeable : slight).push_back(change);
  // Slight changes alone do not mark a row as changed; a dropped item does.
  const bool changed = !noticeable.empty() || !layout.changes.dropped.empty();
  const OutcomeWords outcome = WordsOf(layout.outcome);
  row.failed = IsFailure(layout.outcome);
  row.group = GroupOf(layout.outcome);
  row.layout = !layout.noLayout;
  row.heading = layout.heading.empty() ? layout.path : layout.heading;
  row.card = layout.card;
  std::vector<std::string> problems;
  for (const auto& problem : layout.problems) problems.push_back(WithoutPath(problem, layout.path));
  // The first problem stands for the row, already without its path.
  if (!problems.empty()) row.cause = problems.front();

  // The classes add up: a layout that will be skipped, with one warning, gets "row o-skip warned
  // skip", and one that will be copied gets "row o-copy ready". "ready" thus covers two outcomes
  // that the o- class tells apart.
  row.attributes = "class=\"row o-" + std::string(outcome.cls) + (changed ? " changed" : "") +
                   (row.failed ? " failed" : "") + (layout.warnings.empty() ? "" : " warned") +
                   (layout.outcome == ReportOutcome::kWillBeSkipped ? " skip" : "") +
                   (layout.outcome == ReportOutcome::kReady || layout.outcome == ReportOutcome::kWillBeCopied ? " ready" : "") +
                   (layout.outcome == ReportOutcome::kSkipped ? " skipped" : "") + "\"";
  // Without a card there is nothing to describe, and `alt` stays empty.
  if (layout.card) {
    row.alt = EscapeHtml(row.heading) + (layout.card->comparison ? ", before and after" : ", the card as it is");
  }

  // The heading is the row's one line in the table view; what follows it
  // there (.line) sums up the rest.
  std::string line;
  // Each part appears only when it has something to say. Slight changes are not counted here.
  if (!layout.version.empty()) line += "<span>" + EscapeHtml(layout.version) + "</span>";
  if (!noticeable.empty()) line += "<span>" + Counted(noticeable.size(), "noticeable change", "noticeable changes") + "</span>";
  if (!layout.changes.dropped.empty()) {
    line += "<span>" + Counted(layout.changes.dropped.size(), "item dropped", "items dropped") + "</span>";
  }
  if (!layout.warnings.empty()) line += "<span>" + Counted(layout.warnings.size(), "warning", "warnings") + "</span>";
  if (!problems.empty()) line += "<span class=\"cause\">" + EscapeHtml(problems.front()) + "</span>";

  std::string& html = row.html;
  html += "<div class=\"info\"><h2><span class=\"name\">" + EscapeHtml(row.heading) + "</span> <span class=\"badge " +
          std::string(outcome.cls) + "\">" + std::string(outcome.words) + "</span><span class=\"line\">" + line +
          "</span></h2>";
  html += "<p class=\"meta\">";
  if (!layout.version.empty()) html += "<span>" + EscapeHtml(layout.version) + "</span>";
  if (!layout.layoutName.empty()) html += "<span>layout \u201c" + EscapeHtml(layout.layoutName) + "\u201d</span>";
  html += "<span class=\"path\">" + EscapeHtml(layout.path);
  if (!layout.output.empty()) html += " \u2192 " + EscapeHtml(layout.output);
  html += "</span></p>";

  AppendList(html, "problems", problems);
  AppendList(html, "warnings", layout.warnings);
  // Describes a report that holds only the given changes, so that dropped items and pictures,
  // which have lists of their own, are not repeated.
  const auto describe = [&](std::vector<FieldChange> changes) {
    ChangeReport shown;
    shown.changes = std::move(changes);
    shown.pictureWithParameters = layout.changes.pictureWithParameters;
    return Lines(DescribeChanges(shown));
  };
  if (!noticeable.empty()) {
    // The one list that starts open; the slight changes, dropped items and pictures below wait for
    // a click.
    AppendDetails(html, "changes", noticeable.size(), "noticeable change", "noticeable changes",
                  describe(noticeable), true);
  }
  if (!slight.empty()) {
    AppendDetails(html, "slight", slight.size(), "slight change (under 0.5 pt and 1 mm)",
                  "slight changes (under 0.5 pt and 1 mm)", describe(slight));
  }
  if (!layout.changes.dropped.empty()) {
    // The reverse of `describe`: only the dropped items, without the changes listed above.
    ChangeReport shown;
    shown.dropped = layout.changes.dropped;
    shown.pictureWithParameters = layout.changes.pictureWithParameters;
    AppendDetails(html, "dropped", shown.dropped.size(), "item dropped", "items dropped",
                  Lines(DescribeChanges(shown)));
  }
  std::vector<std::string> pictures;
  for (const auto& picture : layout.changes.pictures) pictures.push_back(PictureLine(picture));
  // Needs no test of its own, since AppendDetails writes nothing for an empty list.
  AppendDetails(html, "pictures", pictures.size(), "picture", "pictures", pictures);
  html += "</div>";
  // `html` holds the info block alone; the row's attributes, card and alt text go back as separate
  // fields.
  return row;
}

}  // namespace qbd
