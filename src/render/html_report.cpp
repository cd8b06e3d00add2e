#include "render/html_report.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QImageWriter>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "formats/utf8.hpp"

namespace qbd {

namespace {

constexpr int kJpegQuality = 75;

QByteArray Encoded(const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  writer.setQuality(quality);
  writer.setOptimizedWrite(true);  // JPEG: Huffman tables made for the picture, a tenth smaller
  if (!writer.write(image)) return {};
  return bytes;
}

// The outcome's class on the page and its words on the row's badge.
struct OutcomeWords {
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
  return {"failed", "failed"};
}

bool IsFailure(ReportOutcome outcome) {
  return outcome == ReportOutcome::kFailed || outcome == ReportOutcome::kInterrupted ||
         outcome == ReportOutcome::kProblems;
}

// The group of a row on the page: a check's problems first, then what will
// be skipped, then what is ready; a conversion's rows in one group.
int GroupOf(ReportOutcome outcome) {
  switch (outcome) {
    case ReportOutcome::kWillBeSkipped: return 1;
    case ReportOutcome::kReady:
    case ReportOutcome::kWillBeCopied: return 2;
    default: return 0;
  }
}
constexpr int kGroups = 3;

std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The lines of DescribeChanges, so the page words every change as --report does.
std::vector<std::string> Lines(const std::string& text) {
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

void AppendList(std::string& html, std::string_view cls, const std::vector<std::string>& items) {
  if (items.empty()) return;
  html += cls.empty() ? "<ul>" : "<ul class=\"" + std::string(cls) + "\">";
  for (const auto& item : items) html += "<li>" + EscapeHtml(item) + "</li>";
  html += "</ul>";
}

// A list that opens on a click, under "N what".
void AppendDetails(std::string& html, std::string_view cls, std::size_t count, std::string_view one,
                   std::string_view many, const std::vector<std::string>& items, bool open = false) {
  if (items.empty()) return;
  html += "<details class=\"";
  html += cls;
  html += open ? "\" open><summary>" : "\"><summary>";
  html += Counted(count, one, many) + "</summary>";
  AppendList(html, "", items);
  html += "</details>";
}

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
  const std::string prefix = path + ": ";
  return message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message;
}

}  // namespace

ReportPicture EmbedPicture(const QImage& image) {
  if (image.isNull()) return {};
  // A card is opaque, and as JPEG a third of its PNG; PNG keeps the alpha of
  // anything else.
  const bool opaque = !image.hasAlphaChannel();
  const QByteArray best = opaque ? Encoded(image, "JPEG", kJpegQuality) : Encoded(image, "PNG", -1);
  const std::string_view type = opaque ? "image/jpeg" : "image/png";
  if (best.isEmpty()) return {};
  const QByteArray base64 = best.toBase64();
  ReportPicture picture;
  picture.dataUri = "data:" + std::string(type) + ";base64," + std::string(base64.constData(), base64.size());
  picture.width = image.width();
  picture.height = image.height();
  return picture;
}

std::shared_ptr<const PagePicture> ReportPictures::Of(const QImage& image) {
  if (image.isNull()) return nullptr;
  std::string key = image.text(QString::fromLatin1(kPictureKeyText)).toStdString();
  if (key.empty()) {
    // Nothing tells its pixels but the pixels: a layout drawn from its
    // graphics folder (a failure, a check), not the many of a conversion.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const int size[] = {pixels.width(), pixels.height()};
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(size), sizeof size));
    for (int y = 0; y < pixels.height(); ++y) {
      hash.addData(QByteArrayView(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4));
    }
    key = hash.result().toStdString();
  }
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = byKey_.find(key); found != byKey_.end()) {
      if (auto kept = found->second.lock()) return kept;
    }
  }
  auto made = std::make_shared<PagePicture>();
  made->id = "p" + QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256)
                       .toHex()
                       .left(16)
                       .toStdString();
  const QImage small = image.width() > kReportPictureSidePixels || image.height() > kReportPictureSidePixels
                           ? image.scaled(kReportPictureSidePixels, kReportPictureSidePixels, Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation)
                           : image;
  made->picture = EmbedPicture(small);
  made->picture.width = image.width();  // the symbol's view box: the picture as the card has it
  made->picture.height = image.height();
  const std::lock_guard lock(mutex_);
  auto& slot = byKey_[key];
  if (auto kept = slot.lock()) return kept;
  slot = made;
  return made;
}

ReportCard DrawReportCard(const CardLayout& before, const CardLayout* after, const std::vector<ChangedObject>& changed,
                          RenderOptions pictures, ReportPictures& shelf) {
  pictures.dpi = kReportLargeDpi;
  ReportCard card;
  card.comparison = after != nullptr;
  const auto pictureId = [&](const QImage& image) {
    const std::shared_ptr<const PagePicture> picture = shelf.Of(image);
    if (!picture || picture->picture.dataUri.empty()) return std::string();
    if (std::find(card.pictures.begin(), card.pictures.end(), picture) == card.pictures.end()) {
      card.pictures.push_back(picture);
    }
    return picture->id;
  };
  try {
    card.svg = after != nullptr ? RenderComparisonSvg(before, *after, changed, pictures, pictureId)
                                : RenderCardSvg(before, pictures, pictureId);
  } catch (const std::exception& error) {
    card.svg = {};
    card.pictures.clear();
    card.failure = CardNotDrawn(error);
  }
  return card;
}

namespace {

// Appends `text` with its length first, so that no two lists of texts give
// the same bytes.
void AppendKeyPart(QByteArray& key, std::string_view text) {
  const auto size = static_cast<std::uint64_t>(text.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(text.data(), static_cast<qsizetype>(text.size()));
}

template <class T>
void AppendKeyNumber(QByteArray& key, T value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void AppendKeyLayout(QByteArray& key, const CardLayout& layout) {
  AppendKeyPart(key, layout.version);
  AppendKeyPart(key, layout.name);
  AppendKeyNumber(key, layout.objects.size());
  for (const LayoutObject& o : layout.objects) {
    AppendKeyNumber(key, o.slot);
    AppendKeyNumber(key, o.kind);
    AppendKeyNumber(key, static_cast<int>(o.role));
    for (const double v : {o.left, o.top, o.width, o.height, o.fontPoints}) AppendKeyNumber(key, v);
    AppendKeyNumber(key, o.color);
    AppendKeyPart(key, o.text);
    AppendKeyNumber(key, o.pictures.size());
    for (const PictureRef& p : o.pictures) {
      AppendKeyNumber(key, p.number);
      AppendKeyPart(key, p.storedName);
    }
  }
}

}  // namespace

std::string ReportCardKey(const CardLayout& before, const CardLayout* after, const std::vector<ChangedObject>& changed,
                          const std::vector<std::string>& pictureKeys) {
  QByteArray key;
  AppendKeyLayout(key, before);
  AppendKeyNumber(key, after != nullptr);
  if (after != nullptr) AppendKeyLayout(key, *after);
  AppendKeyNumber(key, changed.size());
  for (const ChangedObject& c : changed) {
    AppendKeyNumber(key, c.slot);
    AppendKeyPart(key, c.label);
  }
  AppendKeyNumber(key, pictureKeys.size());
  for (const std::string& p : pictureKeys) AppendKeyPart(key, p);
  return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toStdString();
}

std::shared_ptr<const ReportCard> ReportCards::Get(const std::string& key, const std::function<ReportCard()>& draw) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = byKey_.find(key); found != byKey_.end()) return found->second;
  }
  auto card = std::make_shared<ReportCard>(draw());
  const std::lock_guard lock(mutex_);
  if (const auto found = byKey_.find(key); found != byKey_.end()) return found->second;
  card->id = static_cast<int>(keys_.size());
  keys_.push_back(key);
  byKey_.emplace(key, card);
  return card;
}

void ReportCards::Written(int id) {
  const std::lock_guard lock(mutex_);
  if (id < 0 || id >= static_cast<int>(keys_.size())) return;
  auto& kept = byKey_[keys_[static_cast<std::size_t>(id)]];
  if (kept->svg.markup.empty()) return;
  auto stub = std::make_shared<ReportCard>();
  stub->id = kept->id;
  stub->svg.width = kept->svg.width;
  stub->svg.height = kept->svg.height;
  stub->comparison = kept->comparison;
  kept = std::move(stub);
}

std::string EscapeHtml(std::string_view text) {
  // Valid UTF-8 first, so that the bytes of a character are never split; no
  // byte of a character of two or more bytes is one of those escaped here.
  const std::string utf8 = EscapeInvalidUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\0': out += "\uFFFD"; break;
      default: out += c;
    }
  }
  return out;
}

ReportRowHtml ReportRow(const ReportLayout& layout) {
  ReportRowHtml row;
  std::vector<FieldChange> noticeable;
  std::vector<FieldChange> slight;
  for (const FieldChange& change : layout.changes.changes) (Noticeable(change) ? noticeable : slight).push_back(change);
  const bool changed = !noticeable.empty() || !layout.changes.dropped.empty();
  const OutcomeWords outcome = WordsOf(layout.outcome);
  row.failed = IsFailure(layout.outcome);
  row.group = GroupOf(layout.outcome);
  row.layout = !layout.noLayout;
  row.heading = layout.heading.empty() ? layout.path : layout.heading;
  row.card = layout.card;
  std::vector<std::string> problems;
  for (const auto& problem : layout.problems) problems.push_back(WithoutPath(problem, layout.path));
  if (!problems.empty()) row.cause = problems.front();

  row.attributes = "class=\"row o-" + std::string(outcome.cls) + (changed ? " changed" : "") +
                   (row.failed ? " failed" : "") + (layout.warnings.empty() ? "" : " warned") +
                   (layout.outcome == ReportOutcome::kWillBeSkipped ? " skip" : "") +
                   (layout.outcome == ReportOutcome::kReady || layout.outcome == ReportOutcome::kWillBeCopied ? " ready" : "") +
                   (layout.outcome == ReportOutcome::kSkipped ? " skipped" : "") + "\"";
  if (layout.card) {
    row.alt = EscapeHtml(row.heading) + (layout.card->comparison ? ", before and after" : ", the card as it is");
  }

  // The heading is the row's one line in the table view; what follows it
  // there (.line) sums up the rest.
  std::string line;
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
  const auto describe = [&](std::vector<FieldChange> changes) {
    ChangeReport shown;
    shown.changes = std::move(changes);
    shown.pictureWithParameters = layout.changes.pictureWithParameters;
    return Lines(DescribeChanges(shown));
  };
  if (!noticeable.empty()) {
    AppendDetails(html, "changes", noticeable.size(), "noticeable change", "noticeable changes",
                  describe(noticeable), true);
  }
  if (!slight.empty()) {
    AppendDetails(html, "slight", slight.size(), "slight change (under 0.5 pt and 1 mm)",
                  "slight changes (under 0.5 pt and 1 mm)", describe(slight));
  }
  if (!layout.changes.dropped.empty()) {
    ChangeReport shown;
    shown.dropped = layout.changes.dropped;
    shown.pictureWithParameters = layout.changes.pictureWithParameters;
    AppendDetails(html, "dropped", shown.dropped.size(), "item dropped", "items dropped",
                  Lines(DescribeChanges(shown)));
  }
  std::vector<std::string> pictures;
  for (const auto& picture : layout.changes.pictures) pictures.push_back(PictureLine(picture));
  AppendDetails(html, "pictures", pictures.size(), "picture", "pictures", pictures);
  html += "</div>";
  return row;
}

namespace {

constexpr std::string_view kStyle = R"CSS(
:root{--ink:#1d2127;--muted:#5b6470;--line:#d6dae0;--bg:#f5f6f8;--ok:#1f7a3a;--bad:#b3261e;--warn:#8a5a00;--accent:#2456a6}
*{box-sizing:border-box}
body{margin:0;font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;color:var(--ink);background:var(--bg)}
header{position:sticky;top:0;z-index:2;background:#fff;border-bottom:1px solid var(--line);padding:12px 20px}
h1{font-size:18px;margin:0 0 4px}
.headline{margin:0 0 2px;font-weight:600}
.summary,.facts{margin:0 0 4px;color:var(--muted)}
.facts span,.meta span,.line span{overflow-wrap:anywhere}
.facts span+span:before,.meta span+span:before,.line span:before{content:" \00b7  "}
nav{display:flex;flex-wrap:wrap;gap:6px;align-items:center;margin-top:6px}
nav button{font:inherit;border:1px solid var(--line);background:#fff;border-radius:14px;padding:3px 12px;cursor:pointer}
nav button[aria-pressed=true]{background:var(--accent);border-color:var(--accent);color:#fff}
nav input{font:inherit;flex:1;min-width:180px;max-width:360px;padding:4px 10px;border:1px solid var(--line);border-radius:14px;margin-left:auto}
#failures{margin:12px 20px;padding:8px 14px;background:#fff;border:1px solid #e8c4c0;border-radius:6px}
#failures h2{font-size:15px;margin:4px 0;color:var(--bad)}
#failures ol{margin:4px 0;padding-left:22px}
#failures li{overflow-wrap:anywhere}
main{padding:8px 20px 40px}
.row{display:flex;gap:16px;background:#fff;border:1px solid var(--line);border-radius:6px;padding:10px;margin:0 0 10px;
  content-visibility:auto;contain-intrinsic-size:auto 170px}
.row.hidden{display:none}
figure{margin:0;flex:0 0 320px}
figure svg.card{display:block;width:320px;height:auto;cursor:zoom-in;border-radius:3px;background:#e4e6ea}
svg.pics{position:absolute;width:0;height:0;overflow:hidden}
svg text{white-space:pre;font-family:"DejaVu Sans",Verdana,"Segoe UI",Arial,sans-serif}
.nopic{width:320px;height:100px;box-sizing:border-box;padding:0 12px;display:flex;align-items:center;justify-content:center;text-align:center;overflow-wrap:anywhere;color:var(--muted);background:#eef0f3;border-radius:3px}
.info{min-width:0;flex:1}
.info h2{font-size:15px;margin:0 0 2px;overflow-wrap:anywhere}
.line{display:none}
.meta{margin:0 0 6px;color:var(--muted)}
.path{overflow-wrap:anywhere}
.badge{font-size:12px;font-weight:600;border-radius:10px;padding:1px 8px;vertical-align:2px;color:#fff;background:var(--muted)}
.badge.converted,.badge.ready,.badge.copied,.badge.copy{background:var(--ok)}
.badge.failed,.badge.problems,.badge.interrupted{background:var(--bad)}
ul{margin:4px 0;padding-left:20px}
li{overflow-wrap:anywhere}
.problems li,.cause{color:var(--bad)}
.warnings li{color:var(--warn)}
details{margin:2px 0}
summary{cursor:pointer;color:var(--accent)}
.slight summary{color:var(--muted)}
body.table .row{padding:3px 10px;margin:0;border-radius:0;border-top-width:0;contain-intrinsic-size:auto 30px}
body.table .row:not(.open) figure,body.table .row:not(.open) .info>:not(h2){display:none}
body.table .row h2{cursor:pointer;font-size:14px;margin:0}
body.table .line{display:inline;font-weight:400;color:var(--muted)}
body.table .row.open{padding:10px}
#none{margin:20px;color:var(--muted)}
dialog{max-width:96vw;max-height:96vh;padding:0;border:0;border-radius:6px;box-shadow:0 8px 40px #0008}
dialog::backdrop{background:#000a}
dialog svg.card{display:block;max-width:94vw;max-height:86vh;height:auto;cursor:zoom-out}
dialog p{margin:0;padding:6px 12px;display:flex;justify-content:space-between;gap:12px}
dialog button{font:inherit}
@media (max-width:700px){.row{flex-direction:column}}
)CSS";

// Filters by class; the search goes through each row's text, read once. A
// card's drawing is on the first row that shows it; the others name it by
// number.
constexpr std::string_view kScript = R"JS(
(function(){
  var rows=Array.prototype.slice.call(document.querySelectorAll('main .row'));
  var buttons=document.querySelectorAll('nav button[data-f]');
  var search=document.getElementById('search');
  var none=document.getElementById('none');
  var filter='all', texts=null;
  function count(f){var n=0;rows.forEach(function(r){if(f==='all'||r.classList.contains(f))n++;});return n;}
  buttons.forEach(function(b){b.querySelector('span').textContent=count(b.dataset.f);});
  function apply(){
    var q=search.value.trim().toLowerCase(), shown=0;
    if(q&&!texts)texts=rows.map(function(r){return r.querySelector('.info').textContent.toLowerCase();});
    rows.forEach(function(r,i){
      var on=(filter==='all'||r.classList.contains(filter))&&(!q||texts[i].indexOf(q)>=0);
      r.classList.toggle('hidden',!on);if(on)shown++;
    });
    none.hidden=shown>0;
  }
  buttons.forEach(function(b){b.addEventListener('click',function(){
    filter=b.dataset.f;
    buttons.forEach(function(o){o.setAttribute('aria-pressed',o===b?'true':'false');});
    apply();
  });});
  search.addEventListener('input',apply);
  var view=document.getElementById('view');
  view.addEventListener('click',function(){
    var table=document.body.classList.toggle('table');
    view.setAttribute('aria-pressed',table?'true':'false');
  });
  // A card the page holds already is copied in when its row comes near.
  var fill=function(t){
    var c=t.dataset.card&&document.getElementById(t.dataset.card);if(!c)return;
    t.setAttribute('viewBox',c.getAttribute('viewBox'));
    for(var n=c.firstChild;n;n=n.nextSibling)t.appendChild(n.cloneNode(true));
    delete t.dataset.card;
  };
  var stubs=document.querySelectorAll('figure svg[data-card]');
  if('IntersectionObserver' in window){
    var seen=new IntersectionObserver(function(es){es.forEach(function(e){
      if(e.isIntersecting){fill(e.target);seen.unobserve(e.target);}
    });},{rootMargin:'800px 0px'});
    stubs.forEach(function(s){seen.observe(s);});
  }else{stubs.forEach(fill);}
  var dialog=document.getElementById('large'), big=dialog.querySelector('.big'), caption=dialog.querySelector('span');
  document.querySelector('main').addEventListener('click',function(e){
    var heading=e.target.closest('h2');
    if(heading&&document.body.classList.contains('table')){heading.closest('.row').classList.toggle('open');return;}
    var card=e.target.closest('figure svg.card');if(!card)return;
    fill(card);
    var copy=card.cloneNode(true);
    copy.removeAttribute('id');copy.removeAttribute('width');copy.removeAttribute('height');
    copy.style.width=Math.min(innerWidth*0.94,+card.dataset.w||640)+'px';
    big.replaceChildren(copy);
    caption.textContent=card.closest('.row').querySelector('.path').textContent;
    dialog.showModal();
  });
  dialog.addEventListener('click',function(){dialog.close();});
  dialog.addEventListener('close',function(){big.replaceChildren();});
})();
)JS";

// A source of the page's policy that allows one inline style sheet or
// script, `text` exactly as the page holds it: its SHA-256 in base64.
std::string HashSource(std::string_view text) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// The page loads nothing and runs nothing but its own style sheet and script,
// allowed by their hashes: markup that escaped its escaping could neither run
// a script nor style the page, nor load anything from anywhere.
const std::string& ContentSecurityPolicy() {
  static const std::string policy = "default-src 'none'; img-src data:; style-src " + HashSource(kStyle) +
                                    "; script-src " + HashSource(kScript);
  return policy;
}

struct Filter {
  std::string_view cls, words;
};
constexpr Filter kConversionFilters[] = {
    {"all", "All"}, {"changed", "Noticeable changes"}, {"failed", "Failed"}, {"warned", "With warnings"},
    {"skipped", "Skipped"}};
constexpr Filter kCheckFilters[] = {
    {"all", "All"}, {"failed", "Problems"}, {"skip", "Will be skipped"}, {"ready", "Ready"}, {"warned", "With warnings"}};

}  // namespace

std::string ReportDate() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")).toStdString();
}

std::string ReportComposer::Section(const ReportRowHtml& row) {
  const std::size_t index = rows_++;
  if (row.layout) ++layouts_;
  if (row.failed) {
    failures_ += "<li><a href=\"#r" + std::to_string(index) + "\">" + EscapeHtml(row.heading) + "</a>";
    if (!row.cause.empty()) failures_ += ": " + EscapeHtml(row.cause);
    failures_ += "</li>";
  }
  std::string html = "<section id=\"r" + std::to_string(index) + "\" " + row.attributes + "><figure>";
  if (row.card && !row.card->failure.empty()) {
    html += "<div class=\"nopic\">" + EscapeHtml(row.card->failure) + "</div>";
  } else if (row.card && row.card->svg.width > 0) {
    const ReportCard& card = *row.card;
    const long height = std::lround(kReportCardWidth * card.svg.height / card.svg.width);
    const std::string shown = " class=\"card\" role=\"img\" aria-label=\"" + row.alt + "\" width=\"" +
                              std::to_string(kReportCardWidth) + "\" height=\"" + std::to_string(height) +
                              "\" data-w=\"" + std::to_string(std::lround(card.svg.width)) + "\"";
    if (!card.svg.markup.empty() && (card.id < 0 || cards_.insert(card.id).second)) {
      // Each picture goes on the page before the first card that shows it,
      // as a symbol that every card showing it uses.
      std::string symbols;
      for (const auto& picture : card.pictures) {
        if (!pictures_.insert(picture->id).second) continue;
        const std::string w = std::to_string(picture->picture.width), h = std::to_string(picture->picture.height);
        symbols += "<symbol id=\"" + picture->id + "\" viewBox=\"0 0 " + w + " " + h +
                   "\" preserveAspectRatio=\"none\"><image width=\"" + w + "\" height=\"" + h +
                   "\" preserveAspectRatio=\"none\" href=\"" + picture->picture.dataUri + "\"/></symbol>";
      }
      if (!symbols.empty()) html += "<svg class=\"pics\" aria-hidden=\"true\">" + symbols + "</svg>";
      const std::string id = card.id >= 0 ? " id=\"c" + std::to_string(card.id) + "\"" : std::string();
      // The drawing's own "<svg" gets the page's attributes.
      html += "<svg" + id + shown + card.svg.markup.substr(4);
    } else {
      // A card the page holds already: the page's script copies it in when
      // its row comes near the window.
      html += "<svg" + shown + " data-card=\"c" + std::to_string(card.id) + "\"></svg>";
    }
  } else {
    html += "<div class=\"nopic\">no picture</div>";
  }
  html += "</figure>" + row.html + "</section>\n";
  return html;
}

std::string ReportComposer::Head(const ReportPage& page) const {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      ContentSecurityPolicy() +
      "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + EscapeHtml(page.title) +
      "</title><style>";
  html += kStyle;
  html += "</style></head><body><header><h1>" + EscapeHtml(page.title) + "</h1>";
  const std::string& headline = page.headline.empty() ? page.summary : page.headline;
  html += "<p class=\"headline\">" + EscapeHtml(headline) + "</p>";
  if (!page.summary.empty() && page.summary != headline) html += "<p class=\"summary\">" + EscapeHtml(page.summary) + "</p>";
  html += "<p class=\"facts\">";
  if (!page.date.empty()) html += "<span>" + EscapeHtml(page.date) + "</span>";
  if (!page.version.empty()) html += "<span>qbdconvert " + EscapeHtml(page.version) + "</span>";
  if (!page.sources.empty()) {
    std::string from;
    for (const auto& source : page.sources) from += (from.empty() ? "" : ", ") + source;
    html += "<span>from " + EscapeHtml(from) + "</span>";
  }
  if (!page.destination.empty()) html += "<span>to " + EscapeHtml(page.destination) + "</span>";
  html += "<span>" + Counted(layouts_, "layout", "layouts");
  if (rows_ > layouts_) html += ", " + Counted(rows_ - layouts_, "file that is no layout", "files that are no layout");
  html += "</span></p><nav>";
  const bool check = page.kind == ReportKind::kCheck;
  for (const Filter& f : check ? std::span<const Filter>(kCheckFilters) : std::span<const Filter>(kConversionFilters)) {
    html += "<button type=\"button\" data-f=\"" + std::string(f.cls) + "\" aria-pressed=\"" +
            (f.cls == "all" ? "true" : "false") + "\">" + std::string(f.words) + " <span></span></button>";
  }
  html += "<button type=\"button\" id=\"view\" aria-pressed=\"false\">Table</button>"
          "<input id=\"search\" type=\"search\" placeholder=\"Search names, pictures, messages\" "
          "aria-label=\"Search\"></nav></header>\n";
  if (!failures_.empty()) {
    html += std::string("<section id=\"failures\"><h2>") + (check ? "Problems" : "Failures") + "</h2><ol>" +
            failures_ + "</ol></section>\n";
  }
  html += "<main>\n";
  return html;
}

std::string ReportComposer::Tail() {
  std::string html = "</main><p id=\"none\" hidden>No layout matches.</p>"
                     "<dialog id=\"large\"><div class=\"big\"></div><p><span></span><button type=\"button\">Close</button></p>"
                     "</dialog><script>";
  html += kScript;
  html += "</script></body></html>\n";
  return html;
}

std::string ReportHtml(const ReportPage& page) {
  ReportComposer composer;
  std::string groups[kGroups];
  for (const auto& row : page.rows) groups[std::clamp(row.group, 0, kGroups - 1)] += composer.Section(row);
  std::string html = composer.Head(page);
  for (const auto& group : groups) html += group;
  html += ReportComposer::Tail();
  return html;
}

}  // namespace qbd
