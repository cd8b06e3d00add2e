// The written 7.0 file: sections at their positions, the picture directory and
// area, and a destination that only ever changes to a complete document.


#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::Int16At;
using test::Int32At;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Offsets count from 0. The directory holds 51 entries of 4 bytes, so it runs from 2389 to 2389 +
// 51 * 4 = 2593, where the 16-bit picture count starts.
constexpr std::size_t kSpansOffset = 2389;
constexpr std::size_t kCountOffset = 2593;
// File positions count from 1 and vector indexes from 0, hence the minus 1: position 291565 is
// index 291564.
constexpr std::size_t kAreaOffset = container70::kPictureAreaPosition - 1;

// One repeated byte is enough because the tests compare lengths and bytes only. A different fill
// for each picture shows which picture a byte came from.
Bytes Picture(std::size_t length, std::uint8_t fill) { return Bytes(length, fill); }

// A 6.5 layout whose pictures p0.png, p1.png, ... are named by picture sets
// (kind 3), ten to an object, from object 1 on.
struct Layout {
  // Declared before source, whose initialiser uses it; members are initialised in declaration
  // order.
  test::TempDir dir;
  fs::path source = dir / "layout.qbd";
  std::vector<Bytes> pictures;

  explicit Layout(std::vector<Bytes> pics = {}) : pictures(std::move(pics)) {
    test::Legacy65 doc;
    const int count = static_cast<int>(pictures.size());
    // Rounds up to whole objects of ten pictures: none for 0 pictures, 1 for 3, 6 for 51 or 52.
    const int objects = (count + 9) / 10;
    // The count includes object 0, which these layouts leave alone, so it is one more than the
    // highest object used.
    doc.objectCount(static_cast<std::int16_t>(objects + 1));
    for (int i = 1; i <= objects; ++i) doc.object(i).kind(3).blankPictureFiles();
    for (int k = 0; k < count; ++k) {
      const std::string name = std::string("p").append(std::to_string(k)).append(".png");
      // Picture k goes to slot k % 10 of object 1 + k / 10; picture 12, for example, is slot 2 of
      // object 2.
      doc.object(1 + k / 10).pictureFile(k % 10, name);
      WriteFileBytes(dir / "graphics" / name, pictures[static_cast<std::size_t>(k)]);
    }
    doc.WriteTo(source);
  }

  // Carries the fakes back along with the outcome, so that a test can check messages, progress and
  // encode calls after the conversion has ended.
  struct Run {
    Outcome outcome;
    test::FakeFace face;
    test::FakePictures pictures;
  };

  // Builds fresh state and fakes on every call, so one layout can be converted several times
  // without one run affecting the next. The optional failEncodingAt is the index, from 0, of the
  // picture whose encoding is to fail; left empty, no failure is requested.
  Run ConvertTo(const fs::path& destination, std::optional<int> failEncodingAt = {}) const {
    Run run;
    run.pictures.failEncodingAt = failEncodingAt;
    ConversionState state;
    state.SourcePath = source.string();
    state.SourceFolder = dir.path().string() + "/";
    // The version is set here directly, so these runs do not depend on identifying the source file
    // first.
    state.Version = kVersion65;
    run.face.destinationAnswer = destination.string();
    run.outcome = RunConversion(state, run.face, run.pictures, 26.458334f);
    return run;
  }
};

// Checks the half-open range from `from` up to but not including `to`. There is no bounds check:
// the caller must pass from <= to <= bytes.size(). An empty range counts as zero.
bool AllZero(const Bytes& bytes, std::size_t from, std::size_t to) {
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t b) { return b == 0; });
}

TEST(Container, WithoutPicturesEndsAfterTheObjectTable) {
  Layout layout;
  const auto run = layout.ConvertTo(layout.dir / "out.qbd");
  ASSERT_EQ(run.outcome, Outcome::kDone);
  const Bytes b = ReadFileBytes(layout.dir / "out.qbd");
  // The object table starts at 93964 and holds 51 records of 2048 bytes: 93964 + 104448 = 198412.
  // Without pictures the file stops there, and the gap before the picture area is not written.
  // ASSERT is used because the reads below rely on this size.
  ASSERT_EQ(b.size(), 198412u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35}));
  EXPECT_EQ(Int16At(b, kCountOffset), 0);
  EXPECT_TRUE(AllZero(b, kSpansOffset, kCountOffset)) << "the directory carries no picture";
  EXPECT_TRUE(AllZero(b, 2919, 5564)) << "gap after the header";
  EXPECT_EQ(test::TextAt(b, 5564 + 200, 9), "qbd_desc1") << "data-field table at position 5565";
  // The data-field table ends at 5564 + 51 * 901 = 51515, and the object table begins at 93964.
  EXPECT_TRUE(AllZero(b, 51515, 93964)) << "gap after the data-field table";
  // Object records are counted from 0, so object 1 lies one whole record of 2048 bytes into the
  // table.
  EXPECT_EQ(Int16At(b, 93964 + 2048 * 1 + 1714), 1) << "object 1's Value11 (legacy 0 + 1)";
  // With no pictures, progress goes straight from 25 to 95; the steps up to 90 belong to the
  // pictures.
  EXPECT_EQ(run.face.progressValues, (std::vector<int>{5, 10, 15, 25, 95, 100}));
}

TEST(Container, PicturesFollowEachOtherWithOneZeroByteBetween) {
  Layout layout({Picture(1000, 0xA1), Picture(2000, 0xB2), Picture(3000, 0xC3)});
  const auto run = layout.ConvertTo(layout.dir / "out.qbd");
  // The streamed text is evaluated only when the assertion fails, so front() is not called on a
  // successful run, which may have no message.
  ASSERT_EQ(run.outcome, Outcome::kDone) << run.face.messages.front().text;
  const Bytes b = ReadFileBytes(layout.dir / "out.qbd");
  EXPECT_EQ(Int16At(b, kCountOffset), 3);
  // An entry is the picture's length plus 1, which is also the distance to the next picture's
  // start: 291565 + 1001 = 292566, and 292566 + 2001 = 294567.
  EXPECT_EQ(Int32At(b, kSpansOffset), 1001);
  EXPECT_EQ(Int32At(b, kSpansOffset + 4), 2001);
  // The last entry carries the extra 1 too, although no zero byte follows the last picture in the
  // file.
  EXPECT_EQ(Int32At(b, kSpansOffset + 8), 3001);
  EXPECT_EQ(Int32At(b, kSpansOffset + 12), 0) << "entries past the count stay zero";
  EXPECT_TRUE(AllZero(b, 198412, kAreaOffset)) << "gap before the picture area";
  // Pictures start at positions 291565, 292566 and 294567.
  EXPECT_EQ(Bytes(b.begin() + 291564, b.begin() + 292564), Picture(1000, 0xA1));
  EXPECT_EQ(b[292564], 0);
  EXPECT_EQ(Bytes(b.begin() + 292565, b.begin() + 294565), Picture(2000, 0xB2));
  EXPECT_EQ(b[294565], 0);
  EXPECT_EQ(Bytes(b.begin() + 294566, b.end()), Picture(3000, 0xC3)) << "no byte after the last picture";
  EXPECT_EQ(b.size(), 291564u + 1000 + 2000 + 3000 + 2) << "two gap bytes";
  EXPECT_EQ(run.pictures.encodeCalls, 3) << "each picture is encoded once";
  // The pictures share the range from 25 to 90 equally, rounded to whole numbers: 25 + 65 / 3
  // gives 47, 25 + 130 / 3 gives 68, and the third reaches 90.
  EXPECT_EQ(run.face.progressValues, (std::vector<int>{5, 10, 15, 25, 47, 68, 90, 95, 100}));
  // Object 1 shows pictures 0 to 2 in its first three slots.
  for (int h = 0; h < 3; ++h) EXPECT_EQ(Int16At(b, 93964 + 2048 + 156 + 2 * h), h);
}

// The smallest case for the area: with a single picture there is no separator, so the file is
// exactly 7 bytes longer than the area's start, while the directory entry is still 7 + 1 = 8.
TEST(Container, OnePictureTakesPositionsFrom291565) {
  Layout layout({Picture(7, 0x55)});
  ASSERT_EQ(layout.ConvertTo(layout.dir / "out.qbd").outcome, Outcome::kDone);
  const Bytes b = ReadFileBytes(layout.dir / "out.qbd");
  EXPECT_EQ(Int32At(b, kSpansOffset), 8);
  ASSERT_EQ(b.size(), 291564u + 7);
  EXPECT_EQ(Bytes(b.begin() + 291564, b.end()), Picture(7, 0x55));
}

TEST(Container, FiftyOnePicturesFillTheDirectory) {
  std::vector<Bytes> pictures;
  std::size_t total = 0;
  for (int k = 0; k < 51; ++k) {
    // Lengths run from 10 to 60 and fills from 1 to 51. No two pictures are alike and no fill is
    // zero, so a swapped picture or a separator read by mistake shows up.
    pictures.push_back(Picture(10 + k, static_cast<std::uint8_t>(k + 1)));
    total += 10 + k;
  }
  Layout layout(pictures);
  const auto run = layout.ConvertTo(layout.dir / "out.qbd");
  ASSERT_EQ(run.outcome, Outcome::kDone) << run.face.messages.front().text;
  const Bytes b = ReadFileBytes(layout.dir / "out.qbd");
  EXPECT_EQ(Int16At(b, kCountOffset), 51);
  // Walks the area by the expected spans. Adding 11 + k skips the picture's 10 + k bytes and the
  // zero byte after it, so an error in one length shifts the checks that follow.
  std::size_t position = kAreaOffset;
  for (int k = 0; k < 51; ++k) {
    ASSERT_EQ(Int32At(b, kSpansOffset + 4 * k), 11 + k);
    EXPECT_EQ(b[position], k + 1) << "picture " << k;
    position += 11 + k;
  }
  // 51 pictures have 50 gaps between them. The lengths add up to 1785, which gives 291564 + 1785 +
  // 50 = 293399 bytes.
  EXPECT_EQ(b.size(), 291564u + total + 50);
  // The last two values are 95 and 100, so the third from the end is the one reported when the
  // last picture is done.
  EXPECT_EQ(run.face.progressValues[run.face.progressValues.size() - 3], 90);
}

// The count is known from the layout: the loader refuses it before it opens
// a picture.
TEST(Container, FiftyTwoPicturesFailBeforeAnyPictureOrTheDestinationIsTouched) {
  // One more than the directory's 51 entries, so this is the smallest count that must be refused.
  std::vector<Bytes> pictures(52, Picture(3, 9));
  Layout layout(pictures);
  // An existing destination with known content makes a truncated or replaced file visible after
  // the failure.
  WriteFileBytes(layout.dir / "out.qbd", Bytes{1, 2, 3});
  const auto run = layout.ConvertTo(layout.dir / "out.qbd");
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  ASSERT_EQ(run.face.messages.size(), 1u);
  EXPECT_EQ(run.face.messages[0].text,
            "Cannot open the QBD 6.5: the layout names 52 pictures; a 7.0 document holds at most 51");
  EXPECT_EQ(ReadFileBytes(layout.dir / "out.qbd"), (Bytes{1, 2, 3}));
  EXPECT_EQ(run.pictures.Count(), 0);
  EXPECT_EQ(run.pictures.encodeCalls, 0);
}

TEST(Container, ReplacesALongerFileWithoutLeavingAByteOfIt) {
  Layout layout({Picture(5, 0x77)});
  // The old file is longer than the new one of 291569 bytes. Writing over it without cutting it
  // would leave 0xEE bytes at the end, and gaps skipped rather than written as zero would show
  // them in the middle.
  WriteFileBytes(layout.dir / "out.qbd", Bytes(400000, 0xEE));
  // Read and write for the owner, read for the group, nothing for others. A usual umask would give
  // a newly created file other bits, so the check below can tell kept permissions from default
  // ones.
  fs::permissions(layout.dir / "out.qbd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(layout.ConvertTo(layout.dir / "out.qbd").outcome, Outcome::kDone);
  const Bytes b = ReadFileBytes(layout.dir / "out.qbd");
  EXPECT_EQ(b.size(), 291564u + 5);
  EXPECT_EQ(std::count(b.begin(), b.end(), 0xEE), 0);
  EXPECT_EQ(fs::status(layout.dir / "out.qbd").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
      << "the replaced file keeps its permissions";
  // The whole folder is listed, so a temporary file left beside the destination would appear as a
  // fourth name.
  EXPECT_EQ(test::FolderNames(layout.dir.path()), (std::vector<std::string>{"graphics", "layout.qbd", "out.qbd"}));
}

// The two runs differ only in the destination's name. Anything in the output that came from that
// path, the time of the run or uninitialised memory could make the files differ.
TEST(Container, SameDocumentTwiceGivesTheSameBytes) {
  Layout layout({Picture(20, 1), Picture(30, 2)});
  ASSERT_EQ(layout.ConvertTo(layout.dir / "a.qbd").outcome, Outcome::kDone);
  ASSERT_EQ(layout.ConvertTo(layout.dir / "b.qbd").outcome, Outcome::kDone);
  EXPECT_EQ(ReadFileBytes(layout.dir / "a.qbd"), ReadFileBytes(layout.dir / "b.qbd"));
}

TEST(Container, EveryVersionWritesTheSamePictureAreaAndDirectory) {
  // A generic lambda, since the legacy builders are separate types. Objects 1 and 2 cover both
  // ways of naming pictures: a single one in the text (kind 2) and a set of slots (kind 3).
  const auto convert = [](auto doc, std::int16_t version) {
    doc.objectCount(3);
    doc.object(1).kind(2).text("a.png");
    doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "b.png").pictureFile(1, "a.png");
    return test::ConvertLayout(doc.bytes(), version, {{"a.png", Picture(40, 4)}, {"b.png", Picture(60, 6)}}).output;
  };
  const Bytes b2002 = convert(test::Legacy2002(), kVersion2002);
  const Bytes b62 = convert(test::Legacy62(), kVersion62);
  const Bytes b65 = convert(test::Legacy65(), kVersion65);
  // a.png is named by both objects and is written twice, not shared: 40 + 60 + 40 bytes of
  // pictures plus two gap bytes.
  ASSERT_EQ(b2002.size(), 291564u + 40 + 60 + 40 + 2);
  for (const Bytes* other : {&b62, &b65}) {
    ASSERT_EQ(other->size(), b2002.size());
    EXPECT_TRUE(std::equal(b2002.begin() + kAreaOffset, b2002.end(), other->begin() + kAreaOffset));
    // The range ends 2 bytes past kCountOffset, so it covers the directory and the 16-bit count
    // behind it.
    EXPECT_TRUE(std::equal(b2002.begin() + kSpansOffset, b2002.begin() + kCountOffset + 2,
                           other->begin() + kSpansOffset));
  }
}

// A destination that cannot be written, or a failure half-way, leaves the
// destination exactly as it was and no temporary file behind.
struct DestinationCase {
  const char* name;
  // Runs after the layout has been written and before the test records the folder's state. It may
  // add files or rewrite the source on disk, although the Layout itself is const.
  std::function<fs::path(const Layout&)> prepare;  // returns the destination
  std::string message;                             // after "Error while saving the file: "; {dir} is the folder
};

class Destination : public testing::TestWithParam<DestinationCase> {};

TEST_P(Destination, FailsWithTheCauseAndChangesNothing) {
  Layout layout({Picture(10, 1)});
  const fs::path destination = GetParam().prepare(layout);
  // False for a missing path and for a folder, neither of which has bytes to compare; the folder
  // listing covers those cases.
  const bool existed = fs::is_regular_file(destination);
  const Bytes before = existed ? ReadFileBytes(destination) : Bytes{};
  // Must be taken after prepare, which may create entries itself, and before the conversion, whose
  // leftovers it is meant to reveal.
  const auto entries = test::FolderNames(layout.dir.path());

  const auto run = layout.ConvertTo(destination);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  ASSERT_EQ(run.face.messages.size(), 1u);
  std::string expected = "Error while saving the file: " + GetParam().message;
  // Replaces each {dir}, as a message may name the folder twice. The search restarts at the front,
  // so the folder's own path must not contain the marker, or the loop would not end.
  for (auto at = expected.find("{dir}"); at != std::string::npos; at = expected.find("{dir}")) {
    expected.replace(at, 5, layout.dir.path().string());
  }
  EXPECT_EQ(run.face.messages[0].text, expected);
  EXPECT_EQ(run.face.messages[0].icon, MessageIcon::kCritical);
  EXPECT_EQ(run.face.status(), FailureText());
  if (existed) {
    EXPECT_EQ(ReadFileBytes(destination), before);
  }
  EXPECT_EQ(test::FolderNames(layout.dir.path()), entries) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Table, Destination,
    testing::Values(
        DestinationCase{"MissingFolder", [](const Layout& l) { return l.dir / "nowhere" / "out.qbd"; },
                        "{dir}/nowhere/out.qbd: cannot create a file in {dir}/nowhere: No such file or directory"},
        DestinationCase{"IsAFolder",
                        [](const Layout& l) {
                          fs::create_directory(l.dir / "folder.qbd");
                          return l.dir / "folder.qbd";
                        },
                        "{dir}/folder.qbd: is a folder, not a file"},
        DestinationCase{"MappingOverflow",
                        [](const Layout& l) {
                          // Writes over the layout's source with one that names no pictures. 32766
                          // + 2 = 32768 is one above the largest signed 16-bit value, so the
                          // failure comes from mapping the values and not from the destination.
                          test::Legacy65 doc;
                          doc.raw().SettingA = 32766;
                          doc.WriteTo(l.source);
                          WriteFileBytes(l.dir / "out.qbd", Bytes(10, 7));
                          return l.dir / "out.qbd";
                        },
                        "Overflow: the layout's SettingA of 32766 plus 2 does not fit in 16 bits"}),
    [](const auto& info) { return info.param.name; });

TEST(Container, PictureThatCannotBeEncodedLeavesTheDestination) {
  Layout layout({Picture(10, 1), Picture(10, 2)});
  WriteFileBytes(layout.dir / "out.qbd", Bytes(10, 7));
  // Index 1 is the second picture, so p0.png gets through and the failure comes with the
  // conversion under way.
  const auto run = layout.ConvertTo(layout.dir / "out.qbd", 1);
  EXPECT_EQ(run.outcome, Outcome::kFailed);
  ASSERT_EQ(run.face.messages.size(), 1u);
  EXPECT_EQ(run.face.messages[0].text,
            "Error while saving the file: " + (layout.dir / "graphics" / "p1.png").string() + ": cannot encode");
  EXPECT_EQ(ReadFileBytes(layout.dir / "out.qbd"), Bytes(10, 7));
  EXPECT_EQ(test::FolderNames(layout.dir.path()), (std::vector<std::string>{"graphics", "layout.qbd", "out.qbd"}));
}

// The body of a death test, run in a child process so that giving up rights does not affect later
// tests. It reports through the exit status alone: 0 only if the rights were dropped, the run
// failed with the expected single message and no destination exists.
[[noreturn]] void ConvertWithoutRights(const Layout& layout, const fs::path& destination) {
  const bool dropped = test::DropRootRights();
  const auto run = layout.ConvertTo(destination);
  const bool reported = run.face.messages.size() == 1 &&
                        run.face.messages[0].text == "Error while saving the file: " + destination.string() +
                                                         ": cannot create a file in " +
                                                         destination.parent_path().string() + ": Permission denied";
  std::_Exit(dropped && run.outcome == Outcome::kFailed && reported && !fs::exists(destination) ? 0 : 1);
}

TEST(ContainerDeathTest, UnwritableFolderFails) {
  if (const auto why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  // In this style the child starts the test program again and runs this test from the top, so the
  // setup below is carried out in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Layout layout;
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  // Once rights are dropped the process may no longer own these files. The folder and the source
  // must therefore be open to others, or the run would fail on reading the layout instead of on
  // creating the output.
  fs::permissions(layout.dir.path(), readable);
  fs::permissions(layout.source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_directory(layout.dir / "locked");
  // Leaves read and enter rights but no write right for anyone, so the folder can be looked into
  // while creating a file in it is denied.
  fs::permissions(layout.dir / "locked", readable & ~fs::perms::owner_write);
  EXPECT_EXIT(ConvertWithoutRights(layout, layout.dir / "locked" / "out.qbd"), testing::ExitedWithCode(0), "");
}

// A disk that fills up while the pictures are written: the file size limit of
// the process stands in for it (writes past it fail with EFBIG, as on a full
// disk they fail with ENOSPC). Runs in a child process, which the limit may
// not outlive.
[[noreturn]] void ConvertOnAFullDisk(const Layout& layout) {
  // The limit lies between the end of the object table at 198412 and the start of the picture area
  // at 291564. The tables fit and the first picture does not. Exit status 2 tells a limit that
  // could not be set from a failed check.
  if (!test::LimitFileSize(250000)) std::_Exit(2);
  const auto run = layout.ConvertTo(layout.dir / "out.qbd");
  const bool intact = ReadFileBytes(layout.dir / "out.qbd") == Bytes(100, 7);
  // The three entries are graphics, layout.qbd and out.qbd; a partly written temporary file would
  // make a fourth.
  const bool clean = test::FolderNames(layout.dir.path()).size() == 3;
  const bool reported =
      run.face.messages.size() == 1 && run.face.messages[0].text.find("File too large") != std::string::npos;
  std::_Exit(run.outcome == Outcome::kFailed && intact && clean && reported ? 0 : 1);
}

TEST(ContainerDeathTest, FullDiskLeavesTheDestinationAsItWas) {
  if (const auto why = test::WithoutProcessLimits(); !why.empty()) GTEST_SKIP() << why;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Layout layout({Picture(50000, 3)});
  WriteFileBytes(layout.dir / "out.qbd", Bytes(100, 7));
  EXPECT_EXIT(ConvertOnAFullDisk(layout), testing::ExitedWithCode(0), "");
}

TEST(Container, ConvertingOntoTheSourceReplacesItOnlyOnSuccess) {
  Layout layout({Picture(10, 1)});
  const Bytes original = ReadFileBytes(layout.source);
  // Without its picture the layout cannot be converted. As source and destination are the same
  // file, writing too early would destroy the only copy of the document.
  fs::remove(layout.dir / "graphics" / "p0.png");
  EXPECT_EQ(layout.ConvertTo(layout.source).outcome, Outcome::kFailed);
  EXPECT_EQ(ReadFileBytes(layout.source), original);

  WriteFileBytes(layout.dir / "graphics" / "p0.png", Picture(10, 1));
  // This second run also relies on the first having left the source as a valid 6.5 layout.
  EXPECT_EQ(layout.ConvertTo(layout.source).outcome, Outcome::kDone);
  test::FakeFace face;
  EXPECT_EQ(GetVersion(layout.source, face), kVersion70);
}

TEST(Container, ALinkedDestinationReplacesItsTargetAndStays) {
  Layout layout;
  WriteFileBytes(layout.dir / "target.qbd", Bytes(5, 1));
  // The link's target is relative and is resolved from the link's own folder, not from the working
  // directory of the test.
  fs::create_symlink("target.qbd", layout.dir / "link.qbd");
  ASSERT_EQ(layout.ConvertTo(layout.dir / "link.qbd").outcome, Outcome::kDone);
  // is_symlink looks at the link itself. Had the new file been put in the link's place, this would
  // be false and target.qbd would still have its 5 bytes.
  EXPECT_TRUE(fs::is_symlink(layout.dir / "link.qbd"));
  EXPECT_EQ(ReadFileBytes(layout.dir / "target.qbd").size(), 198412u);
}

}  // namespace
}  // namespace qbd
