#include "render/html_report.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageWriter>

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

std::string_view OutcomeName(ReportOutcome outcome) {
  switch (outcome) {
    case ReportOutcome::kConverted: return "converted";
    case ReportOutcome::kFailed: return "failed";
    case ReportOutcome::kSkipped: return "skipped";
    case ReportOutcome::kInterrupted: return "interrupted";
    case ReportOutcome::kReady: return "ready";
    case ReportOutcome::kProblems: return "problems";
  }
  return "failed";
}

bool IsFailure(ReportOutcome outcome) {
  return outcome == ReportOutcome::kFailed || outcome == ReportOutcome::kInterrupted ||
         outcome == ReportOutcome::kProblems;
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
                   std::string_view many, const std::vector<std::string>& items) {
  if (items.empty()) return;
  html += "<details class=\"";
  html += cls;
  html += "\"><summary>" + std::to_string(count) + " " + std::string(count == 1 ? one : many) + "</summary>";
  AppendList(html, "", items);
  html += "</details>";
}

std::string PictureLine(const PictureReport& p) {
  std::string line = "picture " + std::to_string(p.number) + ": \u201c" + p.name + "\u201d from graphics/" + p.file;
  if (!p.format.empty()) line += ", " + p.format;
  line += ", " + std::to_string(p.width) + " \u00d7 " + std::to_string(p.height) + " pixels";
  if (p.bytes > 0) line += ", " + std::to_string(p.bytes) + " bytes embedded";
  if (p.orientation != 1) line += ", EXIF orientation " + std::to_string(p.orientation);
  return line;
}

std::string FileName(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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

ReportPicture DrawReportPicture(const CardLayout& before, const CardLayout* after,
                                const std::vector<ChangedObject>& changed, RenderOptions pictures) {
  pictures.dpi = kReportDpi;
  ReportPicture picture = EmbedPicture(after != nullptr ? RenderComparison(before, *after, changed, pictures)
                                                        : RenderCard(before, pictures));
  picture.comparison = after != nullptr;
  return picture;
}

std::vector<FieldChange> VisibleChanges(const ChangeReport& report) { return report.changes; }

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
  const std::vector<FieldChange> visible = VisibleChanges(layout.changes);
  const bool changed = !visible.empty() || !layout.changes.dropped.empty();
  const std::string_view outcome = OutcomeName(layout.outcome);
  row.failed = IsFailure(layout.outcome);
  row.path = layout.path;
  std::vector<std::string> problems;
  for (const auto& problem : layout.problems) problems.push_back(WithoutPath(problem, layout.path));
  if (!problems.empty()) row.cause = problems.front();

  row.attributes = "class=\"row o-" + std::string(outcome) + (changed ? " changed" : "") + (row.failed ? " failed" : "") +
                   (layout.warnings.empty() ? "" : " warned") + "\"";

  std::string& html = row.html;
  html += "<figure>";
  if (!layout.picture.dataUri.empty()) {
    const std::string alt =
        EscapeHtml(FileName(layout.path)) + (layout.picture.comparison ? ", before and after" : ", the card as it is");
    // The picture is put in place by the page's script when its row comes
    // near the window, so that a page of a thousand rows decodes only what
    // is looked at.
    html += "<img decoding=\"async\" alt=\"" + alt + "\" width=\"" + std::to_string(layout.picture.width) +
            "\" height=\"" + std::to_string(layout.picture.height) + "\" data-src=\"" + layout.picture.dataUri +
            "\">";
  } else {
    html += "<div class=\"nopic\">no picture</div>";
  }
  html += "</figure><div class=\"info\"><h2><span class=\"name\">" + EscapeHtml(FileName(layout.path)) +
          "</span> <span class=\"badge " + std::string(outcome) + "\">" + std::string(outcome) + "</span></h2>";
  html += "<p class=\"meta\">";
  if (!layout.version.empty()) html += "<span>" + EscapeHtml(layout.version) + "</span>";
  if (!layout.layoutName.empty()) html += "<span>layout \u201c" + EscapeHtml(layout.layoutName) + "\u201d</span>";
  html += "<span class=\"path\">" + EscapeHtml(layout.path);
  if (!layout.output.empty()) html += " \u2192 " + EscapeHtml(layout.output);
  html += "</span></p>";

  AppendList(html, "problems", problems);
  AppendList(html, "warnings", layout.warnings);
  if (!visible.empty()) {
    ChangeReport shown;
    shown.changes = visible;
    AppendDetails(html, "changes", visible.size(), "visible change", "visible changes",
                  Lines(DescribeChanges(shown)));
  }
  if (!layout.changes.dropped.empty()) {
    ChangeReport shown;
    shown.dropped = layout.changes.dropped;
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
.summary{margin:0 0 8px;font-weight:600}
nav{display:flex;flex-wrap:wrap;gap:6px;align-items:center}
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
figure img{display:block;width:320px;height:auto;cursor:zoom-in;border-radius:3px;background:#e4e6ea}
.nopic{width:320px;height:100px;display:flex;align-items:center;justify-content:center;color:var(--muted);background:#eef0f3;border-radius:3px}
.info{min-width:0;flex:1}
.info h2{font-size:15px;margin:0 0 2px;overflow-wrap:anywhere}
.meta{margin:0 0 6px;color:var(--muted)}
.meta span+span:before{content:" \00b7  "}
.path{overflow-wrap:anywhere}
.badge{font-size:12px;font-weight:600;border-radius:10px;padding:1px 8px;vertical-align:2px;color:#fff;background:var(--muted)}
.badge.converted,.badge.ready{background:var(--ok)}
.badge.failed,.badge.problems,.badge.interrupted{background:var(--bad)}
ul{margin:4px 0;padding-left:20px}
li{overflow-wrap:anywhere}
.problems li{color:var(--bad)}
.warnings li{color:var(--warn)}
details{margin:2px 0}
summary{cursor:pointer;color:var(--accent)}
#none{margin:20px;color:var(--muted)}
dialog{max-width:96vw;max-height:96vh;padding:0;border:0;border-radius:6px;box-shadow:0 8px 40px #0008}
dialog::backdrop{background:#000a}
dialog img{display:block;max-width:94vw;max-height:86vh;height:auto;object-fit:contain;cursor:zoom-out}
dialog p{margin:0;padding:6px 12px;display:flex;justify-content:space-between;gap:12px}
dialog button{font:inherit}
@media (max-width:700px){.row{flex-direction:column}}
)CSS";

// Filters by class; the search goes through each row's text, read once.
constexpr std::string_view kScript = R"JS(
(function(){
  var rows=Array.prototype.slice.call(document.querySelectorAll('main .row'));
  var buttons=document.querySelectorAll('nav button');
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
  var show=function(img){if(!img.src&&img.dataset.src)img.src=img.dataset.src;};
  var imgs=document.querySelectorAll('figure img[data-src]');
  if('IntersectionObserver' in window){
    var seen=new IntersectionObserver(function(es){es.forEach(function(e){
      if(e.isIntersecting){show(e.target);seen.unobserve(e.target);}
    });},{rootMargin:'800px 0px'});
    // The first rows are in view as the page opens: theirs at once.
    imgs.forEach(function(i,k){if(k<8)show(i);else seen.observe(i);});
  }else{imgs.forEach(show);}
  var dialog=document.getElementById('large'), large=dialog.querySelector('img'), caption=dialog.querySelector('span');
  document.querySelector('main').addEventListener('click',function(e){
    var img=e.target.closest('figure img');if(!img)return;
    large.src=img.dataset.src;large.alt=img.alt;
    large.style.width=Math.min(innerWidth*0.94,img.getAttribute('width')*1.5)+'px';
    caption.textContent=img.closest('.row').querySelector('.path').textContent;
    dialog.showModal();
  });
  dialog.addEventListener('click',function(){dialog.close();});
  dialog.addEventListener('close',function(){large.removeAttribute('src');});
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

}  // namespace

std::string ReportHtml(const ReportPage& page) {
  std::size_t size = 16384;
  for (const auto& row : page.rows) size += row.html.size() + row.attributes.size() + 64;
  std::string html;
  html.reserve(size);
  html +=
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      ContentSecurityPolicy() +
      "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + EscapeHtml(page.title) +
      "</title><style>";
  html += kStyle;
  html += "</style></head><body><header><h1>" + EscapeHtml(page.title) + "</h1><p class=\"summary\">" +
          EscapeHtml(page.summary) +
          "</p><nav><button type=\"button\" data-f=\"all\" aria-pressed=\"true\">All <span></span></button>"
          "<button type=\"button\" data-f=\"changed\" aria-pressed=\"false\">Changed <span></span></button>"
          "<button type=\"button\" data-f=\"failed\" aria-pressed=\"false\">Failed <span></span></button>"
          "<button type=\"button\" data-f=\"warned\" aria-pressed=\"false\">With warnings <span></span></button>"
          "<input id=\"search\" type=\"search\" placeholder=\"Search names, pictures, messages\" "
          "aria-label=\"Search\"></nav></header>\n";

  std::string failures;
  for (std::size_t i = 0; i < page.rows.size(); ++i) {
    const auto& row = page.rows[i];
    if (!row.failed) continue;
    failures += "<li><a href=\"#r" + std::to_string(i) + "\">" + EscapeHtml(row.path) + "</a>";
    if (!row.cause.empty()) failures += ": " + EscapeHtml(row.cause);
    failures += "</li>";
  }
  if (!failures.empty()) html += "<section id=\"failures\"><h2>Failures</h2><ol>" + failures + "</ol></section>\n";

  html += "<main>\n";
  for (std::size_t i = 0; i < page.rows.size(); ++i) {
    const auto& row = page.rows[i];
    html += "<section id=\"r" + std::to_string(i) + "\" " + row.attributes + ">" + row.html + "</section>\n";
  }
  html += "</main><p id=\"none\" hidden>No layout matches.</p>"
          "<dialog id=\"large\"><img alt=\"\"><p><span></span><button type=\"button\">Close</button></p></dialog>"
          "<script>";
  html += kScript;
  html += "</script></body></html>\n";
  return html;
}

}  // namespace qbd
