/*
 * Checks how a file is recognised: a file that starts with the eight tag bytes is 7.0 whatever its
 * length, and any other is judged by its exact length alone. Each test writes files into a
 * temporary folder, asks GetVersion for the code and watches the message sink. A file that was
 * read but not recognised gives kNotIdentified in silence, while one that could not be read gives
 * the same code with one message. Files that cannot be opened normally, such as a FIFO or one
 * without permissions, are covered as well.
 */
#include "conversion/identify.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Turns any message into a test failure, so the tests using it also prove that identification
// stayed silent.
class NoMessages : public MessageSink {
 public:
  void ShowMessage(std::string_view text, MessageIcon) override { ADD_FAILURE() << "unexpected message: " << text; }
};

// Keeps texts and icons in step: the same index in both lists belongs to one message.
class RecordingSink : public MessageSink {
 public:
  void ShowMessage(std::string_view text, MessageIcon icon) override {
    texts.emplace_back(text);
    icons.push_back(icon);
  }
  std::vector<std::string> texts;
  std::vector<MessageIcon> icons;
};

// The eighth-bit character in the middle is one byte, 0xDF, as in Windows-1252. The same text in
// UTF-8 has two bytes there and is no tag.
const Bytes kTag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};

// Makes a file of exactly the given length. A head longer than that is cut, and the rest is filled
// up: Starting(kTag, 9, 0) is the tag and one zero byte.
Bytes Starting(const Bytes& head, std::size_t length, std::uint8_t fill = 'x') {
  Bytes bytes(length, fill);
  std::copy_n(head.begin(), std::min(head.size(), length), bytes.begin());
  return bytes;
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

struct IdentifyCase {
  const char* name;
  Bytes content;
  int code;
};

class Identify : public testing::TestWithParam<IdentifyCase> {};

// Unrecognised content is not an error, so the rows giving kNotIdentified must pass without a
// message too.
TEST_P(Identify, GivesTheVersionCode) {
  TempDir dir;
  WriteFileBytes(dir / "file.qbd", GetParam().content);
  NoMessages sink;
  EXPECT_EQ(GetVersion(dir / "file.qbd", sink), GetParam().code);
}

// The legacy rows use different fill bytes because only the length counts for them, and one byte
// more or less is enough to miss. Literals such as "\xDF" "15" are split because a hex escape
// would otherwise take in the digits that follow.
INSTANTIATE_TEST_SUITE_P(
    Table, Identify,
    testing::Values(
        IdentifyCase{"Legacy2002", Bytes(31200, 0), kVersion2002},
        IdentifyCase{"Legacy62", Bytes(32457, 'a'), kVersion62},
        IdentifyCase{"Legacy65", Bytes(30348, 0xFF), kVersion65},
        IdentifyCase{"OneByteShortOf2002", Bytes(31199, 0), kNotIdentified},
        IdentifyCase{"OneByteLongerThan62", Bytes(32458, 0), kNotIdentified},
        IdentifyCase{"OneByteLongerThan65", Bytes(30349, 0), kNotIdentified},
        IdentifyCase{"TaggedDocument", Starting(kTag, 198412), kVersion70},
        IdentifyCase{"TagOnly", kTag, kVersion70},
        IdentifyCase{"TagWinsOverLegacyLength", Starting(kTag, 30348), kVersion70},
        IdentifyCase{"TagThenAnything", Starting(kTag, 9, 0), kVersion70},
        IdentifyCase{"TagWithSsIsNoTag", Starting(Text("7.0.0ss15"), 31200), kVersion2002},
        IdentifyCase{"TagWithSsOtherLength", Starting(Text("7.0.0ss15"), 500), kNotIdentified},
        IdentifyCase{"TagInUtf8IsNoTag", Starting(Text("7.0.0\xC3\x9F" "15"), 600), kNotIdentified},
        IdentifyCase{"TagAfterBlankIsNoTag", Starting(Text(" 7.0.0\xDF" "15"), 32457), kVersion62},
        IdentifyCase{"TagCutShort", Bytes(kTag.begin(), kTag.end() - 1), kNotIdentified},
        IdentifyCase{"Empty", Bytes{}, kNotIdentified},
        IdentifyCase{"FewBytes", Bytes{1, 2, 3}, kNotIdentified}),
    [](const auto& info) { return info.param.name; });

// The second file holds the first five tag bytes. If the three missing ones were left over from
// the file read before, it would pass for a 7.0 document.
TEST(Identify, ShortFileAfterATaggedOneIsNotIdentified) {
  TempDir dir;
  WriteFileBytes(dir / "new.qbd", Starting(kTag, 100));
  WriteFileBytes(dir / "short.qbd", Bytes(kTag.begin(), kTag.begin() + 5));
  NoMessages sink;
  EXPECT_EQ(GetVersion(dir / "new.qbd", sink), kVersion70);
  EXPECT_EQ(GetVersion(dir / "short.qbd", sink), kNotIdentified);
}

// The code is the same as for unknown content, so only the message tells the caller that reading
// failed.
TEST(Identify, ReadFailureIsReportedAndYieldsZero) {
  TempDir dir;
  RecordingSink sink;
  EXPECT_EQ(GetVersion(dir / "gone.qbd", sink), kNotIdentified);
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.texts[0], (dir / "gone.qbd").string() + ": No such file or directory");
  EXPECT_EQ(sink.icons[0], MessageIcon::kNone);
}

// Runs in the child process of the death test, where a failed expectation would not reach the
// parent. All conditions are therefore folded into the exit code, with 0 for success. One of them
// is that the rights were really dropped, since root could read the file.
[[noreturn]] void IdentifyWithoutRights(const std::filesystem::path& path) {
  RecordingSink sink;
  const bool dropped = test::DropRootRights();
  const int version = GetVersion(path, sink);
  std::_Exit(dropped && version == kNotIdentified && sink.texts.size() == 1 &&
                     sink.texts[0] == path.string() + ": Permission denied"
                 ? 0
                 : 1);
}

TEST(IdentifyDeathTest, UnreadableFileIsReported) {
  if (const auto why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  // In this style the child starts the test program anew and runs this test from its beginning,
  // instead of going on from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  // After the rights are dropped the process is another user. It must still get through the
  // folder, so that the refusal comes from the file itself.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  WriteFileBytes(dir / "locked.qbd", Bytes(30348, 0));
  // The permissions are taken away last, as the file has to be written first.
  std::filesystem::permissions(dir / "locked.qbd", std::filesystem::perms::none);
  EXPECT_EXIT(IdentifyWithoutRights(dir / "locked.qbd"), testing::ExitedWithCode(0), "");
}

TEST(Identify, OnlyRegularFilesExist) {
  TempDir dir;
  WriteFileBytes(dir / "file.qbd", Bytes{});
  // MakeFifo returns the reason for a failure, so an empty text means success. Without a FIFO the
  // other checks still run.
  const bool fifo = test::MakeFifo(dir / "pipe.qbd").empty();
  EXPECT_TRUE(IsFileExist(dir / "file.qbd"));
  EXPECT_FALSE(IsFileExist(dir / "missing.qbd"));
  EXPECT_FALSE(IsFileExist(dir.path()));
  if (fifo) {
    EXPECT_FALSE(IsFileExist(dir / "pipe.qbd"));
  }
  // A missing file and a folder both have size 0, so the size alone does not tell them from an
  // empty file.
  EXPECT_EQ(GetFileSize(dir / "missing.qbd"), 0);
  EXPECT_EQ(GetFileSize(dir.path()), 0);
}

// A plain open for reading would wait until someone opens the FIFO for writing. The file type
// therefore has to be noticed without such a wait.
TEST(Identify, FifoIsReportedWithoutBlocking) {
  TempDir dir;
  if (const auto why = test::MakeFifo(dir / "pipe.qbd"); !why.empty()) GTEST_SKIP() << why;
  RecordingSink sink;
  EXPECT_EQ(GetVersion(dir / "pipe.qbd", sink), kNotIdentified);
  ASSERT_EQ(sink.texts.size(), 1u);
  EXPECT_EQ(sink.texts[0], (dir / "pipe.qbd").string() + ": is not a regular file");
}

TEST(Identify, VersionEntriesFollowTheCodes) {
  EXPECT_EQ(VersionEntry(kNotIdentified), "Open an QBD File");
  EXPECT_EQ(VersionEntry(kVersion2002), "Quorbi 2002 Plus");
  EXPECT_EQ(VersionEntry(kVersion62), "Quorbi Plus 6.2");
  EXPECT_EQ(VersionEntry(kVersion65), "Quorbi Plus 6.5");
  EXPECT_EQ(VersionEntry(kVersion70), "Quorbi Plus 7.0");
}

}  // namespace
}  // namespace qbd
