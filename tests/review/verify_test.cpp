// Verification of 7.0 documents: every document the conversion writes is
// sound by both profiles; a table of damages applied to a written document is
// found by both at the right offset; and a table of documents that are sound
// but not as a conversion writes them is sound by the container's promises
// only.

#include <gtest/gtest.h>

#include <QImage>
#include <zlib.h>

#include <bit>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "conversion/identify.hpp"
#include "formats/record_file.hpp"
#include "imaging/png_writer.hpp"
#include "imaging/qt_picture_list.hpp"
#include "review/test_png.hpp"
#include "review/verify.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

// Absolute file offsets, which the expected texts below repeat as plain numbers. The directory's
// 51 spans of 4 bytes run from 2389 up to 2593, where the picture count follows. The 51 object
// slots of 2048 bytes end at 93964 + 104448 = 198412, the least length a document may have; the
// bytes from there to the picture area are a gap of zeros.
constexpr std::int64_t kPictureArea = 291564;
constexpr std::int64_t kObjectTable = 93964;
constexpr std::int64_t kObjectCount = 2387;
constexpr std::int64_t kSpans = 2389;
constexpr std::int64_t kCount = 2593;

// File offset of a field in one object slot. An element of an array field is reached by adding its
// index times its size, so PictureSlots element 2 is this offset plus 4.
std::int64_t SlotField(int slot, std::string_view field) {
  return kObjectTable + 2048 * slot + static_cast<std::int64_t>(OffsetOf<BadgeObject70>(field));
}

// Tests loop over both, because the strict check may report another problem first where the
// container check reports a later one.
constexpr VerifyProfile kProfiles[] = {VerifyProfile::kContainer, VerifyProfile::kStrict};
const char* Named(VerifyProfile profile) { return profile == VerifyProfile::kStrict ? "strict" : "container"; }

Bytes PngOf(const QImage& image) { return WritePng(image.convertToFormat(QImage::Format_RGBA8888)); }

// The products outgrow 8 bits in wide images; qRgba keeps the low byte of each. At x = 299 the
// alpha is 255 - 299 = -44, which becomes 212, so the pattern wraps instead of failing.
QImage Gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgba(x * 7, y * 5, (x + y) * 3, 255 - x));
  }
  return image;
}

// A converted document whose pictures the test knows.
struct Written {
  // Both members belong together: the offsets below are worked out from the sizes in `pictures`,
  // so these must be the exact bytes embedded in `file`, in picture-number order.
  Bytes file;
  std::vector<Bytes> pictures;
  // One zero byte follows each picture before the next begins. If picture 0 had 100 bytes, picture
  // 1 would start at 291564 + 100 + 1 = 291665.
  std::int64_t Start(int k) const {
    std::int64_t at = kPictureArea;
    for (int i = 0; i < k; ++i) at += static_cast<std::int64_t>(pictures[static_cast<std::size_t>(i)].size()) + 1;
    return at;
  }
  // One past the picture's last byte. For a picture with a successor this is the offset of the
  // zero byte between them; for the last one it is the length of the file.
  std::int64_t End(int k) const { return Start(k) + static_cast<std::int64_t>(pictures[static_cast<std::size_t>(k)].size()); }
  // Offset in the file of the chunk `type` of picture k.
  std::int64_t Chunk(int k, std::string_view type) const {
    // The first chunk of that type wins. The result points at the chunk's length field, so the
    // type is 4 bytes further on and the data 8.
    for (const auto& c : test::PngChunks(pictures[static_cast<std::size_t>(k)])) {
      if (c.type == type) return Start(k) + static_cast<std::int64_t>(c.offset);
    }
    // Marks the test as failed but does not stop it, so a value still has to be returned.
    ADD_FAILURE() << "no chunk " << type;
    return 0;
  }
  std::int64_t ChunkCrc(int k, std::string_view type) const {
    for (const auto& c : test::PngChunks(pictures[static_cast<std::size_t>(k)])) {
      // The CRC comes after the length field, the type and the data: 4 + 4 + length bytes from the
      // chunk's start.
      if (c.type == type) return Start(k) + static_cast<std::int64_t>(c.offset + 8 + c.length);
    }
    return 0;
  }
};

// A 6.5 layout with a single picture in slot 1 and a picture set in slot 2,
// converted through the driver; the fake picture list embeds the files as
// they are.
std::string PictureName(std::size_t k) {
  std::string name = "p";  // built step by step: GCC 12 warns wrongly about "p" + std::string
  name += std::to_string(k);
  name += ".png";
  return name;
}

// Picture 0 goes to object 1 and the others to object 2, from element 0 of its set on. Needs at
// least one picture, since object 1 names p0.png in any case. With just one, the set of object 2
// stays blank.
Written ConvertWithPictures(std::vector<Bytes> pictures) {
  std::vector<test::PictureFile> files;
  for (std::size_t k = 0; k < pictures.size(); ++k) files.push_back({PictureName(k), pictures[k]});
  const Bytes source = test::BuildLegacy(kVersion65, [&](auto& doc) {
    // Objects 1 up to ObjectCount - 1 name pictures, so 3 is the least count that reaches object
    // 2.
    doc.objectCount(3);
    doc.object(1).kind(2).text("p0.png").width(1000).height(500);
    auto set = doc.object(2).kind(3).blankPictureFiles();
    // The set's elements count from 0 while its pictures count from 1: picture 1 lands in element
    // 0.
    for (std::size_t k = 1; k < pictures.size(); ++k) set.pictureFile(static_cast<int>(k - 1), PictureName(k));
  });
  auto result = test::ConvertLayout(source, kVersion65, files);
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot
  // stand in a function that returns one.
  EXPECT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  return {result.output, std::move(pictures)};
}

// Converted once and shared by several tests, so each test must damage a copy. The two pictures
// differ on purpose of coverage: picture 0 is RGBA from our own writer, picture 1 an interlaced
// 4-bit palette image with all 16 colours. The expected texts rely on there being exactly two.
const Written& TwoPictures() {
  static const Written written = ConvertWithPictures(
      {PngOf(Gradient(5, 3)), test::MakePng({.width = 7, .height = 9, .bitDepth = 4, .colourType = 3, .interlace = 1,
                                             .paletteEntries = 16})});
  return written;
}

// ---------------------------------------------------------------------------
// Sound documents

TEST(Verify70Test, EveryDocumentTheConversionWritesIsSound) {
  // The same bytes under three names: the count of 3 expected below also shows that equal pictures
  // are not merged.
  const Bytes png = PngOf(Gradient(3, 2));
  const std::vector<test::PictureFile> files = {{"a.png", png}, {"b.png", png}, {"c.png", png}};

  // Every kind the conversion treats apart, in each version.
  const auto everyKind = [](auto& doc) {
    // With a count of 4, objects 1 to 3 are the ones searched for pictures. Slots 4 to 6 lie
    // beyond it but still matter, as a conversion fills slots 0 to 20 and the strict check reads
    // them.
    doc.objectCount(4);
    doc.object(0).kind(1).fontSize(11);
    doc.object(1).kind(2).text("a.png").width(100).height(40);
    // Brings two pictures, which with the one of object 1 make the three expected.
    doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "b.png").pictureFile(1, "c.png");
    doc.object(3).kind(8).height(1800).width(7);
    doc.object(4).kind(9).fontSize(24).color1(255).value11(5);
    doc.object(5).kind(10).value19(-3).width(10).height(10);
    // Values at the edge: the strict check accepts a FontSize from 6 to 16384 only, so -4 must not
    // reach the output as it is, and both ends of the 16-bit range must come through as whole
    // numbers.
    doc.object(6).kind(6).fontSize(-4).left(-32768).top(32767);
  };
  for (const std::int16_t version : {kVersion2002, kVersion62, kVersion65}) {
    const auto result = test::ConvertLayout(test::BuildLegacy(version, everyKind), version, files, 21.166666f);
    // Without a finished conversion there is no output worth checking, so the test stops here and
    // shows the first message.
    ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
    for (const VerifyProfile profile : kProfiles) {
      const auto verdict = Verify70(result.output, profile);
      EXPECT_TRUE(verdict.Sound()) << "version " << version << ", " << Named(profile) << ": " << verdict.Text();
      EXPECT_EQ(verdict.pictureCount, 3);
      EXPECT_EQ(verdict.Text(), "sound (3 pictures)");
    }
  }
  for (const std::int16_t version : {kVersion2002, kVersion62, kVersion65}) {
    // The callback changes nothing, so this is the builder's bare layout: no pictures, and a
    // picture area that is empty.
    const auto result = test::ConvertLayout(test::BuildLegacy(version, [](auto&) {}), version);
    ASSERT_EQ(result.outcome, Outcome::kDone);
    for (const VerifyProfile profile : kProfiles) {
      EXPECT_EQ(Verify70(result.output, profile).Text(), "sound (0 pictures)") << "version " << version << ", " << Named(profile);
    }
  }
}

TEST(Verify70Test, ObjectsBeyondTheConvertedSlotsOfA62LayoutKeepOnlyTheirPictures) {
  const std::vector<test::PictureFile> files = {{"a.png", PngOf(Gradient(2, 2))}, {"b.png", PngOf(Gradient(3, 1))}};
  const Bytes source = test::BuildLegacy(kVersion62, [](auto& doc) {
    // The highest count a legacy layout can have. It makes 27 the last object that may name a
    // picture.
    doc.objectCount(28);
    // Slots 26 and 27 lie above the slots 0 to 20 that every conversion fills. Both pictures must
    // still be embedded and named there, or the count of 2 below would not come out. Kind 10 takes
    // its picture from the text just as kind 2 does.
    doc.object(26).kind(2).text("a.png");
    doc.object(27).kind(10).text("b.png");
  });
  const auto result = test::ConvertLayout(source, kVersion62, files);
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  for (const VerifyProfile profile : kProfiles) {
    EXPECT_EQ(Verify70(result.output, profile).Text(), "sound (2 pictures)") << Named(profile);
  }
}

// Pictures of every colour type, bit depth and interlace method.
TEST(Verify70Test, PngsOfEveryKindAreSound) {
  // Sizes chosen to strain the row arithmetic. The 1 x 1 image has a single bit, padded to a byte.
  // The interlaced images of width 1 and 2 leave some passes without columns: at width 1 the
  // second, fourth and sixth pass are empty and must not be counted, not even with filter bytes.
  // The 16-bit depths double the bytes of a sample.
  const std::vector<test::PngSpec> specs = {
      {.width = 1, .height = 1, .bitDepth = 1, .colourType = 0},
      {.width = 13, .height = 5, .bitDepth = 2, .colourType = 0, .interlace = 1},
      {.width = 9, .height = 17, .bitDepth = 16, .colourType = 0, .interlace = 1},
      {.width = 3, .height = 8, .bitDepth = 16, .colourType = 2},
      {.width = 10, .height = 2, .bitDepth = 1, .colourType = 3, .paletteEntries = 2},
      {.width = 2, .height = 10, .bitDepth = 8, .colourType = 3, .interlace = 1, .paletteEntries = 256},
      {.width = 6, .height = 6, .bitDepth = 8, .colourType = 4},
      {.width = 1, .height = 9, .bitDepth = 16, .colourType = 6, .interlace = 1},
  };
  for (const auto& spec : specs) {
    // One document for each picture, so that a failure names the spec that caused it. Verify70
    // without a profile is the strict check.
    const auto written = ConvertWithPictures({test::MakePng(spec)});
    EXPECT_EQ(Verify70(written.file).Text(), "sound (1 picture)")
        << spec.width << " x " << spec.height << ", depth " << spec.bitDepth << ", colour type " << spec.colourType;
  }
}

// The real picture list: pictures decoded by Qt and encoded by our PNG writer.
TEST(Verify70Test, ADocumentWithPicturesEncodedByThePictureListIsSound) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "graphics");
  // Asserted because everything after it needs the file, and saving fails when Qt has no writer
  // for the format.
  ASSERT_TRUE(Gradient(40, 30).save(QString::fromStdString((dir / "graphics" / "photo.jpg").string()), "JPEG"));
  ASSERT_TRUE(Gradient(300, 7).save(QString::fromStdString((dir / "graphics" / "wide.bmp").string()), "BMP"));
  test::Legacy2002 doc;
  doc.objectCount(3);
  // Written in capitals while the file is photo.jpg, so the lookup has to ignore case for this to
  // work where the file system does not.
  doc.object(1).kind(2).text("PHOTO.JPG");
  // Elements 1 and 2 stay blank between the two names. The photo is named here a second time, and
  // the 3 pictures expected below mean that it is embedded once for each naming.
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "wide.bmp").pictureFile(3, "photo.jpg");
  doc.WriteTo(dir / "layout.qbd");

  ConversionState state;
  // The driver is run directly here, without the ConvertLayout helper, so the state it starts from
  // has to be filled in by hand.
  state.SourcePath = (dir / "layout.qbd").string();
  state.SourceFolder = dir.path().string() + "/";
  state.Version = kVersion2002;
  test::FakeFace face;
  // The fake's answer when asked for a destination; the document checked below is read from this
  // path.
  face.destinationAnswer = (dir / "out.qbd").string();
  QtPictureList pictures;
  ASSERT_EQ(RunConversion(state, face, pictures, PixelSizeFromDpi(96)), Outcome::kDone);
  EXPECT_EQ(Verify70(dir / "out.qbd").Text(), "sound (3 pictures)");
}

TEST(Verify70Test, AFileAndItsBytesGiveTheSameResult) {
  test::TempDir dir;
  Bytes damaged = TwoPictures().file;
  // Which problem this causes, if any, is left open: the test asks only that both ways of reading
  // agree.
  damaged[60000] = 1;
  // The braces hold copies of both documents, which live until the loop ends.
  for (const Bytes& bytes : {TwoPictures().file, damaged}) {
    test::WriteFileBytes(dir / "doc.qbd", bytes);
    const auto fromFile = Verify70(dir / "doc.qbd");
    const auto fromBytes = Verify70(bytes);
    // Compares the problem itself as well as the text made from it, so a difference that the text
    // does not show is still caught.
    EXPECT_EQ(fromFile.problem, fromBytes.problem);
    EXPECT_EQ(fromFile.Text(), fromBytes.Text());
  }
}

TEST(Verify70Test, AFileThatCannotBeReadIsAFileError) {
  test::TempDir dir;
  // A path that cannot be read throws instead of giving a verdict, so that a missing file is not
  // mistaken for a damaged document. A directory counts as unreadable too.
  EXPECT_THROW(Verify70(dir / "missing.qbd"), FileError);
  EXPECT_THROW(Verify70(dir.path()), FileError);
}

// ---------------------------------------------------------------------------
// Damages

struct Damage {
  // Most rows expect the same from both profiles and leave out the last two arguments. The offset
  // of -1 is then never compared, as the empty strictText switches it off.
  Damage(std::string name, std::function<void(Bytes&)> apply, std::int64_t offset, std::string text,
         std::int64_t strictOffset = -1, std::string strictText = {})
      : name(std::move(name)), apply(std::move(apply)), offset(offset), text(std::move(text)),
        strictOffset(strictOffset), strictText(std::move(strictText)) {}

  std::string name;
  // Works on a copy of the sound document and may also change its length.
  std::function<void(Bytes&)> apply;
  // Where the problem must be reported, counted from the start of the file. This can differ from
  // the byte that was changed: a flipped data byte in a PNG is reported at its chunk's CRC.
  std::int64_t offset;
  std::string text;  // the whole problem text
  // Where the strict check finds another problem first: its offset and text.
  std::int64_t strictOffset;
  // Empty means that the strict check is held to `offset` and `text` as well.
  std::string strictText;
};


// XOR with a bit that is set, so the byte is certain to change whatever it held. A fixed value
// could happen to equal the old one.
void Flip(Bytes& bytes, std::int64_t at) { bytes[static_cast<std::size_t>(at)] ^= 0x10; }
// Little-endian, the byte order of the 7.0 records. The detour over the unsigned type gives -1 the
// bytes FF FF.
void Put16(Bytes& bytes, std::int64_t at, std::int16_t value) {
  bytes[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(value);
  bytes[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
}
// Little-endian, unlike the Put32 of the PNG helper, which writes the most significant byte first.
void Put32(Bytes& bytes, std::int64_t at, std::int32_t value) {
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}
// Stores the bit pattern of the double, lowest byte first, without any rounding.
void PutDouble(Bytes& bytes, std::int64_t at, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Offsets and texts are worked out from the document given, since the sizes of compressed pictures
// are not fixed. The changes run after this function has returned: locals such as l0 and idat0
// must be captured by value, and `w` must outlive the table.
std::vector<Damage> Damages(const Written& w) {
  const std::int64_t length = static_cast<std::int64_t>(w.file.size());
  // A directory entry holds the picture's length plus one for the zero byte behind it. With a
  // length of 100 the entry is 101, and flipping bit 0x10 of its lowest byte turns it into 117,
  // which is the value the message must quote.
  const std::int64_t l0 = static_cast<std::int64_t>(w.pictures[0].size());
  // The flip for entry 1 hits its second byte, so the value changes by 0x1000 and not by 0x10. The
  // problem is still reported at the entry's first byte, 2393.
  const std::int64_t l1 = static_cast<std::int64_t>(w.pictures[1].size());
  // The damage to the chunk type changes the byte at + 5, the second letter, and is reported at +
  // 4, where the type begins.
  const std::int64_t ihdr1 = w.Chunk(1, "IHDR");
  // Adding one to the byte at + 2, the third of a big-endian length, makes the chunk 256 bytes
  // longer, which takes it past the end of this small picture.
  const std::int64_t idat0 = w.Chunk(0, "IDAT");
  // The data begins at + 8, so the byte flipped at + 10 is the third of the compressed stream. The
  // CRC is what gives it away, so that is the offset expected.
  const std::int64_t idat1 = w.Chunk(1, "IDAT");
  const auto at = [](std::int64_t offset) { return std::to_string(offset); };
  // Each row expects the first problem found, not each one it causes. A picture count of 3 makes
  // entry 2 count, at 2389 + 8 = 2397, and its span is 0. An ObjectCount of 4 takes in slot 3,
  // whose zeros read as picture 0 and so name it again. With a count of 1 the strict check wants
  // zeros in slot 1: element 0 passes because its picture number is 0, and element 1, holding -1,
  // is the first to fail.
  return {
      {"tag", [](Bytes& b) { Flip(b, 3); }, 3, "header at offset 3: the version tag is not 7.0.0ß15"},
      {"tag of a file of 5 bytes", [](Bytes& b) { b.resize(5); }, 5, "header at offset 5: the file ends inside the version tag"},
      {"records cut short", [](Bytes& b) { b.resize(100000); }, 100000,
       "file at offset 100000: the file ends before the badge-object table does: a 7.0 document is at least 198412 bytes long"},
      {"picture count", [](Bytes& b) { Put16(b, kCount, 52); }, kCount,
       "header at offset 2593: the picture count 52 is not between 0 and 51"},
      {"picture count one more", [](Bytes& b) { Put16(b, kCount, 3); }, kSpans + 8,
       "directory entry 2 at offset 2397: the span 0 is not a picture's length plus one"},
      {"a flipped byte in directory entry 0", [](Bytes& b) { Flip(b, kSpans); }, kSpans,
       "directory entry 0 at offset 2389: the span " + std::to_string((l0 + 1) ^ 0x10) + " does not fit picture 0, a PNG of " +
           std::to_string(l0) + " bytes (span " + std::to_string(l0 + 1) + ")"},
      {"directory entry 0 one smaller", [l0](Bytes& b) { Put32(b, kSpans, static_cast<std::int32_t>(l0)); }, kSpans,
       "directory entry 0 at offset 2389: the span " + std::to_string(l0) + " does not fit picture 0, a PNG of " +
           std::to_string(l0) + " bytes (span " + std::to_string(l0 + 1) + ")"},
      {"directory entry of the last picture", [](Bytes& b) { Flip(b, kSpans + 5); }, kSpans + 4,
       "directory entry 1 at offset 2393: the span " + std::to_string((l1 + 1) ^ 0x1000) + " does not fit picture 1, a PNG of " +
           std::to_string(l1) + " bytes (span " + std::to_string(l1 + 1) + ")"},
      {"directory entry past 2 GiB", [](Bytes& b) { Put32(b, kSpans + 4, 0x7FFFFFFF); }, kSpans + 4,
       "directory entry 1 at offset 2393: the pictures reach past the 2147483647 bytes that a 7.0 picture area can hold"},
      {"gap after the header", [](Bytes& b) { b[3000] = 0x41; }, 3000,
       "gap at offset 3000: the byte 0x41 between the header and the data-field table, where zero belongs"},
      {"gap after the data fields", [](Bytes& b) { b[93963] = 1; }, 93963,
       "gap at offset 93963: the byte 0x01 between the data-field table and the object table, where zero belongs"},
      {"gap before the pictures", [](Bytes& b) { b[200000] = 0xFF; }, 200000,
       "gap at offset 200000: the byte 0xFF between the object table and the pictures, where zero belongs"},
      {"gap between two pictures", [&](Bytes& b) { b[static_cast<std::size_t>(w.End(0))] = 7; }, w.End(0),
       "gap at offset " + at(w.End(0)) + ": the byte 0x07 after picture 0, where zero belongs"},
      {"PNG signature", [&](Bytes& b) { Flip(b, w.Start(1) + 1); }, w.Start(1) + 1,
       "picture 1 at offset " + at(w.Start(1) + 1) + ": not a PNG: the signature differs"},
      {"PNG CRC", [&](Bytes& b) { Flip(b, w.ChunkCrc(0, "IDAT") + 2); }, w.ChunkCrc(0, "IDAT"),
       "picture 0 at offset " + at(w.ChunkCrc(0, "IDAT")) + ": CRC mismatch in chunk IDAT"},
      {"a byte of the image data", [idat1](Bytes& b) { Flip(b, idat1 + 10); }, w.ChunkCrc(1, "IDAT"),
       "picture 1 at offset " + at(w.ChunkCrc(1, "IDAT")) + ": CRC mismatch in chunk IDAT"},
      {"chunk length", [idat0](Bytes& b) { ++b[static_cast<std::size_t>(idat0 + 2)]; }, idat0,
       "picture 0 at offset " + at(idat0) + ": chunk IDAT runs past the end of the picture at offset " + at(w.End(0))},
      {"chunk type", [ihdr1](Bytes& b) { b[static_cast<std::size_t>(ihdr1 + 5)] = '1'; }, ihdr1 + 4,
       "picture 1 at offset " + at(ihdr1 + 4) + ": a chunk type is not four letters"},
      {"picture area cut short", [](Bytes& b) { b.resize(b.size() - 10); }, length - 10,
       "picture 1 at offset " + at(length - 10) + ": cut short: the file ends 10 bytes before the end of the picture"},
      {"last picture missing", [&](Bytes& b) { b.resize(static_cast<std::size_t>(w.End(0))); }, w.End(0),
       "file at offset " + at(w.End(0)) + ": cut short: the file ends after picture 0 of 2"},
      {"picture area missing", [](Bytes& b) { b.resize(250000); }, 250000,
       "file at offset 250000: cut short: the file ends before the picture area, which begins at offset 291564"},
      {"a byte after the last picture", [](Bytes& b) { b.push_back(0); }, length,
       "file at offset " + at(length) + ": 1 byte follows the last picture"},
      {"a picture number without a picture", [](Bytes& b) { Put16(b, SlotField(2, "PictureSlots") + 4, 2); },
       SlotField(2, "PictureSlots") + 4,
       "object 2 at offset " + at(SlotField(2, "PictureSlots") + 4) +
           ": PictureSlots element 2 is 2, neither -1 nor the number of one of the 2 pictures"},
      // Picture numbers: the document names picture 0 in object 1 and picture
      // 1 in object 2, and ObjectCount is 3.
      {"a picture named twice", [](Bytes& b) { Put16(b, SlotField(2, "PictureSlots") + 2, 1); },
       SlotField(2, "PictureSlots") + 2,
       "object 2 at offset " + at(SlotField(2, "PictureSlots") + 2) +
           ": picture 1 is named a second time, by PictureSlots element 1; object 2 element 0 names it first"},
      {"picture 0 named twice", [](Bytes& b) { Put16(b, SlotField(2, "PictureSlots") + 6, 0); },
       SlotField(2, "PictureSlots") + 6,
       "object 2 at offset " + at(SlotField(2, "PictureSlots") + 6) +
           ": picture 0 is named a second time, by PictureSlots element 3; object 1 element 0 names it first"},
      {"a picture no object names", [](Bytes& b) { Put16(b, SlotField(2, "PictureSlots"), -1); }, kSpans + 4,
       "directory entry 1 at offset 2393: no object names picture 1; only objects 1 to 2 name pictures "
       "(ObjectCount 3)"},
      {"picture 0 named by no object", [](Bytes& b) { Put16(b, SlotField(1, "PictureSlots"), -1); }, kSpans,
       "directory entry 0 at offset 2389: no object names picture 0; only objects 1 to 2 name pictures "
       "(ObjectCount 3)"},
      {"ObjectCount one more: a visited slot of zeros", [](Bytes& b) { Put16(b, kObjectCount, 4); },
       SlotField(3, "PictureSlots"),
       "object 3 at offset " + at(SlotField(3, "PictureSlots")) +
           ": picture 0 is named a second time, by PictureSlots element 0; object 1 element 0 names it first"},
      {"ObjectCount one less: pictures beyond it", [](Bytes& b) { Put16(b, kObjectCount, 2); }, kSpans + 4,
       "directory entry 1 at offset 2393: no object names picture 1; only object 1 names pictures (ObjectCount 2)",
       SlotField(2, "PictureSlots"),
       "object 2 at offset " + at(SlotField(2, "PictureSlots")) +
           ": PictureSlots element 0 is 1, not 0: only object 1 names pictures (ObjectCount 2)"},
      {"ObjectCount 1: no object names pictures", [](Bytes& b) { Put16(b, kObjectCount, 1); }, kSpans,
       "directory entry 0 at offset 2389: no object names picture 0; no object names pictures (ObjectCount 1)",
       SlotField(1, "PictureSlots") + 2,
       "object 1 at offset " + at(SlotField(1, "PictureSlots") + 2) +
           ": PictureSlots element 1 is -1, not 0: no object names pictures (ObjectCount 1)"},
      {"ObjectCount beyond the object slots", [](Bytes& b) { Put16(b, kObjectCount, 52); }, kObjectCount,
       "header at offset 2387: the ObjectCount 52 is more than the 51 object slots of a 7.0 document", kObjectCount,
       "header at offset 2387: the ObjectCount 52 is more than 28, the most objects a legacy layout holds"},
  };
}

// Changes that leave a sound 7.0 document, but one that no conversion
// writes: the problem that the strict check finds first. The document names
// picture 0 in object 1 and picture 1 in object 2, and ObjectCount is 3.
std::vector<Damage> NotAsAConversionWrites() {
  // The offsets here come from SlotField alone and not from picture sizes, so unlike Damages this
  // table needs no document.
  const auto at = [](std::int64_t offset) { return std::to_string(offset); };
  // The offsets and texts are those of the strict check, though they sit in the plain fields; the
  // container check must accept each row. Colours appear in decimal: 0x808080 is 8421504, and
  // flipping 0x10 in the low byte of 0xFFFFFF gives 16777199. Fields are reported at their first
  // byte even when the last was changed, as with Text3. Array fields are reported at the element:
  // Parameters element 13 begins 13 * 50 = 650 bytes in.
  return {
      {"a grey Color2", [](Bytes& b) { Put32(b, SlotField(1, "Color2"), 0x808080); }, SlotField(1, "Color2"),
       "object 1 at offset " + at(SlotField(1, "Color2")) + ": Color2 is 8421504, not 16777215"},
      {"a Left with a fraction", [](Bytes& b) { PutDouble(b, SlotField(1, "Left"), 500.25); }, SlotField(1, "Left"),
       "object 1 at offset " + at(SlotField(1, "Left")) + ": Left is not a 16-bit whole number"},
      {"a picture number in slot 0, which names no picture",
       [](Bytes& b) { Put16(b, SlotField(0, "PictureSlots") + 8, 1); }, SlotField(0, "PictureSlots") + 8,
       "object 0 at offset " + at(SlotField(0, "PictureSlots") + 8) +
           ": PictureSlots element 4 is 1, not 0: only objects 1 to 2 name pictures (ObjectCount 3)"},
      {"a picture number in a slot beyond ObjectCount", [](Bytes& b) { Put16(b, SlotField(5, "PictureSlots"), 1); },
       SlotField(5, "PictureSlots"),
       "object 5 at offset " + at(SlotField(5, "PictureSlots")) +
           ": PictureSlots element 0 is 1, not 0: only objects 1 to 2 name pictures (ObjectCount 3)"},
      {"-1 in a slot beyond ObjectCount", [](Bytes& b) { Put16(b, SlotField(3, "PictureSlots"), -1); },
       SlotField(3, "PictureSlots"),
       "object 3 at offset " + at(SlotField(3, "PictureSlots")) +
           ": PictureSlots element 0 is -1, not 0: only objects 1 to 2 name pictures (ObjectCount 3)"},
      {"every object slot in use, those from 3 on without pictures",
       [](Bytes& b) {
         // All 51 slots are in use now, which the container allows. The strict check stops at the
         // count itself, as legacy layouts end at 28.
         Put16(b, kObjectCount, 51);
         // Starts at 3 because slots 1 and 2 hold the numbers of the two pictures. The slots after
         // them must not keep their zeros: each zero would name picture 0 again, and the container
         // check would fail too.
         for (int s = 3; s < 51; ++s) {
           // PictureSlots has 26 elements of 2 bytes, and -1 means no picture.
           for (int e = 0; e < 26; ++e) Put16(b, SlotField(s, "PictureSlots") + 2 * e, -1);
         }
       },
       kObjectCount, "header at offset 2387: the ObjectCount 51 is more than 28, the most objects a legacy layout holds"},
      {"Value13", [](Bytes& b) { Put16(b, SlotField(4, "Value13"), 7); }, SlotField(4, "Value13"),
       "object 4 at offset " + at(SlotField(4, "Value13")) + ": Value13 is 7, not 6"},
      {"Color2", [](Bytes& b) { Flip(b, SlotField(0, "Color2")); }, SlotField(0, "Color2"),
       "object 0 at offset " + at(SlotField(0, "Color2")) + ": Color2 is 16777199, not 16777215"},
      {"FontSize below 6", [](Bytes& b) { Put16(b, SlotField(20, "FontSize"), 5); }, SlotField(20, "FontSize"),
       "object 20 at offset " + at(SlotField(20, "FontSize")) + ": the FontSize 5 is not between 6 and 16384"},
      {"Text3", [](Bytes& b) { b[static_cast<std::size_t>(SlotField(3, "Text3") + 149)] = 0; }, SlotField(3, "Text3"),
       "object 3 at offset " + at(SlotField(3, "Text3")) + ": Text3 is not blank"},
      {"a parameter", [](Bytes& b) { b[static_cast<std::size_t>(SlotField(1, "Parameters") + 50 * 13)] = 'x'; },
       SlotField(1, "Parameters") + 650,
       "object 1 at offset " + at(SlotField(1, "Parameters") + 650) + ": Parameters element 13 is not blank"},
      {"a slot every conversion fills, emptied",
       [](Bytes& b) { std::fill_n(b.begin() + SlotField(7, "Parameters"), 2048 - 208, 0); }, SlotField(7, "Text"),
       "object 7 at offset " + at(SlotField(7, "Text")) + ": the slot is empty, but every conversion fills slots 0 to 20"},
      {"a slot no conversion fills, written", [](Bytes& b) { b[static_cast<std::size_t>(SlotField(40, "Kind"))] = 1; },
       SlotField(40, "Parameters"),
       "object 40 at offset " + at(SlotField(40, "Parameters")) + ": Parameters element 0 is not blank"},
      {"a width that is not whole", [](Bytes& b) { Flip(b, SlotField(5, "Width")); }, SlotField(5, "Width"),
       "object 5 at offset " + at(SlotField(5, "Width")) + ": Width is not a 16-bit whole number"},
  };
}

TEST(Verify70Test, FindsEachDamageAtItsOffset) {
  const Written& w = TwoPictures();
  for (const VerifyProfile profile : kProfiles) {
    // The undamaged document must pass first; otherwise a problem found below would say nothing
    // about the damage.
    ASSERT_TRUE(Verify70(w.file, profile).Sound()) << Verify70(w.file, profile).Text();
    for (const Damage& damage : Damages(w)) {
      // A fresh copy for each row, so damages do not add up.
      Bytes bytes = w.file;
      damage.apply(bytes);
      // The second expectation applies only under the strict profile and only to rows that give
      // one.
      const bool strictlyOther = profile == VerifyProfile::kStrict && !damage.strictText.empty();
      const auto result = Verify70(bytes, profile);
      // Asserted because the next lines read the problem; a damage that goes unnoticed ends the
      // test at that row.
      ASSERT_TRUE(result.problem) << damage.name << ", " << Named(profile);
      EXPECT_EQ(result.problem->offset, strictlyOther ? damage.strictOffset : damage.offset)
          << damage.name << ", " << Named(profile);
      EXPECT_EQ(result.Text(), strictlyOther ? damage.strictText : damage.text) << damage.name << ", " << Named(profile);
    }
  }
}

// Shows where the two profiles part: each change keeps the container's promises, so one check must
// pass and the other must fail at the given place. If a row failed in the container check as well,
// it would belong in Damages.
TEST(Verify70Test, ADocumentNotAsAConversionWritesItIsSoundButNotStrictly) {
  const Written& w = TwoPictures();
  for (const Damage& change : NotAsAConversionWrites()) {
    Bytes bytes = w.file;
    change.apply(bytes);
    EXPECT_EQ(Verify70(bytes, VerifyProfile::kContainer).Text(), "sound (2 pictures)") << change.name;
    const auto strict = Verify70(bytes, VerifyProfile::kStrict);
    ASSERT_TRUE(strict.problem) << change.name;
    EXPECT_EQ(strict.problem->offset, change.offset) << change.name;
    EXPECT_EQ(strict.Text(), change.text) << change.name;
    // Pins down the default argument: a call without a profile must find the very same problem as
    // the strict one.
    EXPECT_EQ(Verify70(bytes).problem, strict.problem) << change.name << ": strict unless told otherwise";
  }
}

// Damages inside a picture whose CRC still holds.
TEST(Verify70Test, FindsAPictureThatIsNotAnImage) {
  // One broken PNG and the problem text expected for it. The text leaves out place and offset,
  // which are checked apart.
  struct Case {
    const char* name;
    Bytes png;
    std::string problem;  // after "picture 0 at offset <IHDR or IDAT>: "
  };
  // Makes the 13 data bytes of an IHDR with a height of 3. Nothing is checked, so widths of 0 or
  // 2^31 and undefined depths can be written. PngChunk then adds a CRC that matches, which lets
  // the verification get past the CRC to the value itself.
  const auto ihdr = [](std::uint32_t width, int depth, int colourType, int interlace) {
    Bytes data = {0, 0, 0, 0, 0, 0, 0, 3, static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0,
                  static_cast<std::uint8_t>(interlace)};
    for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    return data;
  };
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Joins the chunks in the order given, so a case can leave one out or put it in the wrong place.
  const auto png = [&](std::vector<Bytes> chunks) {
    Bytes out = signature;
    for (const auto& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
  };
  const Bytes good = test::MakePng({.width = 4, .height = 3});
  const auto goodChunks = test::PngChunks(good);
  // The whole chunk at index 1, which is the IDAT because no palette was asked for. The 12 bytes
  // added to its length are the length field, type and CRC.
  const Bytes goodIdat(good.begin() + static_cast<std::ptrdiff_t>(goodChunks[1].offset),
                       good.begin() + static_cast<std::ptrdiff_t>(goodChunks[1].offset + 12 + goodChunks[1].length));
  const Bytes iend = test::PngChunk("IEND", {});
  // Wraps raw rows in a sound zlib stream and a matching CRC, so that only the rows themselves can
  // be at fault.
  const auto idatOf = [](Bytes raw) {
    Bytes compressed(compressBound(static_cast<uLong>(raw.size())));
    uLongf size = compressed.size();
    compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    compressed.resize(size);
    return test::PngChunk("IDAT", compressed);
  };
  // 4 x 3 RGBA: three rows of a filter byte and 16 bytes.
  Bytes rows(3 * 17, 0);
  Bytes badFilter = rows;
  // Index 17 is the filter byte of the second row, which the message counts as row 1.
  badFilter[17] = 5;

  // The largest width checks that the size is reckoned in 64 bits: 3 * (1 + 4 * 2147483647) =
  // 25769803767. The cut stream drops 8 bytes in front, the length field and type, and 8 at the
  // back: the CRC and the last 4 bytes of the zlib stream, its checksum. PngChunk then gives the
  // rest a new length and CRC. "incorrect header check" is zlib's own wording.
  const std::vector<Case> cases = {
      {"width 0", png({test::PngChunk("IHDR", ihdr(0, 8, 6, 0)), goodIdat, iend}), "IHDR width 0 is out of range"},
      {"width 2^31", png({test::PngChunk("IHDR", ihdr(0x80000000u, 8, 6, 0)), goodIdat, iend}),
       "IHDR width 2147483648 is out of range"},
      {"the largest width with little image data", png({test::PngChunk("IHDR", ihdr(0x7FFFFFFFu, 8, 6, 0)), goodIdat, iend}),
       "the image data is 51 bytes; the IHDR implies 25769803767"},
      {"bit depth 3", png({test::PngChunk("IHDR", ihdr(4, 3, 6, 0)), goodIdat, iend}),
       "IHDR bit depth 3 is not allowed with colour type 6"},
      {"interlace 2", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 2)), goodIdat, iend}), "IHDR interlace method 2 is not defined"},
      {"IDAT first", png({goodIdat, iend}), "the first chunk is IDAT, not IHDR"},
      {"no IDAT", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), iend}), "IEND before any IDAT chunk"},
      {"palette image without PLTE", png({test::PngChunk("IHDR", ihdr(4, 8, 3, 0)), goodIdat, iend}),
       "image data of colour type 3 without PLTE"},
      {"unknown critical chunk", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), test::PngChunk("ABCD", {}), goodIdat, iend}),
       "unknown critical chunk ABCD"},
      {"image data one row short", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), idatOf(Bytes(2 * 17, 0)), iend}),
       "the image data is 34 bytes; the IHDR implies 51"},
      {"image data one byte long", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), idatOf(Bytes(52, 0)), iend}),
       "the image data is longer than the 51 bytes that the IHDR implies"},
      {"filter type 5", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), idatOf(badFilter), iend}),
       "row 1 has the filter type 5, not 0 to 4"},
      {"not zlib", png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)), test::PngChunk("IDAT", Bytes(20, 0xAB)), iend}),
       "the image data does not inflate: incorrect header check"},
      {"compressed stream cut short",
       png({test::PngChunk("IHDR", ihdr(4, 8, 6, 0)),
            test::PngChunk("IDAT", Bytes(goodIdat.begin() + 8, goodIdat.end() - 8)), iend}),
       "the compressed image data ends before its stream does"},
  };
  for (const auto& c : cases) {
    // Broken pictures get this far because the fake picture list embeds files without decoding
    // them.
    const auto written = ConvertWithPictures({c.png});
    const auto result = Verify70(written.file);
    ASSERT_TRUE(result.problem) << c.name;
    // Place and text are compared exactly, the offset only by range: it must lie behind the start
    // of the picture, where the signature is, and before the end of the file.
    EXPECT_EQ(result.problem->where, "picture 0") << c.name;
    EXPECT_EQ(result.problem->what, c.problem) << c.name;
    EXPECT_GT(result.problem->offset, kPictureArea) << c.name;
    EXPECT_LT(result.problem->offset, static_cast<std::int64_t>(written.file.size())) << c.name;
  }
}

// Every byte of the picture area is covered by a check: a change to any one
// of them is found.
TEST(Verify70Test, FindsAChangeToAnyByteOfThePictureArea) {
  // Tiny pictures keep this affordable, as every byte of the area costs four verifications: two
  // masks times two profiles. The seed gives the second picture other pixels.
  const auto w = ConvertWithPictures({test::MakePng({.width = 2, .height = 2}), test::MakePng({.width = 1, .height = 3, .seed = 9})});
  ASSERT_TRUE(Verify70(w.file).Sound());
  // Runs to the end of the file, and so also covers the zero byte between the two pictures.
  for (std::size_t at = kPictureArea; at < w.file.size(); ++at) {
    // The lowest and the highest bit. XOR makes sure that the byte really changes, so the document
    // must be found unsound each time.
    for (const std::uint8_t mask : {0x01, 0x80}) {
      Bytes bytes = w.file;
      bytes[at] ^= mask;
      for (const VerifyProfile profile : kProfiles) EXPECT_FALSE(Verify70(bytes, profile).Sound()) << "byte " << at << ", " << Named(profile);
    }
  }
}

// Outside input: whatever the bytes, the check ends with a result.
TEST(Verify70Test, RandomDamageNeverCrashes) {
  const Written& w = TwoPictures();
  // A fixed seed, and plain remainders in place of the library's distributions, whose results may
  // differ between implementations: a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = w.file;
    // Between 1 and 8 changes.
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; ++c) {
      // Mostly the header and the pictures, where the counts and lengths are.
      const std::size_t at = random() % 2 == 0 ? random() % 2919 : kPictureArea + random() % (bytes.size() - kPictureArea);
      // The new value may equal the old one, and a change may hit a byte that is free to vary, so
      // the test does not insist on a problem.
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    // About one round in four is also cut, to anything from 0 bytes to one less than before.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    for (const VerifyProfile profile : kProfiles) {
      const auto result = Verify70(bytes, profile);
      if (result.problem) {
        EXPECT_GE(result.problem->offset, 0);
        // Equal to the size is allowed: a file that ends too early is reported at its end, such as
        // offset 5 for one of 5 bytes.
        EXPECT_LE(result.problem->offset, static_cast<std::int64_t>(bytes.size()));
      }
    }
  }
  // Even no bytes at all must give a verdict, and not a sound one.
  for (const VerifyProfile profile : kProfiles) EXPECT_FALSE(Verify70(Bytes{}, profile).Sound());
}

}  // namespace
}  // namespace qbd
