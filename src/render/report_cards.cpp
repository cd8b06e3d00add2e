// The cards of a report: drawn as SVG once for identical layouts, their
// pictures made small and encoded once for the whole page.

#include "render/report_cards.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QImageWriter>

#include <algorithm>

namespace qbd {

namespace {

// Used for opaque pictures only; the PNG branch passes -1, which leaves the writer at its default.
constexpr int kJpegQuality = 75;

// Encodes in memory. Empty bytes mean the writer failed, which EmbedPicture turns into a picture
// without a data URI.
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

}  // namespace

ReportPicture EmbedPicture(const QImage& image) {
  if (image.isNull()) return {};
  // A card is opaque, and as JPEG a third of its PNG; PNG keeps the alpha of
  // anything else.
  const bool opaque = !image.hasAlphaChannel();
  // hasAlphaChannel goes by the image's format, not its pixels, so a fully opaque picture in a
  // format with alpha still becomes a PNG.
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

// Looks the picture up by its key, encodes it without holding the lock, then looks again before
// storing it. A null image gives a null pointer. An image that could not be encoded still gives an
// entry, with an empty data URI.
std::shared_ptr<const PagePicture> ReportPictures::Of(const QImage& image) {
  if (image.isNull()) return nullptr;
  std::string key = image.text(QString::fromLatin1(kPictureKeyText)).toStdString();
  if (key.empty()) {
    // Nothing tells its pixels but the pixels: a layout drawn from its
    // graphics folder (a failure, a check), not the many of a conversion.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // One format for all, so that equal pixels hash alike whatever format they came in, and so
    // that a pixel is the four bytes the loop counts on.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // The size is hashed first: a 2 by 6 and a 3 by 4 picture of one colour have the same twelve
    // pixels and would otherwise share a key.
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
      // The entry is weak: once the last card showing the picture is gone, lock() gives null and
      // the picture is made again into the same slot.
      if (auto kept = found->second.lock()) return kept;
    }
  }
  auto made = std::make_shared<PagePicture>();
  // Derived from the key alone, so a picture made again after its entry expired gets the same id.
  // The letter in front keeps the id from starting with a digit.
  made->id = "p" + QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256)
                       .toHex()
                       .left(16)
                       .toStdString();
  // Scales down only, keeping the proportions: with a limit of S, a picture of 2S by S becomes S
  // by S/2, and a smaller one is encoded as it is.
  const QImage small = image.width() > kReportPictureSidePixels || image.height() > kReportPictureSidePixels
                           ? image.scaled(kReportPictureSidePixels, kReportPictureSidePixels, Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation)
                           : image;
  made->picture = EmbedPicture(small);
  made->picture.width = image.width();  // the symbol's view box: the picture as the card has it
  made->picture.height = image.height();
  const std::lock_guard lock(mutex_);
  auto& slot = byKey_[key];
  // Another thread may have stored the same picture meanwhile. Its object wins, so that cards
  // share one pointer, which DrawReportCard compares to list a picture once.
  if (auto kept = slot.lock()) return kept;
  slot = made;
  return made;
}

ReportCard DrawReportCard(const CardLayout& before, const CardLayout* after, const std::vector<ChangedObject>& changed,
                          RenderOptions pictures, ReportPictures& shelf) {
  // The options came by value, so the caller's keep their own resolution.
  pictures.dpi = kReportLargeDpi;
  ReportCard card;
  card.comparison = after != nullptr;
  // Gives the drawing a picture's id and notes the picture on the card. The card's shared pointers
  // are what keep the shelf's weak entries alive. An empty id makes SvgSurface::Picture leave the
  // picture out.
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
    // Pictures may have been noted before the drawing threw; a failed card must not hold them.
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
  // With the lengths in front, "ab" then "c" differs from "a" then "bc", though both join to
  // "abc".
  const auto size = static_cast<std::uint64_t>(text.size());
  key.append(reinterpret_cast<const char*>(&size), sizeof size);
  key.append(text.data(), static_cast<qsizetype>(text.size()));
}

template <class T>
void AppendKeyNumber(QByteArray& key, T value) {
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Each list is preceded by its count, so that the end of one object's pictures cannot be read as
// the start of the next object. A field that affects the drawing has to be added here, or
// differing layouts would share a card.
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
  // The 32 raw bytes of the hash, not hex: fit as a map key, not for printing.
  return QCryptographicHash::hash(key, QCryptographicHash::Sha256).toStdString();
}

// `draw` runs without the lock, so slow drawings do not hold up other threads. If it throws,
// nothing is stored and no number is used up. A card with a `failure` is kept like any other.
std::shared_ptr<const ReportCard> ReportCards::Get(const std::string& key, const std::function<ReportCard()>& draw) {
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = byKey_.find(key); found != byKey_.end()) return found->second;
  }
  auto card = std::make_shared<ReportCard>(draw());
  const std::lock_guard lock(mutex_);
  if (const auto found = byKey_.find(key); found != byKey_.end()) return found->second;
  // The number is the key's index in keys_, counted from 0, and is set before other threads can
  // see the card. Written relies on this to get from id to key.
  card->id = static_cast<int>(keys_.size());
  keys_.push_back(key);
  byKey_.emplace(key, card);
  return card;
}

void ReportCards::Written(int id) {
  const std::lock_guard lock(mutex_);
  if (id < 0 || id >= static_cast<int>(keys_.size())) return;
  auto& kept = byKey_[keys_[static_cast<std::size_t>(id)]];
  // Already reduced, or a card that failed; the latter must keep its `failure` text.
  if (kept->svg.markup.empty()) return;
  // A new object replaces the entry instead of the old one being emptied, because rows still to be
  // written may hold the old card. The new one lists no pictures, so it keeps none alive.
  auto stub = std::make_shared<ReportCard>();
  stub->id = kept->id;
  stub->svg.width = kept->svg.width;
  stub->svg.height = kept->svg.height;
  stub->comparison = kept->comparison;
  kept = std::move(stub);
}

}  // namespace qbd
