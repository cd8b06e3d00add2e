// The record file: positions, no truncation, short files, files that are not
// regular files.

#include "formats/record_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/files.hpp"
#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A record of five 16-bit numbers, ten bytes in the file. Fields() lists the members that the
// record file reads and writes.
struct TenBytes {
  std::array<std::int16_t, 5> v{};
  static constexpr auto Fields() { return std::tuple{Field{"v", &TenBytes::v}}; }
};

TEST(RecordFile, WritingPastTheEndFillsTheGapWithZeros) {
  TempDir dir;
  auto file = RecordFile::Open(dir / "new.bin", RecordFile::Mode::kReadWrite);
  // Positions count from 1. Position 101 leaves the 100 bytes before it as the gap, the record
  // takes the next ten, and the position afterwards is 111, one past the 110 bytes of the file.
  file.Write(TenBytes{{1, 2, 3, 4, 5}}, 101);
  EXPECT_EQ(file.Position(), 111);
  file.Close();
  const Bytes bytes = ReadFileBytes(dir / "new.bin");
  ASSERT_EQ(bytes.size(), 110u);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 100), Bytes(100, 0));
  // The low byte of a number comes first, so the 1 stands in the first byte of the record.
  EXPECT_EQ(bytes[100], 1);
}

TEST(RecordFile, OpeningNeverTruncates) {
  TempDir dir;
  WriteFileBytes(dir / "old.bin", Bytes(50, 0xAA));
  auto file = RecordFile::Open(dir / "old.bin", RecordFile::Mode::kReadWrite);
  EXPECT_EQ(file.Length(), 50);
  // Each -1 is two bytes of 0xFF, so the first ten bytes change. The other 40 must keep their
  // 0xAA, which they would lose if opening for writing emptied the file.
  file.Write(TenBytes{{-1, -1, -1, -1, -1}}, 1);
  file.Close();
  Bytes expected(50, 0xAA);
  std::fill(expected.begin(), expected.begin() + 10, 0xFF);
  EXPECT_EQ(ReadFileBytes(dir / "old.bin"), expected);
}

TEST(RecordFile, ReadsContinueFromTheCurrentPosition) {
  TempDir dir;
  Bytes content;
  // Each byte holds its own offset, so a value read shows where it came from: bytes 0 and 1 give
  // 0x0100, the second record starts at byte 10 and gives 0x0B0A, and position 21 is byte 20,
  // giving 0x1514.
  for (int i = 0; i < 30; ++i) content.push_back(static_cast<std::uint8_t>(i));
  WriteFileBytes(dir / "f.bin", content);
  auto file = RecordFile::Open(dir / "f.bin", RecordFile::Mode::kRead);
  TenBytes first, second;
  file.Read(first);
  file.Read(second);
  EXPECT_EQ(first.v[0], 0x0100);
  EXPECT_EQ(second.v[0], 0x0B0A);
  file.Read(first, 21);
  EXPECT_EQ(first.v[0], 0x1514);
}

TEST(RecordFile, ShortFileFailsAWholeReadButAllowsAPartialOne) {
  TempDir dir;
  WriteFileBytes(dir / "short.bin", Bytes{1, 2, 3});
  auto file = RecordFile::Open(dir / "short.bin", RecordFile::Mode::kRead);
  TenBytes record;
  try {
    file.Read(record, 1);
    FAIL() << "a short read must fail";
  } catch (const FileError& error) {
    EXPECT_STREQ(error.what(), ((dir / "short.bin").string() +
                                ": the file ends after 3 bytes, before the 10-byte record at position 1 does")
                                   .c_str());
  }
  std::array<std::uint8_t, 6> some{9, 9, 9, 9, 9, 9};
  // Position 2 leaves two of the three bytes. ReadSome returns that count and does not touch the
  // rest of the buffer, which keeps its nines.
  EXPECT_EQ(file.ReadSome(some, 2), 2u);
  EXPECT_EQ(some, (std::array<std::uint8_t, 6>{2, 3, 9, 9, 9, 9}));
}

// One way for opening to fail. `make` prepares the case in the temporary folder and returns the
// path to open, or an empty path where the system cannot have such a file. `name` becomes part of
// the test's name, so it holds letters only, and `cause` is the message after the path and the
// colon.
struct OpenFailure {
  const char* name;
  std::function<std::filesystem::path(const TempDir&)> make;
  RecordFile::Mode mode;
  std::string cause;
};

class RecordFileOpen : public testing::TestWithParam<OpenFailure> {};

TEST_P(RecordFileOpen, FailsNamingThePathAndTheCause) {
  TempDir dir;
  const auto path = GetParam().make(dir);
  if (path.empty()) GTEST_SKIP() << "not on this system: no such file";
  try {
    RecordFile::Open(path, GetParam().mode);
    FAIL() << "opening must fail";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), path.string() + ": " + GetParam().cause);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordFileOpen,
    testing::Values(
        OpenFailure{"Missing", [](const TempDir& d) { return d / "none.qbd"; }, RecordFile::Mode::kRead,
                    "No such file or directory"},
        OpenFailure{"MissingFolder", [](const TempDir& d) { return d / "no" / "x.qbd"; },
                    RecordFile::Mode::kReadWrite, "No such file or directory"},
        OpenFailure{"Folder", [](const TempDir& d) { return d.path(); }, RecordFile::Mode::kRead,
                    "is a folder, not a file"},
        OpenFailure{"Fifo",
                    [](const TempDir& d) {
                      // MakeFifo returns an empty text on success; any other result becomes the
                      // empty path that skips the case. A plain open of a pipe for reading waits
                      // for a writer, and there is none here, so an Open that waited would hang
                      // this test.
                      return test::MakeFifo(d / "pipe").empty() ? d / "pipe" : std::filesystem::path();
                    },
                    RecordFile::Mode::kRead, "is not a regular file"},
        OpenFailure{"Device", [](const TempDir&) { return test::NullDevice(); },
                    RecordFile::Mode::kRead, "is not a regular file"}),
    [](const auto& info) { return info.param.name; });

// Runs in the child process of the death test and reports by its exit status: 0 only when the
// rights were dropped and the message is the expected one, 1 when the file opens or the message
// differs. std::_Exit ends the child without running destructors or exit handlers.
[[noreturn]] void OpenWithoutRights(const std::filesystem::path& path) {
  const bool dropped = test::DropRootRights();
  try {
    RecordFile::Open(path, RecordFile::Mode::kRead);
  } catch (const FileError& error) {
    std::_Exit(dropped && std::string(error.what()) == path.string() + ": Permission denied" ? 0 : 1);
  }
  std::_Exit(1);
}

TEST(RecordFileDeathTest, UnreadableFileFails) {
  // WithoutPermissionBits returns the reason for skipping, or an empty text when permission bits
  // count here.
  if (const auto why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  // In this style the child starts the test program afresh and runs this test up to EXPECT_EXIT,
  // so it also makes its own folder and file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // Others may list and enter the folder, so that the child still reaches the file after giving up
  // root. Otherwise the folder would cause the same "Permission denied" and the file's own bits
  // would go untested.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  WriteFileBytes(dir / "secret.qbd", Bytes(10, 0));
  // Taken away after writing, since the file could not be opened for writing without them.
  std::filesystem::permissions(dir / "secret.qbd", std::filesystem::perms::none);
  EXPECT_EXIT(OpenWithoutRights(dir / "secret.qbd"), testing::ExitedWithCode(0), "");
}

// The temporary file of a safe save, and the rename over the destination.
std::filesystem::path SaveOver(const std::filesystem::path& folder, const std::filesystem::path& destination) {
  auto file = RecordFile::CreateTemporary(folder, destination);
  file.WriteBlock(Bytes{1, 2, 3});
  // Syncing and closing come before the rename, so the destination gets its new content only once
  // the bytes are written out. An error thrown by either step leaves the old file in place.
  file.Sync();
  file.Close();
  ReplaceFile(file.Path(), destination);
  return file.Path();
}

TEST(RecordFileTemporary, ALongestLegalDestinationNameIsSavedTo) {
  TempDir dir;
  // 251 letters and ".qbd" make 255 bytes, the usual limit for one name. A temporary name formed
  // by adding to the destination's would be too long, hence the bound of 16 on it below.
  const std::string name = std::string(251, 'n') + ".qbd";
  ASSERT_EQ(name.size(), 255u);
  const auto temporary = SaveOver(dir.path(), dir / name);
  EXPECT_LE(temporary.filename().native().size(), 16u);
  EXPECT_EQ(ReadFileBytes(dir / name), (Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST(RecordFileTemporary, KeepsOnlyThePermissionBitsOfTheReplacedFile) {
  if (const auto why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    std::optional<unsigned> before;  // none: no file to replace
    unsigned umask;
    unsigned after;
  };
  // With a file to replace, the umask plays no part: 0777 stays 0777 under 077. Only the nine
  // permission bits pass over, so 05755 becomes 0755. Without one, 0666 less 027 gives 0640.
  const Case cases[] = {
      {"plain", 0640, 022, 0640},
      {"wider than the umask", 0777, 077, 0777},
      {"set-user-ID and sticky dropped", 04755 | 01000, 022, 0755},
      {"new file: 0666 less the umask", std::nullopt, 027, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto destination = dir / "out.qbd";
    if (c.before) {
      WriteFileBytes(destination, Bytes(4, 0));
      test::SetPermissionBits(destination, *c.before);
    }
    // The umask belongs to the whole process, and SetUmask returns the one it replaces. Putting
    // `saved` back therefore also tells which mask SaveOver left behind. It is set after the old
    // file is made, so it affects the save alone.
    const unsigned saved = test::SetUmask(c.umask);
    SaveOver(dir.path(), destination);
    const unsigned during = test::SetUmask(saved);
    EXPECT_EQ(during, c.umask) << "the umask is left as it was";
    EXPECT_EQ(test::PermissionBits(destination), c.after);
  }
}

TEST(RecordFileTemporary, NamesDifferAndNoneIsReused) {
  TempDir dir;
  // Both are for the same destination and both are open at once, so the name cannot depend on the
  // destination alone.
  auto a = RecordFile::CreateTemporary(dir.path(), dir / "a.qbd");
  auto b = RecordFile::CreateTemporary(dir.path(), dir / "a.qbd");
  EXPECT_NE(a.Path(), b.Path());
  EXPECT_EQ(a.Path().parent_path(), dir.path());
}

// The first temporary file in a folder removes those that a run ended
// without removing (killed, say), but neither one that a run still writes
// nor files that only look alike.
TEST(RecordFileTemporary, TheFirstInAFolderRemovesThoseLeftThereButNoneInUse) {
  TempDir dir;
  // A name counts as a temporary one with exactly eight letters or digits after ".qbd-":
  // "Left0001" and "left0002" fit and are removed. "notes.txt" has a dot and "Left00012" has nine
  // characters, so these two stay.
  test::WriteFileText(dir / ".qbd-Left0001", "left");
  test::WriteFileText(dir / ".qbd-left0002", "left");
  test::WriteFileText(dir / ".qbd-notes.txt", "mine");
  test::WriteFileText(dir / ".qbd-Left00012", "mine");
  std::error_code error;
  // Held in a variable so that the file is still open when CreateTemporary clears the folder. That
  // is what sets it apart, as its name has the form of those removed.
  platform::File written = platform::CreateNewFile(platform::OpenFolder(dir.path(), error), ".qbd-Busy0003", error);
  ASSERT_TRUE(written) << error.message();

  auto file = RecordFile::CreateTemporary(dir.path(), dir / "a.qbd");
  std::vector<std::string> expected = {".qbd-Busy0003", ".qbd-Left00012", ".qbd-notes.txt",
                                       file.Path().filename().string()};
  // The new file's name is not known beforehand, so its place among the others is found by
  // sorting; FolderNames gives the names in order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::FolderNames(dir.path()), expected);

  // Once per folder: what is left there later stays until the next run.
  test::WriteFileText(dir / ".qbd-Left0004", "left");
  auto again = RecordFile::CreateTemporary(dir.path(), dir / "b.qbd");
  EXPECT_TRUE(std::filesystem::exists(dir / ".qbd-Left0004"));
}

TEST(RecordFileTemporary, AFolderThatCannotTakeFilesIsNamed) {
  TempDir dir;
  try {
    RecordFile::CreateTemporary(dir / "missing", dir / "missing" / "a.qbd");
    FAIL() << "no error";
  } catch (const FileError& error) {
    // The message starts with the destination the user asked for, then names the folder that
    // failed and the system's cause.
    EXPECT_EQ(std::string(error.what()), (dir / "missing" / "a.qbd").string() + ": cannot create a file in " +
                                             (dir / "missing").string() + ": No such file or directory");
  }
}

TEST(RecordFileUnnamed, ShowsNothingUntilLinkedAndThenHoldsItsBytes) {
  TempDir dir;
  // The mask is in force only while the file is created and is put back before LinkAs. The 0640
  // checked at the end is therefore settled at creation, not when the file gets its name.
  const unsigned saved = test::SetUmask(027);
  auto file = RecordFile::CreateUnnamed(dir.path(), dir / "out.qbd");
  test::SetUmask(saved);
  if (!file) GTEST_SKIP() << "this file system makes no unnamed files";
  file->WriteBlock(Bytes{1, 2, 3}, 1);
  file->Sync();
  EXPECT_EQ(test::FolderNames(dir.path()), std::vector<std::string>{}) << "nothing in the folder while it is written";
  EXPECT_EQ(ReadFileBytes(file->OpenPath()), (Bytes{1, 2, 3})) << "the open file can be read back by its path";
  // LinkAs returns 0 or an errno value instead of throwing, so a caller can choose another way to
  // save.
  ASSERT_EQ(file->LinkAs(dir / "out.qbd"), 0);
  file->Close();
  EXPECT_EQ(ReadFileBytes(dir / "out.qbd"), (Bytes{1, 2, 3}));
  EXPECT_EQ(test::PermissionBits(dir / "out.qbd"), 0640u) << "a new file's bits: 0666 less the umask";
}

TEST(RecordFileUnnamed, NeverTakesANameInUseAndVanishesWhenNotLinked) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  WriteFileBytes(dir / "file", Bytes{'o', 'l', 'd'});
  // The link's target does not exist, but the name itself is taken, so LinkAs must answer EEXIST
  // here too.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_directory(dir / "folder");
  {
    // The block ends the file's life without a successful link, so the checks after it see what an
    // abandoned file leaves behind.
    auto file = RecordFile::CreateUnnamed(dir.path(), dir / "file");
    if (!file) GTEST_SKIP() << "this file system makes no unnamed files";
    file->WriteBlock(Bytes{1}, 1);
    for (const char* taken : {"file", "dangling", "folder"}) {
      SCOPED_TRACE(taken);
      EXPECT_EQ(file->LinkAs(dir / taken), EEXIST);
    }
  }
  EXPECT_EQ(ReadFileBytes(dir / "file"), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "a dangling link is not written through";
  EXPECT_EQ(test::FolderNames(dir.path()), (std::vector<std::string>{"dangling", "file", "folder"}))
      << "nothing is left";
}

// Ends an injection of failures however the test ends.
struct InjectionEnds {
  // The first argument is the error for linking, the second the one for closing, and 0 means none.
  // As a destructor it also runs when an ASSERT returns early.
  ~InjectionEnds() { InjectFileFailuresForTests(0, 0); }
};

TEST(RecordFileUnnamed, AFailureOfTheWayOfLinkingEndsUnnamedFilesForTheProcess) {
  TempDir dir;
  // Asked before any injection, so that the answer is the file system's own. The probe is
  // destroyed at once and leaves no file.
  if (!RecordFile::CreateUnnamed(dir.path(), dir / "probe")) GTEST_SKIP() << "this file system makes no unnamed files";
  const InjectionEnds ends;
  // These errors mean that linking does not work here, whatever the name. Each round starts with
  // unnamed files ended by the round before, and the new injection brings them back.
  for (const int error : {EXDEV, EPERM, EACCES, ENOENT}) {
    SCOPED_TRACE(error);
    InjectFileFailuresForTests(error, 0);
    auto file = RecordFile::CreateUnnamed(dir.path(), dir / "out.qbd");
    ASSERT_TRUE(file.has_value()) << "the injection makes unnamed files available again";
    EXPECT_TRUE(LinkingUnavailable(error));
    EXPECT_EQ(file->LinkAs(dir / "out.qbd"), error);
    EXPECT_FALSE(RecordFile::CreateUnnamed(dir.path(), dir / "out.qbd").has_value()) << "for the rest of the process";
    // The file that could not be linked is still open and closes normally.
    EXPECT_EQ(file->TryClose(), 0);
  }
  EXPECT_EQ(test::FolderNames(dir.path()), std::vector<std::string>{});
}

TEST(RecordFileUnnamed, AFailureOfTheNameLeavesUnnamedFilesAvailable) {
  TempDir dir;
  if (!RecordFile::CreateUnnamed(dir.path(), dir / "probe")) GTEST_SKIP() << "this file system makes no unnamed files";
  WriteFileBytes(dir / "taken", Bytes{1});
  auto file = RecordFile::CreateUnnamed(dir.path(), dir / "taken");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->LinkAs(dir / "taken"), EEXIST);
  // 300 characters exceed the 255 a name may have. This error and EEXIST concern the chosen name,
  // and a full disk is no fault of linking either, so unnamed files stay available for the next
  // save.
  EXPECT_EQ(file->LinkAs(dir / std::string(300, 'n')), ENAMETOOLONG);
  EXPECT_FALSE(LinkingUnavailable(EEXIST));
  EXPECT_FALSE(LinkingUnavailable(ENAMETOOLONG));
  EXPECT_FALSE(LinkingUnavailable(ENOSPC));
  EXPECT_TRUE(RecordFile::CreateUnnamed(dir.path(), dir / "taken").has_value());
}

TEST(RecordFileUnnamed, AnInjectedFailureOfClosingComesAfterTheFileIsClosed) {
  TempDir dir;
  auto unnamed = RecordFile::CreateUnnamed(dir.path(), dir / "out.qbd");
  if (!unnamed) GTEST_SKIP() << "this file system makes no unnamed files";
  auto named = RecordFile::CreateTemporary(dir.path(), dir / "out.qbd");
  const InjectionEnds ends;
  // Linking gets no error, so LinkAs succeeds and only closing fails.
  InjectFileFailuresForTests(0, EIO);
  ASSERT_EQ(unnamed->LinkAs(dir / "out.qbd"), 0);
  EXPECT_EQ(unnamed->TryClose(), EIO);
  // The first call closed the file before returning EIO, so a second finds nothing to close and
  // does not repeat the error.
  EXPECT_EQ(unnamed->TryClose(), 0) << "closed once";
  EXPECT_NO_THROW(named.Close()) << "only unnamed files";
  // The injection is still in force for a new unnamed file. Close throws where TryClose returns
  // the number, and its message names the destination, as the file has no name of its own.
  auto again = RecordFile::CreateUnnamed(dir.path(), dir / "other.qbd");
  ASSERT_TRUE(again.has_value());
  try {
    again->Close();
    FAIL() << "no error";
  } catch (const FileError& error) {
    EXPECT_EQ(std::string(error.what()), (dir / "other.qbd").string() + ": cannot write: Input/output error");
  }
}

}  // namespace
}  // namespace qbd
