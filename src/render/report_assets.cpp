// The report page's one style sheet and one script, which its
// Content-Security-Policy allows by their hashes.

#include "render/report_assets.hpp"

namespace qbd {

namespace {

// Keeps the report's look and behaviour as two raw string literals in the program and hands them
// out as views, so nothing is read or built at run time. The two depend on each other: the script
// only switches the classes hidden, table and open and sets the property --head, and the rules in
// the style sheet turn these into rows filtered out, a compact list, an opened row and a scroll
// offset. The script runs as soon as the browser reaches it and looks up its elements at once, so
// the page must place it after its header, rows, search field and dialog. Renaming a class or id
// means changing the style, the script and the page's markup together.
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
  content-visibility:auto;contain-intrinsic-size:auto 170px;scroll-margin-top:var(--head,180px)}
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
  // A row a link jumps to (the failures' list) lands below the sticky header.
  var head=function(){document.documentElement.style.setProperty('--head',document.querySelector('header').offsetHeight+8+'px');};
  head();addEventListener('resize',head);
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
    // The first are as likely as not in view as the page opens: at once.
    stubs.forEach(function(s,k){if(k<8)fill(s);else seen.observe(s);});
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

}  // namespace

// The view points into a literal with static storage, so it stays valid for the whole run and
// nobody frees it. It includes the line break right after the opening delimiter and the one before
// the closing one. A hash in the policy covers the exact bytes between the tags, so the page must
// write this text unchanged, with no trimming or indenting, or the browser drops the style. For
// the same reason the text must not contain a closing style tag.
std::string_view ReportStyle() { return kStyle; }
// Same lifetime and byte-for-byte rule as ReportStyle. In the script, a row shows only if it
// passes both filter and search; row texts are cached at the first non-empty search, so later
// changes to them are not found. fill deletes data-card after copying, which makes a second call
// harmless. Stubs 0 to 7 are filled at once, others within 800px of the view, and a click fills
// before cloning, so the enlarged card is not empty. The clone loses its id to avoid a duplicate.
// Its width is capped: in a 1000px window, data-w 1200 gives 940px, and without data-w it is
// 640px.
std::string_view ReportScript() { return kScript; }

}  // namespace qbd
