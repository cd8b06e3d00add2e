// The platform layer: opening beneath a folder, file identity, the moves of
// safe saving and links, as every system must keep them. Cases that need
// what a system cannot make for an unprivileged user (symbolic links on
// Windows) are skipped with the reason.

#include "platform/files.hpp"
#include "platform/process.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "formats/utf8.hpp"
#include "support/files.hpp"
#include "support/system.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::WriteFileText;

// Makes `link` a symbolic link to `target`; false, with the reason in
// `why`, where the system does not let this user make one.
bool MakeLink(const fs::path& target, const fs::path& link, std::string& why) {
  // The overload that takes an error code does not throw, so a refusal by the system comes back as
  // false and the caller can skip its test. The target is stored as given: a relative one is
  // resolved from the folder that holds the link, not from the working directory.
  std::error_code error;
  fs::create_symlink(target, link, error);
  if (error) why = "symbolic links cannot be made here: " + error.message();
  return !error;
}

// Opens the folder that later calls take names beneath. A failure is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value; the caller then goes on with whatever
// File came back, and its own checks fail as well.
platform::File OpenRoot(const fs::path& path) {
  std::error_code error;
  platform::File root = platform::OpenFolder(path, error);
  EXPECT_FALSE(error) << path << ": " << error.message();
  return root;
}

// graphics/ with a.png and sub/b.png, and outside.png beside it.
struct Graphics {
  // Must be declared before `graphics`, whose initialiser uses it: members are initialised in the
  // order they are declared.
  TempDir dir;
  fs::path graphics = dir / "graphics";
  Graphics() {
    // Makes graphics/ and sub/ in one call; the files below need both.
    fs::create_directories(graphics / "sub");
    WriteFileText(graphics / "a.png", "a");
    WriteFileText(graphics / "sub" / "b.png", "b");
    WriteFileText(dir / "outside.png", "outside");
  }
};

// What an opening must come to: a file, a refusal with cross_device_link because the name leads
// out of the root, or no_such_file_or_directory for a name inside the root that does not exist.
enum class Outcome { kOpens, kLeaves, kMissing };

struct BeneathCase {
  const char* name;
  // The name as handed to OpenBeneath, taken from the graphics folder. The first `name` above is
  // what a failure message shows.
  const char* relative;
  Outcome outcome;
};

// Runs the table once for each way of opening, so both must give the same answers. A name is
// judged by the way it takes and not by where it ends: "sub/../../graphics/a.png" goes one folder
// down, two up and back in, and ends at a file that exists inside the root, yet it has to be
// refused because it passed above the root.
TEST(OpenBeneath, RefusesEveryWayOut) {
  const BeneathCase cases[] = {
      {"a name", "a.png", Outcome::kOpens},
      {"a name in a folder", "sub/b.png", Outcome::kOpens},
      {"dots that stay", "./sub/./b.png", Outcome::kOpens},
      {"a missing name", "c.png", Outcome::kMissing},
      {"up and out", "../outside.png", Outcome::kLeaves},
      {"up and back in", "sub/../../graphics/a.png", Outcome::kLeaves},
      {"an absolute name", "/graphics/a.png", Outcome::kLeaves},
  };
  Graphics g;
  const platform::File root = OpenRoot(g.graphics);
  for (const auto how : {platform::BeneathOpening::kAutomatic, platform::BeneathOpening::kPerComponent}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (how == platform::BeneathOpening::kAutomatic ? "" : ", by component"));
      std::error_code error;
      const platform::File file = platform::OpenBeneath(root, c.relative, platform::OpenAs::kFileForReading, how, error);
      // Comparing with std::errc tests the portable condition, so an error in a system's own
      // numbering matches as long as it maps to the same meaning.
      switch (c.outcome) {
        case Outcome::kOpens: EXPECT_TRUE(file) << error.message(); break;
        case Outcome::kLeaves: EXPECT_EQ(error, std::errc::cross_device_link) << error.message(); break;
        case Outcome::kMissing: EXPECT_EQ(error, std::errc::no_such_file_or_directory) << error.message(); break;
      }
      // A refusal needs both halves: the right error, checked above, and no open file, checked
      // here.
      if (c.outcome != Outcome::kOpens) {
        EXPECT_FALSE(file);
      }
    }
  }
}

TEST(OpenBeneath, ReadsTheFileItOpened) {
  Graphics g;
  const platform::File root = OpenRoot(g.graphics);
  std::error_code error;
  const platform::File file = platform::OpenBeneath(root, "sub/b.png", platform::OpenAs::kFileForReading,
                                                    platform::BeneathOpening::kAutomatic, error);
  ASSERT_TRUE(file) << error.message();
  // An error is returned here, so false means success. The same reading holds for Sync, Close and
  // the two moves in the tests below.
  ASSERT_FALSE(platform::EndNonBlocking(file));
  // Four bytes of room for a file of one byte: a count of 1 shows that the read reports what was
  // there and not what was asked for.
  Bytes bytes(4, 0);
  EXPECT_EQ(platform::ReadAt(file, bytes, 0, error), 1u);
  EXPECT_EQ(bytes[0], 'b');
  const platform::FileStatus status = platform::StatusOf(file, error);
  EXPECT_EQ(status.kind, platform::FileKind::kRegular);
  EXPECT_EQ(status.size, 1);
  // The identity taken from the open file must equal the one looked up by path, which shows that
  // the handle belongs to graphics/sub/b.png.
  EXPECT_EQ(status.id, platform::IdentityOf(g.graphics / "sub" / "b.png"));
}

TEST(OpenBeneath, LinksThatLeadOutAreRefusedAndLinksInsideFollowedWhereTheSystemCan) {
  Graphics g;
  std::string why;
  // The first link decides whether the test can run at all. Once it could be made, failing to make
  // one of the others is an error and no reason to skip.
  if (!MakeLink(g.dir / "outside.png", g.graphics / "out.png", why)) GTEST_SKIP() << why;
  // Resolved from graphics/, where the link lies, so it leads to the outside.png beside that
  // folder. It is the relative counterpart of out.png, whose target is absolute.
  ASSERT_TRUE(MakeLink("../outside.png", g.graphics / "up.png", why)) << why;
  ASSERT_TRUE(MakeLink("sub/b.png", g.graphics / "in.png", why)) << why;
  // A link to the folder above the root. In "outfolder/outside.png" the link is in the middle of
  // the name, so checking the last component alone would not catch it.
  ASSERT_TRUE(MakeLink(g.dir.path(), g.graphics / "outfolder", why)) << why;
  const platform::File root = OpenRoot(g.graphics);
  for (const auto how : {platform::BeneathOpening::kAutomatic, platform::BeneathOpening::kPerComponent}) {
    for (const char* name : {"out.png", "up.png", "outfolder/outside.png"}) {
      SCOPED_TRACE(name);
      std::error_code error;
      EXPECT_FALSE(platform::OpenBeneath(root, name, platform::OpenAs::kFileForReading, how, error));
      EXPECT_EQ(error, std::errc::cross_device_link) << error.message();
    }
    std::error_code error;
    const platform::File inside = platform::OpenBeneath(root, "in.png", platform::OpenAs::kFileForReading, how, error);
    // Where links are not followed beneath a folder, one that stays inside is refused with the
    // same error as one that leads out; callers cannot tell the two apart by the error.
    if (platform::FollowsLinksBeneath()) {
      EXPECT_TRUE(inside) << error.message();
      // The identity is that of sub/b.png, so the link's target was opened and not the link
      // itself.
      EXPECT_EQ(platform::StatusOf(inside, error).id, platform::IdentityOf(g.graphics / "sub" / "b.png"));
    } else {
      EXPECT_EQ(error, std::errc::cross_device_link) << error.message();
    }
  }
}

TEST(OpenBeneath, FindsEntriesAndListsTheFolder) {
  Graphics g;
  const platform::File root = OpenRoot(g.graphics);
  EXPECT_TRUE(platform::HasEntry(root, "a.png"));
  EXPECT_TRUE(platform::HasEntry(root, "sub"));
  EXPECT_FALSE(platform::HasEntry(root, "nothing.png"));
  std::error_code error;
  auto names = platform::EntryNames(root, error);
  EXPECT_FALSE(error) << error.message();
  // Sorted first, so the test does not depend on the order in which the system lists a folder. The
  // exact comparison also shows that "." and ".." are left out and that sub's own content is not
  // listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "sub"}));
  // The listing starts at the beginning every time.
  EXPECT_EQ(platform::EntryNames(root, error).size(), 2u);
}

TEST(FileIdentity, TheSameFileUnderTwoNamesAndTwoFiles) {
  TempDir dir;
  fs::create_directories(dir / "sub");
  WriteFileText(dir / "a", "a");
  // The same content as "a" on purpose: identity has to tell the two files apart even though their
  // bytes are equal.
  WriteFileText(dir / "b", "a");
  const auto a = platform::IdentityOf(dir / "a");
  ASSERT_TRUE(a.has_value());
  // Another spelling of the same path. It needs the folder sub to exist, because a system may walk
  // through it before going back up.
  EXPECT_EQ(platform::IdentityOf(dir / "sub" / ".." / "a"), a);
  EXPECT_NE(platform::IdentityOf(dir / "b"), a);
  EXPECT_FALSE(platform::IdentityOf(dir / "missing").has_value());
  EXPECT_TRUE(platform::IdentityOf(dir / "sub").has_value()) << "folders have an identity too";
  std::error_code error;
  fs::create_hard_link(dir / "a", dir / "hard", error);
  // Not every file system can make hard links; where this one cannot, the check is left out and
  // the rest of the test still counts.
  if (!error) {
    EXPECT_EQ(platform::IdentityOf(dir / "hard"), a);
  }
}

TEST(SafeSave, MoveNoReplaceNeverReplacesAndMoveReplacingDoes) {
  TempDir dir;
  const platform::File folder = OpenRoot(dir.path());
  WriteFileText(dir / "new", "new");
  WriteFileText(dir / "taken", "old");
  // The refusal has three parts: the error, the old content of "taken", and "new" still under its
  // own name, so that a caller can try another name.
  EXPECT_EQ(platform::MoveNoReplace(folder, "new", "taken"), std::errc::file_exists);
  EXPECT_EQ(ReadFileBytes(dir / "taken"), (Bytes{'o', 'l', 'd'})) << "untouched";
  EXPECT_TRUE(fs::exists(dir / "new")) << "the new file stays where it was";

  EXPECT_FALSE(platform::MoveNoReplace(folder, "new", "free"));
  EXPECT_EQ(ReadFileBytes(dir / "free"), (Bytes{'n', 'e', 'w'}));
  // At this point "free" holds "new" and "taken" holds "old". The move gives "taken" the new
  // content and uses up "free", so one name is left in the folder.
  EXPECT_FALSE(platform::MoveReplacing(folder, "free", "taken"));
  EXPECT_EQ(ReadFileBytes(dir / "taken"), (Bytes{'n', 'e', 'w'}));
  EXPECT_EQ(test::FolderNames(dir.path()), (std::vector<std::string>{"taken"})) << "no file left on the way";

  // True means an error here: the source does not exist. The destination must survive that, so it
  // may not be removed before the move is known to work.
  EXPECT_TRUE(platform::MoveReplacing(folder, "missing", "taken"));
  EXPECT_EQ(ReadFileBytes(dir / "taken"), (Bytes{'n', 'e', 'w'})) << "a failed move leaves the destination";
}

TEST(SafeSave, MoveNoReplaceRefusesADanglingLink) {
  TempDir dir;
  const platform::File folder = OpenRoot(dir.path());
  WriteFileText(dir / "new", "new");
  std::string why;
  if (!MakeLink(dir / "nowhere", dir / "link", why)) GTEST_SKIP() << why;
  // The link's target does not exist, so a test that follows links, as fs::exists does, would call
  // the name free. The name itself is taken, and that is what counts.
  EXPECT_EQ(platform::MoveNoReplace(folder, "new", "link"), std::errc::file_exists);
  // Nothing may appear at the link's target either, which would happen if the move wrote through
  // the link.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(SafeSave, ANewFileIsNeverOneThatExists) {
  TempDir dir;
  const platform::File folder = OpenRoot(dir.path());
  WriteFileText(dir / "taken", "old");
  std::error_code error;
  // Neither opened nor emptied: the call gives no file, reports file_exists and leaves the old
  // content in place.
  EXPECT_FALSE(platform::CreateNewFile(folder, "taken", error));
  EXPECT_EQ(error, std::errc::file_exists);
  EXPECT_EQ(ReadFileBytes(dir / "taken"), (Bytes{'o', 'l', 'd'}));

  platform::File file = platform::CreateNewFile(folder, "new", error);
  ASSERT_TRUE(file) << error.message();
  const Bytes bytes{1, 2, 3};
  // Three bytes written at offset 2 of an empty file make it five bytes long. The gap before them
  // reads as zeros, hence 0, 0, 1, 2, 3 below.
  platform::WriteAt(file, bytes, 2, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_FALSE(platform::Sync(file));
  EXPECT_FALSE(file.Close());
  EXPECT_EQ(ReadFileBytes(dir / "new"), (Bytes{0, 0, 1, 2, 3}));
}

// Out of sight while it is written; an ordinary file once it has its name,
// whichever move gives it.
TEST(SafeSave, ATemporaryFileIsHiddenUntilItTakesItsName) {
  TempDir dir;
  const platform::File folder = OpenRoot(dir.path());
  WriteFileText(dir / "taken", "old");
  // Both rounds use the same temporary name. The second can create it again because the move in
  // the first took it away; a move that left it behind would make CreateNewFile fail with
  // file_exists.
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing" : "not replacing");
    const fs::path temporary = dir / ".qbd-00000000";
    std::error_code error;
    // The folder is given by its handle, so the name passed with it is the last component alone.
    platform::File file = platform::CreateNewFile(folder, temporary.filename(), error);
    ASSERT_TRUE(file) << error.message();
    const std::optional<bool> hidden = test::HiddenFromListings(temporary);
    // An empty optional means that the system has no such attribute, which is different from a
    // file that is not hidden. The skip ends the whole test, not just this round.
    if (!hidden) GTEST_SKIP() << "files have no hidden attribute here";
    EXPECT_TRUE(*hidden);
    EXPECT_FALSE(file.Close());
    // Without replacing, the target must be a free name; with it, the target is the existing
    // "taken".
    const fs::path target = dir / (replacing ? "taken" : "free");
    EXPECT_FALSE(replacing ? platform::MoveReplacing(folder, temporary.filename(), target.filename())
                           : platform::MoveNoReplace(folder, temporary.filename(), target.filename()));
    // An optional compared with false is equal only if it holds false, so a missing answer fails
    // here too.
    EXPECT_EQ(test::HiddenFromListings(target), false);
  }
}

// A temporary file that a run left behind goes; one that a run still has
// open stays, as long as it is open.
TEST(SafeSave, RemovesALeftTemporaryFileButNeverOneBeingWritten) {
  TempDir dir;
  const platform::File folder = OpenRoot(dir.path());
  std::error_code error;
  // Stays open through the first half of the test, which is what marks it as in use; "left" is
  // closed at once and stands for a file from a run that ended.
  platform::File written = platform::CreateNewFile(folder, "written", error);
  ASSERT_TRUE(written) << error.message();
  platform::File left = platform::CreateNewFile(folder, "left", error);
  ASSERT_TRUE(left) << error.message();
  EXPECT_FALSE(left.Close());

  // The result tells whether the file was removed, so a file in use and a missing one both give
  // false.
  EXPECT_FALSE(platform::RemoveUnusedFile(folder, "written"));
  EXPECT_TRUE(fs::exists(dir / "written"));
  // The refused removal must not have harmed the open file: its handle can still write.
  platform::WriteAt(written, Bytes{1}, 0, error);
  EXPECT_FALSE(error) << "the file is still being written: " << error.message();
  EXPECT_TRUE(platform::RemoveUnusedFile(folder, "left"));
  EXPECT_FALSE(platform::RemoveUnusedFile(folder, "missing"));
  EXPECT_EQ(test::FolderNames(dir.path()), (std::vector<std::string>{"written"}));

  // A second handle keeps it after the first is closed, and lets it move.
  platform::File claim = platform::Duplicate(written, error);
  ASSERT_TRUE(claim) << error.message();
  // `claim` still has the file open, so the file stays in use. Only when that handle is closed as
  // well may it be removed.
  EXPECT_FALSE(written.Close());
  EXPECT_FALSE(platform::RemoveUnusedFile(folder, "written"));
  // The claim moves along with the file: after `claim` is closed, the file is removed under its
  // new name.
  EXPECT_FALSE(platform::MoveNoReplace(folder, "written", "named"));
  EXPECT_FALSE(claim.Close());
  EXPECT_TRUE(platform::RemoveUnusedFile(folder, "named")) << "left behind once closed";
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(SafeSave, RemovesTheFileItIsGivenAndOnlyEmptyFolders) {
  TempDir dir;
  WriteFileText(dir / "temporary", "x");
  // Takes the path as a plain string in the system's own character type, not as an fs::path.
  platform::RemoveFileNow((dir / "temporary").c_str());
  EXPECT_FALSE(fs::exists(dir / "temporary"));

  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "full");
  WriteFileText(dir / "full" / "kept", "x");
  platform::RemoveEmptyFolder(dir / "empty");
  // Called on a folder with a file in it, this must leave both the folder and the file. The
  // results are not looked at; what is on disk afterwards is the test.
  platform::RemoveEmptyFolder(dir / "full");
  EXPECT_FALSE(fs::exists(dir / "empty"));
  EXPECT_TRUE(fs::exists(dir / "full" / "kept"));
}

// What is made, created, named and replaced through a held folder is in that
// folder, wherever its path has gone: where the system lets a held folder
// be moved (not Windows, which keeps it in place while it is held), the
// files follow it, and nothing appears at its old name.
TEST(HeldFolder, FilesAreCreatedNamedAndReplacedInTheFolderHeldWhereverItWent) {
  TempDir dir;
  fs::create_directory(dir / "held");
  const platform::File folder = OpenRoot(dir / "held");
  std::error_code error;
  // The error code tells which kind of system this is: with an error the folder stayed where it
  // was, and `at` is its old path; without one it is at "moved". The checks below use `at` for
  // both.
  fs::rename(dir / "held", dir / "moved", error);
  const fs::path at = error ? dir / "held" : dir / "moved";
  // A new folder under the old name. Code that went back to the path instead of the handle would
  // put its files here, where the check further down finds them.
  if (!error) fs::create_directory(dir / "held");

  platform::File file = platform::CreateNewFile(folder, "new", error);
  ASSERT_TRUE(file) << error.message();
  platform::WriteAt(file, Bytes{1, 2}, 0, error);
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(platform::MoveNoReplace(folder, "new", "named"));
  WriteFileText(at / "other", "x");
  EXPECT_FALSE(platform::MoveReplacing(folder, "other", "named"));
  // Neither "made" nor "deeper" exists, and `true` asks for both to be made. As the first
  // component was already missing, `madeFrom` is 0.
  const platform::Way way = platform::OpenWay(folder, fs::path("made") / "deeper", true, error);
  EXPECT_TRUE(way.folder) << error.message();
  EXPECT_EQ(way.madeFrom, 0U);
  // "new" became "named" and "other" then replaced it, so of the files just "named" is left, with
  // the "x" of "other" and not the bytes 1 and 2.
  EXPECT_EQ(test::FolderNames(at), (std::vector<std::string>{"made", "named"}));
  EXPECT_TRUE(fs::is_directory(at / "made" / "deeper"));
  EXPECT_EQ(ReadFileBytes(at / "named"), (Bytes{'x'}));
  if (at != dir / "held") {
    EXPECT_TRUE(fs::is_empty(dir / "held")) << "nothing at the folder's old name";
  }
  // Removal goes through the handle too, so it reaches the file wherever the folder is now.
  platform::RemoveFile(folder, "named");
  EXPECT_FALSE(fs::exists(at / "named"));
}

// The one rule for the way below a folder: each folder on it as itself, a
// link refused wherever it leads, and the place where the walk stopped told.
TEST(HeldFolder, AWayBelowAFolderIsWalkedAndMadeWithoutEverFollowingALink) {
  TempDir dir;
  fs::create_directories(dir / "root" / "a" / "b");
  WriteFileText(dir / "root" / "a" / "file", "x");
  fs::create_directory(dir / "elsewhere");
  const platform::File root = OpenRoot(dir / "root");
  struct Case {
    const char* way;
    bool make;
    // How many folders of the way were walked before it ended or stopped. "a/missing/c" gives 1,
    // for a alone, and "a/./b" gives 2, because a dot does not count.
    std::size_t passed;
    std::errc error;  // std::errc() when the way opens
  };
  // An empty way is the root itself. A file in the way stops the walk with not_a_directory even
  // when folders may be made, so it is not replaced. "a/../a" is refused with nothing passed,
  // although a exists and the way would stay inside. "a/new/c" gives 3: one folder found and two
  // made.
  const Case cases[] = {
      {"", false, 0, std::errc()},
      {"a/b", false, 2, std::errc()},
      {"a/./b", false, 2, std::errc()},
      {"a/missing/c", false, 1, std::errc::no_such_file_or_directory},
      {"a/file/c", true, 1, std::errc::not_a_directory},
      {"a/../a", false, 0, std::errc::cross_device_link},
      {"a/new/c", true, 3, std::errc()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    std::error_code error;
    const platform::Way way = platform::OpenWay(root, c.way, c.make, error);
    EXPECT_EQ(bool(way.folder), c.error == std::errc());
    if (c.error != std::errc()) {
      EXPECT_EQ(error, c.error) << error.message();
    }
    EXPECT_EQ(way.passed, c.passed);
    // None of these ways meets a link, so the flag must stay false for the other reasons to stop.
    EXPECT_FALSE(way.link);
  }
  std::error_code error;
  EXPECT_EQ(platform::EntryKind(root, "a", error), platform::FileKind::kFolder);
  // kOther alone does not say that an entry is missing; the error does.
  EXPECT_EQ(platform::EntryKind(root, "missing", error), platform::FileKind::kOther);
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);

  std::string why;
  if (!MakeLink(dir / "elsewhere", dir / "root" / "a" / "link", why)) GTEST_SKIP() << why;
  ASSERT_TRUE(MakeLink(dir / "root" / "a" / "file", dir / "root" / "to-file", why)) << why;
  // With and without making folders, the walk stops at the link after passing a. With `make` set,
  // following it would create "c" in elsewhere, which the check after the loop rules out.
  for (const bool make : {false, true}) {
    const platform::Way way = platform::OpenWay(root, "a/link/c", make, error);
    EXPECT_FALSE(way.folder);
    EXPECT_TRUE(way.link);
    EXPECT_EQ(way.passed, 1U);
    // A different error from OpenBeneath, which reports cross_device_link: here a link is refused
    // for being a link, not for where it leads.
    EXPECT_EQ(error, std::errc::too_many_symbolic_link_levels);
  }
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere")) << "nothing made through the link";
  // The target is an ordinary file, so kLink shows that the entry itself was looked at.
  EXPECT_EQ(platform::EntryKind(root, "to-file", error), platform::FileKind::kLink);
  const platform::File a = platform::OpenWay(root, "a", false, error).folder;
  EXPECT_EQ(platform::EntryKind(a, "link", error), platform::FileKind::kLink);
}

// Names that a file system ignoring letter case takes for one fold alike;
// others, and bytes that are no UTF-8, stay apart.
TEST(LetterCase, NamesThatDifferOnlyInLetterCaseFoldAlike) {
  struct Case {
    const char* a;
    const char* b;
    bool alike;
  };
  // The fifth pair differs in a space at the end, which folding must not trim. The last pair would
  // be é and É in Latin-1, but neither byte is valid UTF-8 there, so the names must not be taken
  // for the same.
  const Case cases[] = {
      {"Staff.qbd", "staff.QBD", true},
      {"\xC3\x84rzte B\xC3\xBCro.qbd", "\xC3\xA4RZTE b\xC3\x9Cro.qbd", true},  // Ärzte Büro
      {"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\xB8\xD0\x92\xD0\x90\xD0\x9D", true},  // Иван, иВАН
      {"a.qbd", "b.qbd", false},
      {"a.qbd", "a.qbd ", false},
      {"caf\xE9", "caf\xC9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // The two folded names are compared with each other and not with a fixed text, so the test
    // does not settle whether folding goes to small or capital letters.
    EXPECT_EQ(platform::CaseFolded(c.a) == platform::CaseFolded(c.b), c.alike);
  }
  EXPECT_EQ(platform::CaseFolded(""), "");
}

// A folder still to be made takes after the nearest one above it.
TEST(LetterCase, AFolderToBeMadeIsAsTheOneItWillBeMadeIn) {
  TempDir dir;
  // Neither folder on this path exists, so the answer has to come from the temporary folder. It is
  // compared with that folder's own answer because the right value depends on the system and the
  // disk.
  EXPECT_EQ(platform::NamesIgnoreCase(dir / "to" / "be made"), platform::NamesIgnoreCase(dir.path()));
  WriteFileText(dir / "file", "x");
  // "file" exists but is no folder, so nothing can be asked of it; the search for the nearest
  // folder must go on upwards past it.
  EXPECT_EQ(platform::NamesIgnoreCase(dir / "file" / "below"), platform::NamesIgnoreCase(dir.path()));
}

TEST(Links, ALinkIsSeenAsOneAndNotFollowed) {
  TempDir dir;
  fs::create_directories(dir / "folder");
  WriteFileText(dir / "file", "x");
  std::error_code error;
  EXPECT_EQ(platform::LinkStatus(dir / "file", error).type(), fs::file_type::regular);
  EXPECT_EQ(platform::LinkStatus(dir / "folder", error).type(), fs::file_type::directory);
  // A missing name is told by the type not_found, so callers can check the type without first
  // looking at the error.
  EXPECT_EQ(platform::LinkStatus(dir / "missing", error).type(), fs::file_type::not_found);
  std::string why;
  if (!MakeLink(dir / "file", dir / "to-file", why)) GTEST_SKIP() << why;
  ASSERT_TRUE(MakeLink(dir / "folder", dir / "to-folder", why)) << why;
  // A status that follows links would say regular here and directory for the next one.
  EXPECT_EQ(platform::LinkStatus(dir / "to-file", error).type(), fs::file_type::symlink);
  EXPECT_EQ(platform::LinkStatus(dir / "to-folder", error).type(), fs::file_type::symlink);
}

TEST(OpenFile, OpensWithoutTruncatingAndTellsFoldersApart) {
  TempDir dir;
  WriteFileBytes(dir / "f", Bytes{9, 9, 9, 9});
  std::error_code error;
  platform::File file = platform::OpenFile(dir / "f", platform::Access::kReadWrite, error);
  ASSERT_TRUE(file) << error.message();
  // Still four bytes after opening for reading and writing, so opening did not empty the file.
  EXPECT_EQ(platform::StatusOf(file, error).size, 4);
  Bytes bytes(8, 0);
  // Of four bytes, two are left from offset 2, although the buffer has room for eight.
  EXPECT_EQ(platform::ReadAt(file, bytes, 2, error), 2u) << "a read stops at the end of the file";

  EXPECT_FALSE(platform::OpenFile(dir / "missing", platform::Access::kRead, error));
  EXPECT_EQ(error, std::errc::no_such_file_or_directory);
  // Whether a folder can be opened this way is left to the system. If it can, the status must say
  // that it is a folder, because callers cannot tell from the opening alone.
  const platform::File folder = platform::OpenFile(dir.path(), platform::Access::kRead, error);
  if (folder) {
    EXPECT_EQ(platform::StatusOf(folder, error).kind, platform::FileKind::kFolder);
  }
}


// Wildcards where the program expands its own (Windows): a pattern's last
// component gives the names it matches, letter case aside, in the system's
// order of names and with the folder as typed; what is quoted, an option, the
// help switch and a pattern that matches nothing stay as typed.
TEST(Wildcards, ExpandTheLastComponentOfWhatIsNotQuoted) {
  if (!platform::ProgramExpandsWildcards()) GTEST_SKIP() << "the shell expands wildcards on this system";
  TempDir dir;
  const std::string d = Utf8FromPath(dir.path());
  // staff.qbdx must not match *.qbd: Windows may also compare a pattern with a file's short 8.3
  // name, where a longer extension is cut to three letters. The name with non-ASCII letters checks
  // that names come back as UTF-8.
  for (const char* name : {"b.qbd", "A.qbd", "c.QBD", "notes.txt", "staff.qbdx", "M\xC3\xBCller \xE8\xA8\xAA.qbd",
                           "sub/x.qbd", "with space/y.qbd"}) {
    WriteFileText(dir.path() / PathFromUtf8(name), "x");
  }
  fs::path deep = dir.path();
  while (deep.native().size() <= 280) deep /= std::string(50, 'd');
  // The path is grown in steps of 51 characters until it is longer than 280, past the 260 that
  // Windows path calls traditionally allow.
  fs::create_directories(deep);
  WriteFileText(deep / "long.qbd", "x");
  const std::string deepText = Utf8FromPath(deep);

  struct Case {
    std::string typed;
    std::vector<std::string> arguments;
  };
  // A question mark stands for one character, so "?.qbd" leaves out the Müller file. Quotes around
  // the folder alone still let the star after them expand, while a quoted star stays a plain
  // character and just loses its quotes. "s*\x.qbd" stays as typed although sub\x.qbd exists,
  // because its wildcard is not in the last component.
  const std::vector<Case> cases = {
      {d + "\\*.qbd", {d + "\\A.qbd", d + "\\b.qbd", d + "\\c.QBD", d + "\\M\xC3\xBCller \xE8\xA8\xAA.qbd"}},
      {d + "\\?.qbd", {d + "\\A.qbd", d + "\\b.qbd", d + "\\c.QBD"}},
      {d + "/*.txt", {d + "/notes.txt"}},
      {"\"" + d + "\\with space\"\\*.qbd", {d + "\\with space\\y.qbd"}},
      {deepText + "\\*.qbd", {deepText + "\\long.qbd"}},
      {"\"" + d + "\\*.qbd\"", {d + "\\*.qbd"}},
      {d + "\\x\"*\".qbd", {d + "\\x*.qbd"}},
      {d + "\\*.none", {d + "\\*.none"}},
      {d + "\\s*\\x.qbd", {d + "\\s*\\x.qbd"}},
      {"-o*", {"-o*"}},
      {"/?", {"/?"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The two words before the pattern must come through unchanged and in front of whatever it
    // expands to.
    std::vector<std::string> expected = {"qbd.exe", "identify"};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(platform::ArgumentsOfCommandLine("qbd.exe identify " + c.typed), expected);
  }
}

// The command line is split as Windows programs split theirs.
TEST(Wildcards, TheCommandLineIsSplitAsWindowsSplitsIt) {
  if (!platform::ProgramExpandsWildcards()) GTEST_SKIP() << "the shell splits the command line on this system";
  // A raw string, so the backslashes are as typed. Two spaces between arguments add no empty one.
  // The backslash in c\d is literal, as no quote follows it; \" inside quotes gives a quote
  // character. The four backslashes before a quote become two, and that quote then opens a quoted
  // part, so the space in "h i" does not split the argument.
  EXPECT_EQ(platform::ArgumentsOfCommandLine(R"("C:\Program Files\qbd.exe" "a b"  c\d "e\"f" g\\\\"h i" -x)"),
            (std::vector<std::string>{R"(C:\Program Files\qbd.exe)", "a b", R"(c\d)", R"(e"f)", R"(g\\h i)", "-x"}));
}
}  // namespace
}  // namespace qbd
