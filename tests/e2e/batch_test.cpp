// Folder batches as users run them: pictures of every format, relative
// paths, one, two and eight jobs, again and again; reruns that skip.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "e2e/e2e.hpp"
#include "support/system.hpp"

namespace qbd::e2e {
namespace {

// The pictures of WriteEveryFormatLayouts: the name the layouts store, the
// file in their graphics folder, its format, width and height.
struct PictureSeen {
  // The stored name may differ from the file in case, as PHOTO.JPG does from photo.jpg; reports
  // must give both.
  std::string name, file, format;
  int width, height;
};
// The order counts: the index here is the picture's number in the reports.
const std::vector<PictureSeen> kPictures = {
    {"logo.png", "logo.png", "png", 48, 24},   {"PHOTO.JPG", "photo.jpg", "jpeg", 480, 360},
    {"stamp.bmp", "stamp.bmp", "bmp", 20, 20}, {"dot.gif", "dot.gif", "gif", 1, 2},
    {"scan.tif", "scan.tif", "tiff", 16, 32},  {"icon.webp", "icon.webp", "webp", 32, 16},
};

// Nine batches, three for each job count, are compared with the first one. Repeating each count
// gives a dependence on thread timing more chances to show, in the order of the reports or in the
// documents.
TEST(E2eBatch, EveryJobCountGivesTheSameDocumentsAndReportsEveryTime) {
  test::TempDir dir;
  WriteEveryFormatLayouts(dir / "layouts");
  std::string firstJson;
  std::map<std::string, Bytes> firstTree;
  for (const char* jobs : {"1", "2", "8"}) {
    for (int run = 1; run <= 3; ++run) {
      // Gives names such as out-2-3. Each batch needs its own folder, or the later ones would skip
      // what exists.
      const std::string out = std::string("out-").append(jobs).append("-").append(std::to_string(run));
      SCOPED_TRACE(out);
      const auto r = Qbd(dir.path(), {"convert", "--json", "layouts/", "--out-dir", out + "/", "-j", jobs});
      ASSERT_EQ(r.status, 0) << r.err;
      // With --json the reports take standard output, so the summary goes to the error stream.
      EXPECT_EQ(r.err, "3 converted, 0 failed, 0 skipped\n");
      // The output folder is part of each report and differs by batch. With out-2-3/ turned into
      // OUT/, the texts can be compared as they are.
      const std::string json = Replaced(r.out, out + "/", "OUT/");
      const auto tree = Tree(dir / out);
      // The first batch sets the reference, so its own comparison below holds trivially; the other
      // eight are the real test.
      if (firstJson.empty()) firstJson = json, firstTree = tree;
      EXPECT_EQ(json, firstJson) << "the reports, in the order of the layouts";
      EXPECT_TRUE(tree == firstTree) << "the same documents";
    }
  }

  // One JSON object on each line, in the order of EveryFormatLayouts, whatever order the jobs
  // finished in.
  const auto lines = Lines(firstJson);
  ASSERT_EQ(lines.size(), 3u) << firstJson;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const auto report = nlohmann::json::parse(lines[k]);
    const std::string layout = EveryFormatLayouts()[k];
    SCOPED_TRACE(layout);
    EXPECT_EQ(report["path"], "layouts/" + layout);
    EXPECT_EQ(report["output"], "OUT/" + layout);
    EXPECT_EQ(report["outcome"], "converted");
    ASSERT_EQ(report["pictures"].size(), kPictures.size());
    for (std::size_t p = 0; p < kPictures.size(); ++p) {
      const auto& picture = report["pictures"][p];
      EXPECT_EQ(picture["number"], p);
      EXPECT_EQ(picture["name"], kPictures[p].name);
      EXPECT_EQ(picture["file"], kPictures[p].file);
      EXPECT_EQ(picture["format"], kPictures[p].format);
      EXPECT_EQ(picture["width"], kPictures[p].width);
      EXPECT_EQ(picture["height"], kPictures[p].height);
    }
  }
  // Checking the first batch is enough, since the other trees were compared with it byte for byte.
  const auto verified = Qbd(dir.path(), {"verify", "out-1-1/a-2002.qbd", "out-1-1/b-6.2.qbd", "out-1-1/sub/c-6.5.qbd"});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out,
            "out-1-1/a-2002.qbd: sound (6 pictures)\nout-1-1/b-6.2.qbd: sound (6 pictures)\n"
            "out-1-1/sub/c-6.5.qbd: sound (6 pictures)\n");
}

// The readable form of the reports. Without --json the summary is the last line of standard output
// and the error stream stays empty.
TEST(E2eBatch, ReportAndVerifyNameEveryPictureOfEveryLayout) {
  test::TempDir dir;
  WriteEveryFormatLayouts(dir / "layouts");
  const auto r = Qbd(dir.path(), {"convert", "layouts/", "--out-dir", "converted/", "--report", "--verify", "-j", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Lines(r.out).back(), "3 converted, 0 failed, 0 skipped");
  // Each layout's lines, from its outcome line to the next layout's.
  for (std::size_t k = 0; k < EveryFormatLayouts().size(); ++k) {
    const std::string layout = EveryFormatLayouts()[k];
    const auto begin = r.out.find("layouts/" + layout + ": converted from ");
    ASSERT_NE(begin, std::string::npos) << layout << "\n" << r.out;
    // The next layout's outcome line ends this block, and the last block runs to the end of the
    // output. Without this cut, a picture line of another layout could satisfy the search.
    const auto end = k + 1 < EveryFormatLayouts().size()
                         ? r.out.find("layouts/" + EveryFormatLayouts()[k + 1] + ": converted from ")
                         : r.out.size();
    const std::string lines = r.out.substr(begin, end - begin);
    for (std::size_t p = 0; p < kPictures.size(); ++p) {
      // For picture 1 this gives: picture 1: "PHOTO.JPG" from graphics/photo.jpg, jpeg, 480 × 360
      // pixels. It stops after the comma that follows, so the rest of the line is left open.
      const std::string line = "    picture " + std::to_string(p) + ": \"" + kPictures[p].name + "\" from graphics/" +
                               kPictures[p].file + ", " + kPictures[p].format + ", " +
                               std::to_string(kPictures[p].width) + " \u00d7 " + std::to_string(kPictures[p].height) +
                               " pixels, ";
      EXPECT_NE(lines.find(line), std::string::npos) << layout << ": " << line << "\nin:\n" << lines;
    }
  }
}

// One batch is run four times: into an empty folder, over its own results, with one result
// removed, and with --force. After each of them the tree must be the same.
TEST(E2eBatch, RerunsSkipWhatExistsUntilForced) {
  test::TempDir dir;
  WriteEveryFormatLayouts(dir / "layouts");
  const std::vector<std::string> batch = {"convert", "layouts/", "--out-dir", "converted/"};
  ASSERT_EQ(Qbd(dir.path(), batch).status, 0);
  const auto before = Tree(dir / "converted");
  ASSERT_EQ(before.size(), 3u);
  // Equal bytes would not reveal a file that was written again with the same content; the time of
  // the last write does.
  const auto stamp = fs::last_write_time(dir / "converted" / "a-2002.qbd");

  const auto again = Qbd(dir.path(), batch);
  // Skipping is no failure: the status stays 0, though each skipped name is told on the error
  // stream.
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "0 converted, 0 failed, 3 skipped\n");
  EXPECT_EQ(again.err,
            "qbd: skipped: converted/a-2002.qbd: exists already; use --force to replace it\n"
            "qbd: skipped: converted/b-6.2.qbd: exists already; use --force to replace it\n"
            "qbd: skipped: converted/sub/c-6.5.qbd: exists already; use --force to replace it\n");
  EXPECT_TRUE(Tree(dir / "converted") == before);
  EXPECT_EQ(fs::last_write_time(dir / "converted" / "a-2002.qbd"), stamp) << "not even rewritten";

  // With one of the three results gone, the next run must convert that layout alone and skip the
  // other two.
  fs::remove(dir / "converted" / "b-6.2.qbd");
  const auto one = Qbd(dir.path(), batch);
  EXPECT_EQ(one.status, 0);
  EXPECT_NE(one.out.find("layouts/b-6.2.qbd: converted from Quorbi Plus 6.2 to converted/b-6.2.qbd\n"),
            std::string::npos) << one.out;
  EXPECT_EQ(Lines(one.out).back(), "1 converted, 0 failed, 2 skipped");
  EXPECT_TRUE(Tree(dir / "converted") == before);

  auto forced = batch;
  forced.push_back("--force");
  const auto all = Qbd(dir.path(), forced);
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(Lines(all.out).back(), "3 converted, 0 failed, 0 skipped");
  EXPECT_TRUE(Tree(dir / "converted") == before) << "the same bytes again";
  EXPECT_TRUE(Temporaries(dir.path()).empty());
}

TEST(E2eBatch, NeverWritesThroughALinkUnderItsOutputNames) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  test::TempDir dir;
  WriteEveryFormatLayouts(dir / "layouts");
  test::WriteFileText(dir / "notes.txt", "my notes");
  fs::create_directory(dir / "out");
  fs::create_symlink(dir / "notes.txt", dir / "out" / "b-6.2.qbd");
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "without --force");
    std::vector<std::string> args = {"convert", "layouts/", "--out-dir", "out/"};
    if (force) args.push_back("--force");
    const auto r = Qbd(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qbd: out/b-6.2.qbd: is a link; a batch never writes through it\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(test::ReadFileBytes(dir / "notes.txt"), (Bytes{'m', 'y', ' ', 'n', 'o', 't', 'e', 's'}));
    EXPECT_TRUE(fs::is_symlink(dir / "out" / "b-6.2.qbd"));
  }

  // An output folder that cannot be looked at is a failure in the system's
  // words, never a crash.
  fs::create_symlink("loop", dir / "loop");
  const auto loop = Qbd(dir.path(), {"convert", "layouts/", "--out-dir", "loop"});
  EXPECT_EQ(loop.status, 1);
  EXPECT_EQ(loop.err, "qbd: loop: Too many levels of symbolic links\n");
}

}  // namespace
}  // namespace qbd::e2e
