// The writer's promise to a batch that must not replace anything: a
// destination that appears while a document is written is left as it is, and
// the temporary file goes; a document for a free name is not seen in its
// folder until it is complete.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "conversion/picture_names.hpp"
#include "conversion/errors.hpp"
#include "conversion/writer.hpp"
#include "formats/record_file.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

// A face that runs `onPicture` when the writer reports the progress of a
// picture, that is after the temporary file exists and before it is renamed.
class StagingFace : public test::FakeFace {
 public:
  // May stay empty; SetProgress then just records the value.
  std::function<void()> onPicture;
  void SetProgress(int value) override {
    // The base records the value first, so the callback sees the current progress.
    FakeFace::SetProgress(value);
    // Both ends are excluded: 25 is where Writing starts and 95 is the value a finished write
    // leaves. A value such as 60 runs the callback.
    if (value > 25 && value < 95 && onPicture) onPicture();
  }
};

// One document with one picture, ready to be written into its own directory. The order of the
// members matters: destination is built from dir, so dir must be declared before it.
struct Writing {
  TempDir dir;
  fs::path destination = dir / "out.qbd";
  Document70 document{};
  test::FakePictures pictures;
  StagingFace face;

  Writing() {
    // The picture lies in the same directory as the destination, which is why the folder listings
    // in these tests include "graphics". Its bytes are no real image, just 13 known characters.
    test::WriteFileText(dir / "graphics" / "p.png", "picture bytes");
    pictures.Load(OpenPictureFile(dir / "graphics" / "p.png"));
    // Set directly rather than through SetProgress, so no callback can run here.
    face.progress = 25;
  }
  // Returns the writer's warnings; a document that cannot be put in place is thrown as a FileError
  // instead.
  std::vector<std::string> Write(bool replaceExisting) {
    return WriteDocument70(destination, document, pictures, face, replaceExisting);
  }
};

// The failures that a sandbox, or a /proc that is not the process's own,
// gives when an unnamed file is linked, and a failure of closing, injected
// for as long as it lives; then unnamed files are to be had again.
class InjectedFailures {
 public:
  // Takes errno values, with 0 for no failure. The setting belongs to the process, not to one
  // writer, so it also reaches every later write while this object lives.
  InjectedFailures(int linkError, int closeError) { InjectFileFailuresForTests(linkError, closeError); }
  ~InjectedFailures() { InjectFileFailuresForTests(0, 0); }
  // A copy would clear the failures when it was destroyed, while the first object still counted on
  // them.
  InjectedFailures(const InjectedFailures&) = delete;
  InjectedFailures& operator=(const InjectedFailures&) = delete;
};

// Tells whether unnamed files can be had in this folder now. The answer depends on the file system
// and also on earlier writes: after a fallback it is false until the injection is cleared. Tests
// therefore ask before they inject, to know whether the case applies at all.
bool MakesUnnamedFiles(const fs::path& folder) {
  return RecordFile::CreateUnnamed(folder, folder / "probe").has_value();
}

// The second part is the length of "picture bytes", the one picture Writing loads. The document is
// otherwise the same in each test, so a complete file has 291577 bytes.
constexpr std::size_t kWrittenSize = 291564u + 13u;

// Also once linking an unnamed file failed and the writer fell back to a
// named temporary file.
TEST(Writer, ADestinationThatAppearsDuringTheWriteIsNotReplaced) {
  for (const int linkError : {0, EPERM}) {
    SCOPED_TRACE(linkError == 0 ? "linking works" : "linking fails");
    Writing w;
    if (linkError != 0 && !MakesUnnamedFiles(w.dir.path())) continue;  // nothing to fall back from
    const InjectedFailures injected(linkError, 0);
    // The destination is free when the write begins and is taken in the middle, so a check at the
    // start alone would not catch it; the refusal must come when the document takes its name.
    w.face.onPicture = [&] { test::WriteFileText(w.destination, "someone else's"); };
    try {
      w.Write(false);
      // Does not leave the test, so the checks of the kept file still run.
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), w.destination.string() + ": exists already; use --force to replace it");
    }
    const Bytes kept = ReadFileBytes(w.destination);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
    EXPECT_EQ(test::FolderNames(w.dir.path()), (std::vector<std::string>{"graphics", "out.qbd"}))
        << "no temporary file left";
  }
}

// The same interruption as in the test above, now with replacing allowed. The size tells the two
// files apart: "older" has 5 bytes, the document 291577.
TEST(Writer, ReplacingIsAllowedByDefault) {
  Writing w;
  w.face.onPicture = [&] { test::WriteFileText(w.destination, "older"); };
  w.Write(true);
  EXPECT_EQ(ReadFileBytes(w.destination).size(), 291564u + 13u);
}

// A destination that is a link, to a file or to none yet, is the name the
// user chose: the file it leads to is written and the link stays.
TEST(Writer, ALinkAtTheDestinationIsFollowedEvenWhenItDangles) {
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to a file");
    Writing w;
    const fs::path target = w.dir / "real" / "badge.qbd";
    fs::create_directories(target.parent_path());
    if (!dangling) test::WriteFileText(target, "old");
    fs::create_symlink(fs::path("real") / "badge.qbd", w.destination);
    w.Write(true);
    EXPECT_TRUE(fs::is_symlink(w.destination));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(test::Int16At(ReadFileBytes(target), 2593), 1) << "the 7.0 document is at the link's end";
  }
}

TEST(Writer, WithoutReplacingAFreeDestinationIsWritten) {
  Writing w;
  w.Write(false);
  EXPECT_EQ(ReadFileBytes(w.destination).size(), 291564u + 13u);
  EXPECT_EQ(test::FolderNames(w.dir.path()), (std::vector<std::string>{"graphics", "out.qbd"}));
}

TEST(Writer, ADocumentForAFreeNameIsNotSeenInTheFolderUntilComplete) {
  Writing w;
  // Asks for an unnamed file directly; the result is dropped at once, so the folder is as before
  // when the write starts.
  if (!RecordFile::CreateUnnamed(w.dir.path(), w.destination)) {
    GTEST_SKIP() << "this file system makes no unnamed files";
  }
  std::vector<std::string> during;
  // Lists the folder in the middle of the write, when a named temporary file would show up beside
  // graphics.
  w.face.onPicture = [&] { during = test::FolderNames(w.dir.path()); };
  w.Write(false);
  EXPECT_EQ(during, std::vector<std::string>{"graphics"});
  EXPECT_EQ(ReadFileBytes(w.destination).size(), 291564u + 13u);
}

// The three taken names are a file, a link to nothing and a folder. The link is the subtle one:
// fs::exists follows links and would call that name free, although it is taken.
TEST(Writer, RenameNoReplaceRefusesAnyTakenName) {
  TempDir dir;
  test::WriteFileText(dir / "new", "new");
  test::WriteFileText(dir / "file", "old");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  fs::create_directory(dir / "folder");
  for (const char* taken : {"file", "dangling", "folder"}) {
    SCOPED_TRACE(taken);
    EXPECT_THROW(RenameNoReplace(dir / "new", dir / taken), FileError);
    // A refused rename must leave its source in place; the next round and the final rename use it
    // again.
    EXPECT_TRUE(fs::exists(dir / "new"));
  }
  const Bytes old = ReadFileBytes(dir / "file");
  EXPECT_EQ(std::string(old.begin(), old.end()), "old");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "a dangling link is not written through";

  RenameNoReplace(dir / "new", dir / "free");
  EXPECT_FALSE(fs::exists(dir / "new"));
  const Bytes moved = ReadFileBytes(dir / "free");
  EXPECT_EQ(std::string(moved.begin(), moved.end()), "new");
}

// Written with replacing allowed, which goes through a named temporary file, so the folder holds
// two entries during the write.
TEST(Writer, PendingTemporaryFilesCanBeRemovedWhileWriting) {
  Writing w;
  std::vector<std::string> during;
  w.face.onPicture = [&] {
    // Inside a lambda a failed assertion returns from the lambda alone, and the write would go on.
    ASSERT_EQ(test::FolderNames(w.dir.path()).size(), 2u) << "the temporary file exists";
    RemovePendingTemporaryFiles();  // as a signal handler does
    during = test::FolderNames(w.dir.path());
  };
  EXPECT_THROW(w.Write(true), FileError) << "its file is gone, so the document cannot be renamed into place";
  EXPECT_EQ(during, std::vector<std::string>{"graphics"});
  EXPECT_FALSE(fs::exists(w.destination));
}

// Each error makes the writer give up linking and finish through a named file, without a warning.
// That choice outlasts the document: a second Writing, in a directory of its own, starts with a
// named file. The listing taken during each write shows which way was used.
TEST(Writer, WhenLinkingFailsTheDocumentTakesItsNameThroughANamedFileForTheRestOfTheRun) {
  for (const int error : {EXDEV, EPERM, ENOENT}) {
    SCOPED_TRACE(std::strerror(error));
    Writing w;
    if (!MakesUnnamedFiles(w.dir.path())) GTEST_SKIP() << "this file system makes no unnamed files";
    // Lives to the end of the round. Its destructor makes unnamed files available again, without
    // which the next round would be skipped by the check above.
    const InjectedFailures injected(error, 0);
    std::vector<std::string> during;
    w.face.onPicture = [&] { during = test::FolderNames(w.dir.path()); };
    EXPECT_EQ(w.Write(false), std::vector<std::string>{}) << "no warning";
    EXPECT_EQ(during, std::vector<std::string>{"graphics"}) << "written to an unnamed file first";
    EXPECT_EQ(ReadFileBytes(w.destination).size(), kWrittenSize);
    EXPECT_EQ(test::FolderNames(w.dir.path()), (std::vector<std::string>{"graphics", "out.qbd"}))
        << "no temporary file left";

    // The next document goes to a named temporary file at once.
    EXPECT_FALSE(MakesUnnamedFiles(w.dir.path()));
    Writing next;
    std::size_t entries = 0;
    next.face.onPicture = [&] { entries = test::FolderNames(next.dir.path()).size(); };
    EXPECT_EQ(next.Write(false), std::vector<std::string>{});
    EXPECT_EQ(entries, 2u) << "the named temporary file beside graphics";
    EXPECT_EQ(ReadFileBytes(next.destination).size(), kWrittenSize);
    EXPECT_EQ(test::FolderNames(next.dir.path()), (std::vector<std::string>{"graphics", "out.qbd"}));
  }
}

// The counterpart to the test above: a named file would meet the same obstacle, so these errors
// must reach the caller at once. EEXIST gets the writer's own wording for a taken name, the other
// two the system's text.
TEST(Writer, FailuresOfTheNameOrTheDiskAreNoReasonToFallBack) {
  struct Case {
    int error;
    std::string message;
  };
  Writing probe;
  if (!MakesUnnamedFiles(probe.dir.path())) GTEST_SKIP() << "this file system makes no unnamed files";
  for (const auto& c : {Case{EEXIST, "exists already; use --force to replace it"},
                        Case{ENOSPC, "cannot put the new file in place: No space left on device"},
                        Case{ENAMETOOLONG, "cannot put the new file in place: File name too long"}}) {
    SCOPED_TRACE(c.message);
    Writing w;
    const InjectedFailures injected(c.error, 0);
    std::vector<std::string> during;
    w.face.onPicture = [&] { during = test::FolderNames(w.dir.path()); };
    try {
      w.Write(false);
      FAIL() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), w.destination.string() + ": " + c.message);
    }
    EXPECT_EQ(during, std::vector<std::string>{"graphics"});
    EXPECT_EQ(test::FolderNames(w.dir.path()), std::vector<std::string>{"graphics"}) << "nothing written";
    // Asked while the injection is still active, so it shows that the failed link itself did not
    // switch later documents to named files.
    EXPECT_TRUE(MakesUnnamedFiles(w.dir.path())) << "unnamed files are still made";
  }
}

// The link succeeds and the failure comes afterwards, when the document already has its name.
// Throwing would report a complete document as failed, so Write returns a warning and the progress
// still reaches 95.
TEST(Writer, AFailureOfClosingADocumentInPlaceIsAWarning) {
  Writing w;
  if (!MakesUnnamedFiles(w.dir.path())) GTEST_SKIP() << "this file system makes no unnamed files";
  const InjectedFailures injected(0, EIO);
  EXPECT_EQ(w.Write(false),
            std::vector<std::string>{"Warning: the new document is in place, but closing it failed: " +
                                     w.destination.string() + ": Input/output error"});
  EXPECT_EQ(ReadFileBytes(w.destination).size(), kWrittenSize);
  EXPECT_EQ(test::FolderNames(w.dir.path()), (std::vector<std::string>{"graphics", "out.qbd"}));
  EXPECT_EQ(w.face.progress, 95);
}

}  // namespace
}  // namespace qbd
