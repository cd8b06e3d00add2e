// The conversion driver as the face sees it: statuses, progress, destination,
// warnings and the three outcomes.

#include <gtest/gtest.h>

#include "conversion/conversion.hpp"
#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "conversion/writer.hpp"
#include "formats/record_file.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::FakeFace;
using test::FakePictures;
using test::TempDir;

// A legacy document on disk together with the state of its conversion. The constructor writes the
// bytes as in.qbd into a temporary folder of its own and takes the version from the caller, so a
// test can pair any content with any version code. The state outlives a run: a second Run on the
// same Source starts with whatever the first one left there, which the tests of cleared warnings
// depend on.
struct Source {
  TempDir dir;
  ConversionState state;

  Source(const Bytes& bytes, std::int16_t version) {
    test::WriteFileBytes(dir / "in.qbd", bytes);
    state.SourcePath = (dir / "in.qbd").string();
    state.SourceFolder = dir.path().string() + "/";
    state.Version = version;
  }

  // Each call makes new FakePictures, so no picture carries over from one run to the next. Only
  // the state does.
  Outcome Run(FakeFace& face) {
    FakePictures pictures;
    return RunConversion(state, face, pictures, 26.458334f);
  }
};

// Blanks alone count as no answer, because the driver trims the answer before it looks at it. The
// progress stops at 5, the value reached before the destination is asked for, and no destination
// is shown, unlike in a run that fails later.
TEST(Driver, CancelledDestinationWritesNothing) {
  for (const std::string answer : {"", "   "}) {
    SCOPED_TRACE("answer \"" + answer + "\"");
    Source source(test::Legacy65().bytes(), kVersion65);
    FakeFace face;
    face.destinationAnswer = answer;
    EXPECT_EQ(source.Run(face), Outcome::kCancelled);
    EXPECT_EQ(face.statuses, (std::vector<std::string>{
                                 "Save the new QBD to....",
                                 "Conversion cancelled, you must enter a filename to save the new QBD."}));
    EXPECT_TRUE(face.progressVisible);
    EXPECT_EQ(face.progress, 5);
    EXPECT_FALSE(face.convertEnabled);
    EXPECT_FALSE(face.busy);
    EXPECT_FALSE(face.shownDestination.has_value());
    EXPECT_EQ(source.state.DestinationPath, "");
    // The one entry is in.qbd, so a cancelled run leaves no temporary file behind either. The
    // empty braces make the end iterator.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(source.dir.path()), {}), 1);
  }
}

// The answer carries two blanks in front and one behind. Both the state and the face must get the
// trimmed path, and the file must exist under that name.
TEST(Driver, SuccessShowsDoneAndTheDestination) {
  Source source(test::Legacy62().bytes(), kVersion62);
  FakeFace face;
  face.destinationAnswer = "  " + (source.dir / "out.qbd").string() + " ";
  EXPECT_EQ(source.Run(face), Outcome::kDone);
  // The whole list is compared, so an additional status between these three would fail here.
  EXPECT_EQ(face.statuses,
            (std::vector<std::string>{"Save the new QBD to....", "Processing... please wait!", "Done!"}));
  EXPECT_EQ(source.state.DestinationPath, (source.dir / "out.qbd").string()) << "trimmed of blanks";
  EXPECT_EQ(face.shownDestination, (source.dir / "out.qbd").string());
  EXPECT_EQ(face.progress, 100);
  EXPECT_FALSE(face.convertEnabled);
  EXPECT_FALSE(face.busy);
  EXPECT_TRUE(face.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(source.dir / "out.qbd"));
}

// Object 4 with a font size of 11 raises the first warning and object 7 of kind 8 the second. The
// texts follow "Done!" with an empty line before each, the font size first.
TEST(Driver, WarningsFollowDoneInOrderAndAreClearedByTheNextRun) {
  test::Legacy2002 warned;
  warned.object(4).fontSize(11);
  warned.object(7).kind(8).height(1800);
  Source source(warned.bytes(), kVersion2002);
  FakeFace face;
  face.destinationAnswer = (source.dir / "out.qbd").string();
  ASSERT_EQ(source.Run(face), Outcome::kDone);
  EXPECT_EQ(face.status(),
            "Done!\r\n\r\nWarning: One or more Text/Field objects on the badge had a FontSize of 9 or 11, it has "
            "been changed to 6 due to the new FontSize Engine. Your layout may have changed a little.\r\n\r\n"
            "Warning: In version 7.0, the picture from the webcam is widened, your layout may have changed a "
            "little.");
  EXPECT_TRUE(source.state.Warnings.FontSizeWarning);
  EXPECT_TRUE(source.state.Warnings.WebcamWarning);

  // Only the input is replaced, while the state keeps both warning flags from the first run. They
  // can be false afterwards only if the run itself resets them. The first run's out.qbd is still
  // there, so this run also writes over an existing destination.
  test::WriteFileBytes(source.dir / "in.qbd", test::Legacy2002().bytes());
  FakeFace again;
  again.destinationAnswer = (source.dir / "out.qbd").string();
  ASSERT_EQ(source.Run(again), Outcome::kDone);
  EXPECT_EQ(again.status(), "Done!");
  EXPECT_FALSE(source.state.Warnings.FontSizeWarning);
  EXPECT_FALSE(source.state.Warnings.WebcamWarning);
}

// Object 25 is the last that a 6.5 layout can hold, as its limit is 26 objects counted from 0. The
// exact comparison of the status also shows that no font size warning came along.
TEST(Driver, OnlyTheWebcamWarning) {
  test::Legacy65 doc;
  doc.object(25).kind(8).height(3600);
  Source source(doc.bytes(), kVersion65);
  FakeFace face;
  face.destinationAnswer = (source.dir / "out.qbd").string();
  ASSERT_EQ(source.Run(face), Outcome::kDone);
  EXPECT_EQ(face.status(), "Done!\r\n\r\n" + std::string(kWebcamWarningText));
}

TEST(Driver, AFailureOfClosingTheDocumentInPlaceIsAWarningOfADoneRun) {
  Source source(test::Legacy65().bytes(), kVersion65);
  const fs::path destination = source.dir / "out.qbd";
  // The file made by this probe goes away with the condition, before the run starts. Where unnamed
  // files cannot be made, the way of writing tested here does not exist, so the test is skipped.
  if (!RecordFile::CreateUnnamed(source.dir.path(), destination)) {
    GTEST_SKIP() << "this file system makes no unnamed files";
  }
  source.state.ReplaceExisting = false;  // as a batch writes: an unnamed file, linked when complete
  InjectFileFailuresForTests(0, EIO);
  FakeFace face;
  face.destinationAnswer = destination.string();
  const Outcome outcome = source.Run(face);
  // The injected failure is set outside this test's objects and would reach later file operations.
  // It is withdrawn before the first ASSERT, which leaves the function when it fails.
  InjectFileFailuresForTests(0, 0);
  ASSERT_EQ(outcome, Outcome::kDone);
  // The warning is composed of the fixed prefix, the destination and the system's text for EIO.
  const std::string warning = std::string(kPlacedButNotClosed) + destination.string() + ": Input/output error";
  EXPECT_EQ(face.status(), "Done!\r\n\r\n" + warning);
  EXPECT_EQ(source.state.Warnings.SavingWarnings, std::vector<std::string>{warning});
  EXPECT_EQ(WarningTexts(source.state.Warnings), std::vector<std::string>{warning});
  EXPECT_TRUE(face.messages.empty());
  EXPECT_TRUE(fs::exists(destination));

  // ReplaceExisting is still false in the shared state, so the name has to be free again before
  // the second run can write to it.
  fs::remove(destination);
  FakeFace again;
  again.destinationAnswer = destination.string();
  ASSERT_EQ(source.Run(again), Outcome::kDone);
  EXPECT_EQ(again.status(), "Done!") << "cleared by the next run";
  EXPECT_TRUE(source.state.Warnings.SavingWarnings.empty());
}

// The bytes are a complete 6.5 document, so the failure comes from the version code alone. The
// destination is asked for and shown first, which is why the progress list holds 5 and nothing
// after it.
TEST(Driver, VersionsWithoutProceduresFailAfterTheDestination) {
  for (std::int16_t version : {kNotIdentified, kVersion70}) {
    SCOPED_TRACE(version);
    Source source(test::Legacy65().bytes(), version);
    FakeFace face;
    face.destinationAnswer = (source.dir / "out.qbd").string();
    EXPECT_EQ(source.Run(face), Outcome::kFailed);
    EXPECT_EQ(face.destinationQuestions, 1);
    EXPECT_EQ(face.shownDestination, (source.dir / "out.qbd").string());
    EXPECT_EQ(face.status(), FailureText());
    EXPECT_TRUE(face.messages.empty()) << "no loader ran";
    EXPECT_FALSE(std::filesystem::exists(source.dir / "out.qbd"));
    EXPECT_EQ(face.progressValues, (std::vector<int>{5}));
  }
}

// The loader itself has to meet the bad file. By its length of 100 bytes the short one would not
// be identified as 6.5 at all, but the version is put into the state directly, so the loader asks
// for a record of 30348 bytes and reports both numbers.
TEST(Driver, SourceThatCannotBeReadFailsInTheLoader) {
  struct Case {
    const char* name;
    std::int16_t version;
    Bytes content;  // empty: the file is gone
    std::string cause;
  };
  const std::vector<Case> cases = {
      {"Gone62", kVersion62, {}, "No such file or directory"},
      {"Shorter65", kVersion65, Bytes(100, 0),
       "the file ends after 100 bytes, before the 30348-byte record at position 1 does"},
      {"Gone2002", kVersion2002, {}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Source source(c.content, c.version);
    // Source has already written an empty file at this point, and an empty file would fail
    // differently from one that is gone.
    if (c.content.empty()) std::filesystem::remove(source.dir / "in.qbd");
    FakeFace face;
    face.destinationAnswer = (source.dir / "out.qbd").string();
    EXPECT_EQ(source.Run(face), Outcome::kFailed);
    ASSERT_EQ(face.messages.size(), 1u);
    const std::string prefix = c.version == kVersion62   ? "Cannot open the QBD 6.2: "
                               : c.version == kVersion65 ? "Cannot open the QBD 6.5: "
                                                         : "Cannot open the QBD 2002: ";
    EXPECT_EQ(face.messages[0].text, prefix + (source.dir / "in.qbd").string() + ": " + c.cause);
    EXPECT_EQ(face.messages[0].icon, MessageIcon::kNone);
    EXPECT_EQ(face.status(), FailureText());
    EXPECT_FALSE(std::filesystem::exists(source.dir / "out.qbd"));
    EXPECT_FALSE(face.busy);
    EXPECT_FALSE(face.convertEnabled);
  }
}

// Searching backwards from position 0 can match only at the very start, so the result is 0 for a
// text with this beginning and npos for any other. The two escaped bytes are the registered sign
// in UTF-8.
TEST(Driver, FailureTextEndsWithTheSupportAddress) {
  EXPECT_EQ(FailureText().rfind("An error occurred while converting your QBD file, please contact Velnora\xC2\xAE at ", 0),
            0u);
  // Something has to follow the prefix. What it is stays open here.
  EXPECT_GT(FailureText().size(), kFailurePrefix.size());
}

}  // namespace
}  // namespace qbd

namespace qbd {
namespace {

// Sees the records of a finished run, and refuses the written file on demand.
struct Observer final : RunObserver {
  std::string refusal;  // thrown by CheckWritten when not empty
  std::vector<std::filesystem::path> checked;
  std::int16_t convertedFontSize = -1;  // of object 1 in the records the run wrote

  // The path is recorded before the refusal is thrown, so a refused file counts as checked too.
  // Reading the file back at its full length shows that it was complete at the time of the call.
  // That length is the one without pictures, so this observer suits only documents that embed
  // none.
  void CheckWritten(const std::filesystem::path& written) override {
    checked.push_back(written);
    EXPECT_EQ(test::ReadFileBytes(written).size(), static_cast<std::size_t>(container70::kLengthWithoutPictures));
    if (!refusal.empty()) throw ConversionError(refusal);
  }
  // The font size is copied and no reference to the run is kept. A value still at -1 means that
  // this was not called.
  void Converted(const ConversionRun& run) override { convertedFontSize = run.Output.Objects[1].FontSize; }
};

// The size 24 of the legacy object arrives as 12 in the converted records. An object count of 2 is
// needed for object 1 to take part, since the object at the count's own index is already beyond
// the layout.
TEST(Driver, AnObserverSeesTheWrittenFileAndTheRecords) {
  test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(1).fontSize(24);
  Source source(doc.bytes(), kVersion65);
  Observer observer;
  // The state holds a plain pointer, so the observer has to live until Run has returned.
  source.state.Observer = &observer;
  FakeFace face;
  face.destinationAnswer = (source.dir / "out.qbd").string();
  EXPECT_EQ(source.Run(face), Outcome::kDone);
  ASSERT_EQ(observer.checked.size(), 1u);
  EXPECT_NE(observer.checked[0], source.dir / "out.qbd");  // checked before it replaced the destination
  EXPECT_EQ(observer.convertedFontSize, 12);
}

// A refusal is an ordinary failure of saving: its text follows the saving prefix unchanged, and
// Converted is not called afterwards. Both ways of writing are run, since each has its own way of
// bringing the finished file to its name.
TEST(Driver, AnObserverThatRefusesTheFileFailsTheRunAndKeepsTheDestination) {
  struct Case {
    const char* name;
    bool replacing;  // an existing destination, replaced; otherwise a free name, written without replacing
  };
  for (const Case c : {Case{"replacing a file", true}, Case{"a free name", false}}) {
    SCOPED_TRACE(c.name);
    Source source(test::Legacy65().bytes(), kVersion65);
    if (c.replacing) test::WriteFileBytes(source.dir / "out.qbd", Bytes{'o', 'l', 'd'});
    source.state.ReplaceExisting = c.replacing;
    Observer observer;
    observer.refusal = "picture 0 at offset 12: CRC mismatch in chunk IDAT";
    source.state.Observer = &observer;
    FakeFace face;
    face.destinationAnswer = (source.dir / "out.qbd").string();
    EXPECT_EQ(source.Run(face), Outcome::kFailed);
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0].text, "Error while saving the file: " + observer.refusal);
    EXPECT_EQ(observer.checked.size(), 1u) << "the complete document was read back before the refusal";
    EXPECT_EQ(observer.convertedFontSize, -1);
    if (c.replacing) {
      // The three old bytes must still be there, so the refusal has to come before the destination
      // is touched.
      EXPECT_EQ(test::ReadFileBytes(source.dir / "out.qbd"), (Bytes{'o', 'l', 'd'}));
    }
    // in.qbd, and out.qbd only where it was before
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(source.dir.path()), {}), c.replacing ? 2 : 1);
  }
}

}  // namespace
}  // namespace qbd
