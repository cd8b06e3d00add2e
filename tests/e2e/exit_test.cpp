// A batch that converted everything also ends cleanly: qbd run again and
// again on layouts naming pictures of every format, with relative paths, at
// the default number of jobs and at eight. (Qt's image plugins, once born on
// batch workers, were freed twice as the program ended: an abort after
// "3 converted" in most runs.)

#include <gtest/gtest.h>

#include "e2e/e2e.hpp"

namespace qbd::e2e {
namespace {

TEST(E2eExit, BatchesOfEveryPictureFormatEndCleanlyEveryTime) {
  test::TempDir dir;
  WriteEveryFormatLayouts(dir / "layouts");
  constexpr int kRuns = 20;
  std::map<std::string, Bytes> first;
  for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, std::vector<std::string>{"-j", "8"}}) {
    for (int run = 0; run < kRuns; ++run) {
      const std::string out = "converted-" + std::to_string(jobs.size()) + "-" + std::to_string(run) + "/";
      std::vector<std::string> args = {"convert", "layouts/", "--out-dir", out};
      args.insert(args.end(), jobs.begin(), jobs.end());
      const auto r = Qbd(dir.path(), args);
      const std::string what = "run " + std::to_string(run + 1) + (jobs.empty() ? " at the default jobs" : " at -j 8");
      ASSERT_EQ(r.status, 0) << what << "\n" << r.out << r.err;
      ASSERT_EQ(r.err, "") << what;
      ASSERT_EQ(Lines(r.out).back(), "3 converted, 0 failed, 0 skipped") << what;
      const auto files = Tree(dir / out);
      if (first.empty()) first = files;
      ASSERT_EQ(files.size(), 3u) << what;
      ASSERT_TRUE(files == first) << what << ": the outputs differ from the first run's";
      fs::remove_all(dir / out);
    }
  }
}

}  // namespace
}  // namespace qbd::e2e
