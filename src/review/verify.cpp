/*
 * Checks a 7.0 document in one pass from front to back and returns either one problem, with its
 * place and offset, or the picture count. The header, the tables and the gaps between them are
 * first read whole into memory and checked there by file offset; the pictures then stream from the
 * same reader, which must stand exactly at the end of the object table at that point. The checks
 * build on each other: the length check makes the later offset reads valid, and the checked counts
 * bound the loops over the directory and the object slots. The strict profile adds the values that
 * a conversion writes. A file and a block of memory differ just in the byte source handed to the
 * verifier.
 */
#include "review/verify.hpp"
#include "formats/object_kinds.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "review/byte_stream.hpp"
#include "review/png_check.hpp"

namespace qbd {

std::string VerifyProblem::Text() const { return where + " at offset " + std::to_string(offset) + ": " + what; }

// A problem takes precedence over the count, which may already be set when a later check fails.
// The singular is for exactly 1, so an empty document reads "sound (0 pictures)".
std::string VerifyResult::Text() const {
  if (problem) return problem->Text();
  return "sound (" + std::to_string(pictureCount) + (pictureCount == 1 ? " picture)" : " pictures)");
}

namespace {

using review::ByteSource;
using review::StreamReader;

// Sections as 0-based offsets: [begin, end).
constexpr std::int64_t kHeaderOffset = container70::kHeaderPosition - 1;
// The begin constants lose 1 to turn 1-based positions into offsets, but the end constants are
// used as they are: the 1-based number of a last byte equals the 0-based offset just past it.
// Bytes 1 to 10 are [0, 10).
constexpr std::int64_t kHeaderEnd = container70::kHeaderEnd;
constexpr std::int64_t kDataFieldTableOffset = container70::kDataFieldTablePosition - 1;
constexpr std::int64_t kDataFieldTableEnd = container70::kDataFieldTableEnd;
constexpr std::int64_t kObjectTableOffset = container70::kObjectTablePosition - 1;
constexpr std::int64_t kObjectTableEnd = container70::kObjectTableEnd;
constexpr std::int64_t kPictureAreaOffset = container70::kPictureAreaPosition - 1;
constexpr std::int64_t kObjectSize = DiskSize<BadgeObject70>();

constexpr std::int64_t kObjectCountOffset = kHeaderOffset + OffsetOf<BadgeHeader70>("ObjectCount");
constexpr std::int64_t kPictureCountOffset = kHeaderOffset + OffsetOf<BadgeHeader70>("PictureCount");
constexpr std::int64_t kPictureSpansOffset = kHeaderOffset + OffsetOf<BadgeHeader70>("PictureSpans");
// The limit is that of a signed 32-bit number, while the sum of the spans is kept in 64 bits, so
// the sum can pass the limit and be compared with it without overflowing.
constexpr std::int64_t kMaxPictureArea = std::numeric_limits<std::int32_t>::max();

// The most objects a legacy layout holds (6.2); the loader refuses a layout
// whose ObjectCount claims more, so no conversion writes a larger one.
constexpr int kMostLegacyObjects = static_cast<int>(std::tuple_size_v<decltype(BadgeFile62::Objects)>);

// What the conversion writes into every slot that it fills.
constexpr int kSlotsEveryConversionFills = 21;
constexpr int kParametersWritten = 14;
constexpr std::int16_t kSmallestFontSize = 6;
constexpr std::int16_t kLargestFontSize = 16384;  // 32767 / 2, rounded to even
constexpr std::int16_t kFixedSettingsFontSize = 8;
constexpr std::int32_t kWhite = 16777215;
constexpr std::int16_t kValue9 = 1;
constexpr std::int16_t kValue13 = 6;

// Directory entries are 4 bytes each, so entry 3 lies 12 bytes past the start of PictureSpans.
std::int64_t SpanOffset(int k) { return kPictureSpansOffset + 4 * static_cast<std::int64_t>(k); }
std::string DirectoryEntry(int k) { return "directory entry " + std::to_string(k); }
// Two digits at least, so 10 becomes "0x0A". A byte needs four characters and the terminator,
// which fit the buffer.
std::string Hex(std::uint8_t byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// "1 byte follows", "5 bytes follow".
std::string Follow(std::int64_t bytes) {
  return std::to_string(bytes) + (bytes == 1 ? " byte follows" : " bytes follow");
}

// Lets the verifier read a RecordFile through the ByteSource interface. It keeps a reference, so
// the file must outlive it.
class FileSource : public ByteSource {
 public:
  // The length is taken once here, so the lengths in messages refer to the moment the check began.
  explicit FileSource(RecordFile& file) : file_(file), length_(file.Length()) {}
  std::size_t Read(std::span<std::uint8_t> block) override { return file_.ReadSome(block); }
  std::int64_t Length() const override { return length_; }

 private:
  RecordFile& file_;
  std::int64_t length_;
};

// Low byte first, and the cast brings back the sign: the bytes 01 80 form 0x8001, which is -32767.
// There is no bounds check; the caller must know that both bytes exist.
std::int16_t Int16At(const std::vector<std::uint8_t>& bytes, std::int64_t offset) {
  const auto o = static_cast<std::size_t>(offset);
  return static_cast<std::int16_t>(bytes[o] | (bytes[o + 1] << 8));
}
std::int32_t Int32At(const std::vector<std::uint8_t>& bytes, std::int64_t offset) {
  const auto o = static_cast<std::size_t>(offset);
  // Each byte is widened to unsigned 32 bits before the shift, because a byte of 0x80 or more
  // moved up by 24 would not fit a signed int.
  return static_cast<std::int32_t>(std::uint32_t{bytes[o]} | (std::uint32_t{bytes[o + 1]} << 8) |
                                   (std::uint32_t{bytes[o + 2]} << 16) | (std::uint32_t{bytes[o + 3]} << 24));
}

bool IsWholeInt16(double value) {
  // NaN and infinity fail, as do 12.5 and 32768; -32768 passes.
  return std::isfinite(value) && value == std::trunc(value) && value >= -32768 && value <= 32767;
}

// A parameter the conversion writes: its text followed by blanks.
template <std::size_t N>
bool Holds(const FixedText<N>& field, std::string_view text) {
  // Padding to the field's full width makes the comparison cover each byte of it. An empty text
  // therefore asks for a field of nothing but blanks, and zero bytes do not count as blanks.
  std::string expected(text);
  expected.resize(N, ' ');
  return field.Raw() == expected;
}
template <std::size_t N>
bool AllZero(const FixedText<N>& field) {
  return field.Raw().find_first_not_of('\0') == std::string_view::npos;
}
// A 16-bit number in decimal as the conversion writes it, then blanks.
template <std::size_t N>
bool HoldsInt16(const FixedText<N>& field) {
  // The number ends at the first blank, or at the end of the field if there is none. An all-blank
  // field leaves an empty text, which from_chars refuses.
  std::string_view text = field.Raw();
  text = text.substr(0, text.find(' '));
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Writing the value out again and comparing the whole field refuses other spellings of a number:
  // "007" and "-0" parse but come back as "7" and "0". It also catches anything that follows the
  // first blank.
  return error == std::errc() && end == text.data() + text.size() && value >= -32768 && value <= 32767 &&
         Holds(field, std::to_string(value));
}

// Holds the state of one check. Run uses up the reader, so each document needs its own Verifier.
class Verifier {
 public:
  Verifier(ByteSource& source, VerifyProfile profile) : reader_(source), strict_(profile == VerifyProfile::kStrict) {}

  VerifyResult Run() {
    // Check also fills in pictureCount on the way, so the count can be set in a result that
    // carries a problem.
    result_.problem = Check();
    return result_;
  }

 private:
  std::optional<VerifyProblem> Check() {
    // The buffer has its full size even if the file is shorter; the bytes beyond what was read
    // stay zero. Until the length check below, `got` tells which bytes are real.
    records_.resize(static_cast<std::size_t>(kObjectTableEnd));
    const auto got = static_cast<std::int64_t>(reader_.Read(records_.data(), records_.size()));

    const std::string tag = EncodeWin1252(kVersionTag70);
    // The tag is compared before the length is judged, so a short file of another kind is reported
    // for its wrong tag rather than as cut short. An empty file fails at offset 0 as ending inside
    // the tag.
    for (std::size_t i = 0; i < tag.size(); ++i) {
      const auto at = static_cast<std::int64_t>(i);
      if (at >= got) return VerifyProblem{got, "header", "the file ends inside the version tag"};
      if (records_[i] != static_cast<std::uint8_t>(tag[i])) {
        // The literal is split because a hex escape takes in all the hex digits that follow it;
        // joined, "15" would become part of the escape.
        return VerifyProblem{at, "header", "the version tag is not 7.0.0\xC3\x9F" "15"};
      }
    }
    // From here on the whole record part is known to be present, which the offset reads below rely
    // on.
    if (got < kObjectTableEnd) {
      return VerifyProblem{got, "file",
                           "the file ends before the badge-object table does: a 7.0 document is at least " +
                               std::to_string(kObjectTableEnd) + " bytes long"};
    }

    objectCount_ = Int16At(records_, kObjectCountOffset);
    if (strict_ && objectCount_ > kMostLegacyObjects) {
      return VerifyProblem{kObjectCountOffset, "header",
                           "the ObjectCount " + std::to_string(objectCount_) + " is more than " +
                               std::to_string(kMostLegacyObjects) + ", the most objects a legacy layout holds"};
    }
    // There is no lower limit: with a count of 1 or less, no slot is visited, and a document that
    // has pictures then fails because no object names them.
    if (objectCount_ > kObjectCount70) {
      return VerifyProblem{kObjectCountOffset, "header",
                           "the ObjectCount " + std::to_string(objectCount_) + " is more than the " +
                               std::to_string(kObjectCount70) + " object slots of a 7.0 document"};
    }

    // Read as a signed number, so it can be negative. It must be in range before it bounds the
    // directory loop and sizes the list in CheckObjects.
    const int count = Int16At(records_, kPictureCountOffset);
    if (count < 0 || count > kMaxPictures) {
      return VerifyProblem{kPictureCountOffset, "header",
                           "the picture count " + std::to_string(count) + " is not between 0 and " +
                               std::to_string(kMaxPictures)};
    }
    result_.pictureCount = count;
    std::int64_t area = 0;
    for (int k = 0; k < count; ++k) {
      const std::int64_t span = Int32At(records_, SpanOffset(k));
      // A span is the picture's length plus one, so 1 stands for a length of 0; that passes here
      // and is left to CheckPng. Zero and negative spans would make the offsets stand still or run
      // backwards.
      if (span < 1) {
        return VerifyProblem{SpanOffset(k), DirectoryEntry(k),
                             "the span " + std::to_string(span) + " is not a picture's length plus one"};
      }
      area += span;
      // Tested after each addition, so the entry reported is the one that crosses the limit.
      if (area > kMaxPictureArea) {
        return VerifyProblem{SpanOffset(k), DirectoryEntry(k),
                             "the pictures reach past the " + std::to_string(kMaxPictureArea) +
                                 " bytes that a 7.0 picture area can hold"};
      }
    }

    if (auto problem = CheckZeros(kHeaderEnd, kDataFieldTableOffset, "between the header and the data-field table")) {
      return problem;
    }
    if (auto problem =
            CheckZeros(kDataFieldTableEnd, kObjectTableOffset, "between the data-field table and the object table")) {
      return problem;
    }
    // Done before any picture is read, so a fault in the object table is reported without going
    // through the picture data.
    if (auto problem = CheckObjects(count)) return problem;

    // Without pictures the document stops right at the end of the object table: the gap before the
    // picture area is absent too, so even a single zero byte there is a problem.
    if (count == 0) {
      if (!reader_.AtEnd()) {
        return VerifyProblem{kObjectTableEnd, "file",
                             Follow(reader_.Length() - kObjectTableEnd) +
                                 " the badge-object table of a document without pictures"};
      }
      return std::nullopt;
    }
    // The first read took exactly kObjectTableEnd bytes, so the stream continues at the start of
    // this gap.
    if (auto problem = StreamZeros(kObjectTableEnd, kPictureAreaOffset, "between the object table and the pictures")) {
      return problem;
    }
    return CheckPictures(count);
  }

  // Bytes [begin, end) of the record part must be zero.
  std::optional<VerifyProblem> CheckZeros(std::int64_t begin, std::int64_t end, const std::string& between) {
    // An offset into the file is also an index into records_, since the buffer starts with the
    // first byte of the file. An empty range passes.
    for (std::int64_t at = begin; at < end; ++at) {
      const auto byte = records_[static_cast<std::size_t>(at)];
      if (byte != 0) return VerifyProblem{at, "gap", "the byte " + Hex(byte) + " " + between + ", where zero belongs"};
    }
    return std::nullopt;
  }

  // The next bytes of the stream, [begin, end), must be zero.
  std::optional<VerifyProblem> StreamZeros(std::int64_t begin, std::int64_t end, const std::string& between) {
    std::optional<VerifyProblem> problem;
    // The gap arrives in pieces; returning false from the callback stops the stream at the first
    // non-zero byte.
    const std::int64_t got = reader_.Stream(end - begin, [&](const std::uint8_t* piece, std::size_t size) {
      for (std::size_t i = 0; i < size; ++i) {
        if (piece[i] != 0) {
          // The reader's offset is already past the whole piece, so the bytes from i on are
          // subtracted. With a piece of 64 bytes, an offset of 1064 and i = 10, the byte lies at
          // 1064 - 54 = 1010.
          const std::int64_t at = reader_.Offset() - static_cast<std::int64_t>(size - i);
          problem = VerifyProblem{at, "gap", "the byte " + Hex(piece[i]) + " " + between + ", where zero belongs"};
          return false;
        }
      }
      return true;
    });
    // Must come before the length test: a stream stopped by a bad byte can also have delivered
    // fewer bytes than asked for, and would be reported as a file cut short.
    if (problem) return problem;
    if (got < end - begin) {
      return VerifyProblem{begin + got, "file",
                           "cut short: the file ends before the picture area, which begins at offset " +
                               std::to_string(kPictureAreaOffset)};
    }
    return std::nullopt;
  }

  // Walks the picture area with the reader and the directory side by side. At the top of each
  // round the reader stands at `start`.
  std::optional<VerifyProblem> CheckPictures(int count) {
    std::int64_t start = kPictureAreaOffset;
    for (int k = 0; k < count; ++k) {
      const std::int64_t span = Int32At(records_, SpanOffset(k));
      // With start 1000 and span 101, the picture has 100 bytes and ends at 1100; the separating
      // byte is at 1100 and the next picture starts at 1101.
      const std::int64_t end = start + span - 1;
      const review::PngOutcome outcome = review::CheckPng(reader_, k, end);
      if (outcome.problem) return outcome.problem;
      // The PNG is complete by its own chunks here, so a mismatch is blamed on the directory
      // entry. If the picture above really ended at 1090, the message would give 90 bytes and the
      // span 91.
      if (outcome.end != end) {
        const std::int64_t length = outcome.end - start;
        return VerifyProblem{SpanOffset(k), DirectoryEntry(k),
                             "the span " + std::to_string(span) + " does not fit picture " + std::to_string(k) +
                                 ", a PNG of " + std::to_string(length) + " bytes (span " +
                                 std::to_string(length + 1) + ")"};
      }
      // One zero byte separates two pictures. None follows the last, although its span counts one
      // as well.
      if (k + 1 < count) {
        std::uint8_t gap = 0;
        if (reader_.Read(&gap, 1) < 1) {
          return VerifyProblem{end, "file",
                               "cut short: the file ends after picture " + std::to_string(k) + " of " +
                                   std::to_string(count)};
        }
        if (gap != 0) {
          return VerifyProblem{end, "gap",
                               "the byte " + Hex(gap) + " after picture " + std::to_string(k) + ", where zero belongs"};
        }
      }
      // Agrees with the reader, which has just taken the separating byte at `end`.
      start = end + 1;
    }
    if (!reader_.AtEnd()) {
      const std::int64_t end = reader_.Offset();
      return VerifyProblem{end, "file", Follow(reader_.Length() - end) + " the last picture"};
    }
    return std::nullopt;
  }

  // The object table: picture numbers and, strictly, what every filled slot
  // holds.
  std::optional<VerifyProblem> CheckObjects(int count) {
    // Decodes all the slots at once from the record part. Picture numbers are checked in both
    // profiles, the remaining fields of a slot just in the strict one.
    const auto* table = records_.data() + kObjectTableOffset;
    const auto objects = Deserialize<ObjectTable70>(std::span(table, static_cast<std::size_t>(kObjectCount70 * kObjectSize)));
    // One entry per picture, remembering who named it first; this finds both pictures named twice
    // and pictures named by nobody.
    std::vector<std::optional<SlotElement>> namedBy(static_cast<std::size_t>(count));
    for (int s = 0; s < kObjectCount70; ++s) {
      const BadgeObject70& o = objects[static_cast<std::size_t>(s)];
      const std::int64_t slotOffset = kObjectTableOffset + kObjectSize * s;
      const auto at = [&](std::string_view field) { return slotOffset + static_cast<std::int64_t>(OffsetOf<BadgeObject70>(field)); };
      const std::string where = "object " + std::to_string(s);

      if (auto problem = CheckPictureSlots(o, s, count, namedBy, at("PictureSlots"))) return problem;
      if (!strict_) continue;

      // An empty slot skips the field checks, which it would fail, for instance on its FontSize of
      // 0. It is accepted just from slot 21 on.
      if (Untouched(s)) {
        if (s < kSlotsEveryConversionFills) {
          return VerifyProblem{slotOffset, where,
                               "the slot is empty, but every conversion fills slots 0 to " +
                                   std::to_string(kSlotsEveryConversionFills - 1)};
        }
        continue;
      }
      if (auto problem = CheckFilledSlot(o, where, at)) return problem;
    }
    // Can be judged only after the last slot has been seen. There is no slot to blame, so the
    // problem points at the picture's directory entry.
    for (int k = 0; k < count; ++k) {
      if (!namedBy[static_cast<std::size_t>(k)]) {
        return VerifyProblem{SpanOffset(k), DirectoryEntry(k),
                             "no object names picture " + std::to_string(k) + "; " + VisitedSlots()};
      }
    }
    return std::nullopt;
  }

  // An element of PictureSlots: the slot and the element's index.
  struct SlotElement {
    int slot = 0;
    int element = 0;
  };

  // The slots that name pictures are those the loader visits, 1 to
  // ObjectCount - 1: it sets every element of each to -1, then puts the number
  // of each picture it loads into one element. So every picture is named by
  // exactly one element of one visited slot, and every other element of those
  // slots is -1. The other slots name no picture, whatever they hold; the
  // loader never writes them, so strictly they keep the zero bytes of a fresh
  // table.
  std::optional<VerifyProblem> CheckPictureSlots(const BadgeObject70& o, int s, int count,
                                                 std::vector<std::optional<SlotElement>>& namedBy,
                                                 std::int64_t slotsOffset) const {
    // Slot 0 is not visited. With an ObjectCount of 5, the slots 1 to 4 are.
    const bool visited = s >= 1 && s < objectCount_;
    const std::string where = "object " + std::to_string(s);
    for (int e = 0; e < kPictureSlotsPerObject; ++e) {
      const int number = o.PictureSlots[static_cast<std::size_t>(e)];
      // Elements are 2 bytes each.
      const std::int64_t offset = slotsOffset + 2 * e;
      const std::string element = "PictureSlots element " + std::to_string(e) + " is " + std::to_string(number);
      if (!visited) {
        if (strict_ && number != 0) return VerifyProblem{offset, where, element + ", not 0: " + VisitedSlots()};
        continue;
      }
      if (number == -1) continue;
      if (number < 0 || number >= count) {
        return VerifyProblem{offset, where,
                             element + ", neither -1 nor the number of one of the " + std::to_string(count) +
                                 " pictures"};
      }
      // The range test above keeps this index inside the list. If object 5 and then object 7 name
      // picture 2, the problem is reported at object 7 and its message mentions object 5.
      auto& first = namedBy[static_cast<std::size_t>(number)];
      if (first) {
        return VerifyProblem{offset, where,
                             "picture " + std::to_string(number) + " is named a second time, by PictureSlots element " +
                                 std::to_string(e) + "; object " + std::to_string(first->slot) + " element " +
                                 std::to_string(first->element) + " names it first"};
      }
      first = SlotElement{s, e};
    }
    return std::nullopt;
  }

  // Which slots name pictures, by the header's ObjectCount.
  std::string VisitedSlots() const {
    // The wording follows the rule in CheckPictureSlots, so the two must change together. A count
    // of 5 gives "objects 1 to 4".
    const std::string by = " (ObjectCount " + std::to_string(objectCount_) + ")";
    if (objectCount_ <= 1) return "no object names pictures" + by;
    if (objectCount_ == 2) return "only object 1 names pictures" + by;
    return "only objects 1 to " + std::to_string(objectCount_ - 1) + " name pictures" + by;
  }

  // True when every byte of slot `s` but its PictureSlots is zero: a slot no
  // conversion filled.
  bool Untouched(int s) const {
    // Works on the raw bytes, not the decoded fields. PictureSlots are left out because the loader
    // writes -1 into them even in a visited slot that is otherwise empty. The start of Parameters
    // serves as their end, so this relies on the two fields being neighbours.
    const auto begin = static_cast<std::size_t>(kObjectTableOffset + kObjectSize * s);
    const std::size_t slotsBegin = OffsetOf<BadgeObject70>("PictureSlots");
    const std::size_t slotsEnd = OffsetOf<BadgeObject70>("Parameters");
    for (std::size_t i = 0; i < static_cast<std::size_t>(kObjectSize); ++i) {
      if ((i < slotsBegin || i >= slotsEnd) && records_[begin + i] != 0) return false;
    }
    return true;
  }

  // `at` turns a field name into its file offset within this slot. The first field that differs
  // ends the check, so at most one problem is reported for a slot.
  template <class At>
  std::optional<VerifyProblem> CheckFilledSlot(const BadgeObject70& o, const std::string& where, At at) const {
    const auto fail = [&](std::string_view field, std::string what) {
      return VerifyProblem{at(field), where, std::move(what)};
    };
    // Parameters are 50 bytes apart: element 3 begins 150 bytes after element 0.
    const auto parameterAt = [&](int p) { return at("Parameters") + 50 * static_cast<std::int64_t>(p); };
    const auto& parameters = o.Parameters;

    // Parameters 0 to 13: blank, but for kinds 9 and 10; 14 to 25 never written.
    int firstBlank = 0;
    if (o.Kind == kKindFixedSettings) {
      for (int p = 0; p < 3; ++p) {
        if (!Holds(parameters[static_cast<std::size_t>(p)], "0")) {
          return VerifyProblem{parameterAt(p), where, "Parameters element " + std::to_string(p) + " of a kind-9 object is not \"0\""};
        }
      }
      // The first three elements have been checked by value, so the test for blanks starts after
      // them.
      firstBlank = 3;
    } else if (o.Kind == kKindPictureWithParameters && !Holds(parameters[0], "")) {
      // From 6.2 and 6.5 documents: "0", "2" and a number; from 2002 all blank.
      if (!Holds(parameters[0], "0")) return VerifyProblem{parameterAt(0), where, "Parameters element 0 of a kind-10 object is neither blank nor \"0\""};
      if (!Holds(parameters[1], "2")) return VerifyProblem{parameterAt(1), where, "Parameters element 1 of a kind-10 object is not \"2\""};
      if (!HoldsInt16(parameters[2])) return VerifyProblem{parameterAt(2), where, "Parameters element 2 of a kind-10 object is not a 16-bit number"};
      firstBlank = 3;
    }
    for (int p = firstBlank; p < kParametersWritten; ++p) {
      if (!Holds(parameters[static_cast<std::size_t>(p)], "")) {
        return VerifyProblem{parameterAt(p), where, "Parameters element " + std::to_string(p) + " is not blank"};
      }
    }
    // Blanks and zero bytes are told apart: a zeroed parameter fails the loop above, a blank one
    // fails here.
    for (int p = kParametersWritten; p < kParametersPerObject; ++p) {
      if (!AllZero(parameters[static_cast<std::size_t>(p)])) {
        return VerifyProblem{parameterAt(p), where, "Parameters element " + std::to_string(p) + " is not zero bytes"};
      }
    }

    // Tested before the general range, which 8 would also satisfy, so that a kind-9 object gets
    // the exact message.
    if (o.Kind == kKindFixedSettings && o.FontSize != kFixedSettingsFontSize) {
      return fail("FontSize", "the FontSize of a kind-9 object is " + std::to_string(o.FontSize) + ", not 8");
    }
    if (o.FontSize < kSmallestFontSize || o.FontSize > kLargestFontSize) {
      return fail("FontSize", "the FontSize " + std::to_string(o.FontSize) + " is not between 6 and 16384");
    }
    if (o.Kind == kKindFixedSettings && o.Color1 != 0) {
      return fail("Color1", "the Color1 of a kind-9 object is " + std::to_string(o.Color1) + ", not 0");
    }
    if (o.Color2 != kWhite) return fail("Color2", "Color2 is " + std::to_string(o.Color2) + ", not 16777215");
    if (o.Value9 != kValue9) return fail("Value9", "Value9 is " + std::to_string(o.Value9) + ", not 1");
    if (!IsWholeInt16(o.Left)) return fail("Left", "Left is not a 16-bit whole number");
    if (!IsWholeInt16(o.Top)) return fail("Top", "Top is not a 16-bit whole number");

    if (o.Kind == kKindWebcam) {
      // Height as stored, Width recomputed in the ratio 2910 : 3600.
      if (!IsWholeInt16(o.Height) || o.Height == 0) {
        // Zero is refused here also because the next test divides by Height. Negative heights
        // pass.
        return fail("Height", "the Height of a webcam object is not a non-zero 16-bit whole number");
      }
      // Compared exactly, so the order of the operations matters: 2910 * Height / 3600 can round
      // differently. A Height of 360 gives 3600 / 360 = 10 and a Width of 291.
      if (o.Width != 2910 / (3600 / o.Height)) {
        return fail("Width", "the Width of a webcam object is not its Height in the ratio 2910 : 3600");
      }
    } else if (o.Kind == kKindSinglePicture || o.Kind == kKindPictureSet || o.Kind == kKindPictureWithParameters) {
      // Enlarged by two screen pixels, whatever their size.
      if (!std::isfinite(o.Width)) return fail("Width", "Width is not a finite number");
      // Fractions are allowed for these kinds, unlike in the branch below, which demands whole
      // numbers.
      if (!std::isfinite(o.Height)) return fail("Height", "Height is not a finite number");
    } else {
      if (!IsWholeInt16(o.Width)) return fail("Width", "Width is not a 16-bit whole number");
      if (!IsWholeInt16(o.Height)) return fail("Height", "Height is not a 16-bit whole number");
    }

    if (o.Value13 != kValue13) return fail("Value13", "Value13 is " + std::to_string(o.Value13) + ", not 6");
    if (o.Value15 != 0) return fail("Value15", "Value15 is " + std::to_string(o.Value15) + ", not 0");
    if (o.Value16 != 0) return fail("Value16", "Value16 is " + std::to_string(o.Value16) + ", not 0");
    if (!Holds(o.Text3, "")) return fail("Text3", "Text3 is not blank");
    if (!AllZero(o.Text4)) return fail("Text4", "Text4 is not zero bytes");
    // Looks at the 8 stored bytes instead of the decoded value, since a floating-point -0.0 equals
    // 0 without being all zero bytes. The file offset serves directly as the index into records_.
    const auto zeroBytes = [&](std::string_view field) {
      const auto begin = static_cast<std::size_t>(at(field));
      for (std::size_t i = 0; i < 8; ++i) {
        if (records_[begin + i] != 0) return false;
      }
      return true;
    };
    if (!zeroBytes("Number1")) return fail("Number1", "Number1 is not zero bytes");
    if (!zeroBytes("Number2")) return fail("Number2", "Number2 is not zero bytes");
    if (o.Value17 != 0) return fail("Value17", "Value17 is " + std::to_string(o.Value17) + ", not 0");
    if (o.Value18 != 0) return fail("Value18", "Value18 is " + std::to_string(o.Value18) + ", not 0");
    return std::nullopt;
  }

  // Its position is shared by Check, StreamZeros and CheckPictures; each continues where the one
  // before stopped.
  StreamReader reader_;
  bool strict_;  // everything a conversion writes, beyond the container's promises
  VerifyResult result_;
  // Set in Check before CheckObjects runs, because CheckPictureSlots and VisitedSlots depend on
  // it.
  int objectCount_ = 0;  // the header's ObjectCount
  // Kept until the end, as CheckPictures still reads the spans from it while the pictures stream
  // past.
  std::vector<std::uint8_t> records_;  // the header, the tables and the gaps between them
};

}  // namespace

// The file and its source are locals that outlive the verifier, and the result is returned by
// value, so nothing in it refers to them.
VerifyResult Verify70(const std::filesystem::path& path, VerifyProfile profile) {
  auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
  FileSource source(file);
  return Verifier(source, profile).Run();
}

// The same checks on a document in memory; the bytes must stay valid until the call returns.
VerifyResult Verify70(std::span<const std::uint8_t> bytes, VerifyProfile profile) {
  review::MemorySource source(bytes);
  return Verifier(source, profile).Run();
}

}  // namespace qbd
