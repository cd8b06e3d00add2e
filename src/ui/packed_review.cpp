/*
 * Packs a reviewed run, that is its report, its before and after states and its two paths, into
 * one compressed byte array, and rebuilds a run from it on request. The constructor streams the
 * parts through the overloads of Put, and Unpacked() reads them through the matching overloads of
 * Get. A record is broken down into its members until only numbers, flags and strings are left.
 * The stream holds no field names, so each Get must read in the order and widths its Put wrote;
 * one value out of step shifts all that follow.
 */
#include "ui/packed_review.hpp"

#include <QDataStream>
#include <QIODevice>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "formats/utf8.hpp"

namespace qbd::ui {

namespace {

// Every field of the records, in the order they are declared: a field added
// to one of them is added here too, or "What changed…" of "Convert layouts"
// goes without it (packed_review_test compares every field of a real run).

// Each record's pair, declared first so that the templates below find them.
void Put(QDataStream& out, int value);
void Get(QDataStream& in, int& value);
void Put(QDataStream& out, const FieldChange& c);
void Get(QDataStream& in, FieldChange& c);
void Put(QDataStream& out, const DroppedItem& d);
void Get(QDataStream& in, DroppedItem& d);
void Put(QDataStream& out, const PictureReport& p);
void Get(QDataStream& in, PictureReport& p);
void Put(QDataStream& out, const PictureRef& p);
void Get(QDataStream& in, PictureRef& p);
void Put(QDataStream& out, const LayoutObject& o);
void Get(QDataStream& in, LayoutObject& o);

// Stands before the templates because argument-dependent lookup would not find an overload for
// std::string in this namespace.
void Put(QDataStream& out, const std::string& text) {
  // fromRawData() borrows the string's buffer without a copy, which is enough because the bytes
  // are written within this statement. A length goes first, so "ab" takes four bytes of length and
  // two of text, and a zero byte inside the text survives.
  out << QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
}
void Get(QDataStream& in, std::string& text) {
  QByteArray bytes;
  in >> bytes;
  text = bytes.toStdString();
}

template <class T>
void Put(QDataStream& out, const std::optional<T>& value) {
  // The flag tells the reader whether a value follows; an empty optional is the flag alone.
  out << value.has_value();
  if (value) Put(out, *value);
}
template <class T>
void Get(QDataStream& in, std::optional<T>& value) {
  bool has = false;
  in >> has;
  value.reset();
  // The value is made in place with its defaults, then filled by the overload for its type.
  if (has) Get(in, value.emplace());
}

void Put(QDataStream& out, int value) { out << static_cast<qint32>(value); }
void Get(QDataStream& in, int& value) {
  qint32 read = 0;
  in >> read;
  value = read;
}

template <class T>
void Put(QDataStream& out, const std::vector<T>& items) {
  // The count leads, so {7, 9} becomes 2, 7, 9 and an empty vector a single 0.
  out << static_cast<quint32>(items.size());
  for (const T& item : items) Put(out, item);
}
template <class T>
void Get(QDataStream& in, std::vector<T>& items) {
  quint32 count = 0;
  in >> count;
  items.clear();
  // Never more than the bytes could hold: the stream is ours, but a count
  // is not trusted to size anything.
  for (quint32 k = 0; k < count && in.status() == QDataStream::Ok; ++k) Get(in, items.emplace_back());
}

void Put(QDataStream& out, const FieldChange& c) {
  Put(out, c.object);
  Put(out, c.kind);
  Put(out, c.field);
  // The variant's index goes ahead of its value, as the two alternatives differ in width: an
  // integer 5 is written as 0, then four bytes.
  out << static_cast<qint32>(c.from) << static_cast<quint8>(c.to.index());
  if (const auto* integer = std::get_if<std::int32_t>(&c.to)) {
    out << static_cast<qint32>(*integer);
  } else {
    out << std::get<double>(c.to);
  }
  Put(out, c.reason);
}
void Get(QDataStream& in, FieldChange& c) {
  Get(in, c.object);
  Get(in, c.kind);
  Get(in, c.field);
  qint32 from = 0;
  quint8 which = 0;
  in >> from >> which;
  c.from = from;
  // Index 0 stands for the integer, so std::int32_t has to stay the variant's first alternative.
  if (which == 0) {
    qint32 to = 0;
    in >> to;
    c.to = std::int32_t{to};
  } else {
    double to = 0;
    in >> to;
    c.to = to;
  }
  Get(in, c.reason);
}

void Put(QDataStream& out, const DroppedItem& d) {
  Put(out, d.what);
  Put(out, d.index);
  Put(out, d.object);
  Put(out, d.kind);
  Put(out, d.name);
}
void Get(QDataStream& in, DroppedItem& d) {
  Get(in, d.what);
  Get(in, d.index);
  Get(in, d.object);
  Get(in, d.kind);
  Get(in, d.name);
}

void Put(QDataStream& out, const PictureReport& p) {
  Put(out, p.number);
  Put(out, p.name);
  Put(out, p.file);
  Put(out, p.format);
  Put(out, p.width);
  Put(out, p.height);
  out << static_cast<qint64>(p.bytes);
  Put(out, p.orientation);
}
void Get(QDataStream& in, PictureReport& p) {
  Get(in, p.number);
  Get(in, p.name);
  Get(in, p.file);
  Get(in, p.format);
  Get(in, p.width);
  Get(in, p.height);
  qint64 bytes = 0;
  in >> bytes;
  p.bytes = bytes;
  Get(in, p.orientation);
}

void Put(QDataStream& out, const PictureRef& p) {
  Put(out, p.number);
  Put(out, p.storedName);
}
void Get(QDataStream& in, PictureRef& p) {
  Get(in, p.number);
  Get(in, p.storedName);
}

void Put(QDataStream& out, const LayoutObject& o) {
  Put(out, o.slot);
  Put(out, o.kind);
  // The enumeration travels as an int, and Get casts it back.
  Put(out, static_cast<int>(o.role));
  out << o.left << o.top << o.width << o.height;
  Put(out, o.text);
  out << o.fontPoints << static_cast<quint32>(o.color);
  Put(out, o.pictures);
}
void Get(QDataStream& in, LayoutObject& o) {
  Get(in, o.slot);
  Get(in, o.kind);
  int role = 0;
  Get(in, role);
  o.role = static_cast<ObjectRole>(role);
  in >> o.left >> o.top >> o.width >> o.height;
  Get(in, o.text);
  // Read into a local of the exact width Put cast to, then assigned to the member.
  quint32 color = 0;
  in >> o.fontPoints >> color;
  o.color = color;
  Get(in, o.pictures);
}

void Put(QDataStream& out, const CardLayout& l) {
  Put(out, l.version);
  Put(out, l.name);
  Put(out, l.objects);
}
void Get(QDataStream& in, CardLayout& l) {
  Get(in, l.version);
  Get(in, l.name);
  Get(in, l.objects);
}

void Put(QDataStream& out, const ChangeReport& r) {
  Put(out, r.changes);
  Put(out, r.carried);
  Put(out, r.dropped);
  Put(out, r.pictures);
  out << r.pictureWithParameters;
}
void Get(QDataStream& in, ChangeReport& r) {
  Get(in, r.changes);
  Get(in, r.carried);
  Get(in, r.dropped);
  Get(in, r.pictures);
  in >> r.pictureWithParameters;
}

}  // namespace

PackedReview::PackedReview(const ReviewedRun& run) {
  QByteArray bytes;
  {
    // The inner block ends the stream before its bytes are compressed.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    Put(out, run.review.report);
    Put(out, run.review.before);
    Put(out, run.review.after);
    Put(out, Utf8FromPath(run.sourcePath));
    Put(out, Utf8FromPath(run.destination));
  }
  // Level 1 is zlib's fastest, trading some size for speed.
  bytes_ = qCompress(bytes, 1);
  bytes_.squeeze();  // qCompress leaves room for the worst case
}

ReviewedRun PackedReview::Unpacked() const {
  ReviewedRun run;
  // Each call decompresses and decodes afresh, leaving the packed bytes as they were. The local
  // array must outlive the stream that reads it.
  const QByteArray bytes = qUncompress(bytes_);
  QDataStream in(bytes);
  Get(in, run.review.report);
  Get(in, run.review.before);
  Get(in, run.review.after);
  std::string source, destination;
  // The paths were stored as UTF-8 text, source first, so they are read as strings before being
  // turned back into paths.
  Get(in, source);
  Get(in, destination);
  run.sourcePath = PathFromUtf8(source);
  run.destination = PathFromUtf8(destination);
  return run;
}

}  // namespace qbd::ui
