// The batch as the command line and the window drive it: every layout
// reported once, in order, with the same documents for every number of jobs;
// a stop leaves the layouts after it untouched.

#include "batch/batch.hpp"
#include "batch/user_order.hpp"

#include <gtest/gtest.h>

#include <QLocale>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/writer.hpp"
#include "formats/utf8.hpp"
#include "platform/files.hpp"
#include "platform/worker_thread.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Remembers what the batch hands on, in the order it comes.
class Recorder : public BatchObserver {
 public:
  void Finished(std::size_t index, DocumentReport& report) override {
    indices.push_back(index);
    results.push_back(report.result);
    started.push_back(report.started);
    if (onFinished) onFinished(index);
  }

  std::vector<std::size_t> indices;
  std::vector<LayoutResult> results;
  std::vector<bool> started;
  std::function<void(std::size_t)> onFinished;
};

// A 6.2 layout with one text object.
fs::path WriteText62(const fs::path& path) {
  test::Legacy62 doc;
  doc.objectCount(2);
  doc.object(1).kind(1).text("MEMBER").width(2000).height(400).fontSize(20);
  return doc.WriteTo(path);
}

// A 6.5 layout whose picture is missing from its graphics folder.
fs::path WriteMissingPicture(const fs::path& path) {
  test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(2).text("missing.png").width(1000).height(500);
  return doc.WriteTo(path);
}

std::map<std::string, Bytes> Outputs(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = test::ReadFileBytes(entry.path());
  }
  return files;
}

// Runs `run` on a thread of its own, started as the program starts threads
// that run Qt, and waits for it a bounded time: a run that hangs fails the
// test instead of the whole suite.
void WithinAMinute(const std::function<void()>& run) {
  std::packaged_task<void()> task(run);
  auto done = task.get_future();
  platform::WorkerThread thread(std::move(task));
  if (done.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
    std::fprintf(stderr, "the batch did not end within a minute\n");
    std::_Exit(1);
  }
  thread.join();
  done.get();
}

BatchSettings Settings(int jobs) {
  BatchSettings settings;
  settings.jobs = jobs;
  settings.pixelSize = 2540.0F / 96;
  return settings;
}

TEST(Batch, ReportsEveryLayoutInOrderWithTheSameDocumentsForEveryJobCount) {
  TempDir dir;
  const fs::path in = dir / "in";
  WriteText62(in / "a1.qbd");
  WriteMissingPicture(in / "a2.qbd");
  test::WriteFileText(in / "a3.qbd", "not a layout");
  WriteText62(in / "a10.qbd");
  test::Legacy2002().objectCount(1).WriteTo(in / "sub" / "b.qbd");
  // A 7.0 document among the layouts: copied as it is.
  DocumentReport seven;
  seven.source = WriteText62(dir / "seven.qbd").string();
  seven.output = (in / "a4.qbd").string();
  ConvertSingleLayout(seven, 2540.0F / 96, {});
  ASSERT_EQ(seven.result, LayoutResult::kConverted) << seven.error;

  const std::vector<LayoutResult> expected = {
      LayoutResult::kConverted,  // a1
      LayoutResult::kFailed,     // a2: its picture is missing
      LayoutResult::kSkipped,    // a3: no layout
      LayoutResult::kCopied,     // a4: 7.0 already
      LayoutResult::kConverted,  // a10, after a4 in natural order
      LayoutResult::kConverted,  // sub/b
  };
  std::map<std::string, Bytes> first;
  for (const int jobs : {1, 2, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    const fs::path out = dir / ("out" + std::to_string(jobs));
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
    ASSERT_EQ(items.size(), expected.size());
    EXPECT_EQ(fs::path(items[4].report.source).filename(), "a10.qbd");
    Recorder recorder;
    std::vector<fs::path> created;
    const BatchCounts counts = RunBatch(items, Settings(jobs), recorder, created);

    EXPECT_EQ(recorder.indices, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(recorder.results, expected);
    EXPECT_EQ(counts.converted, 3);
    EXPECT_EQ(counts.failed, 1);
    EXPECT_EQ(counts.skipped, 1);
    EXPECT_EQ(counts.copied, 1);
    EXPECT_NE(items[1].report.error.find("missing.png"), std::string::npos) << items[1].report.error;
    EXPECT_EQ(items[1].report.moreProblems, 0);
    const auto outputs = Outputs(out);
    EXPECT_EQ(outputs.size(), 4U);
    EXPECT_TRUE(outputs.count("sub/b.qbd"));
    ASSERT_TRUE(outputs.count("a4.qbd"));
    EXPECT_EQ(outputs.at("a4.qbd"), test::ReadFileBytes(in / "a4.qbd"));
    if (first.empty()) first = outputs;
    EXPECT_EQ(outputs, first);
  }
}

// A 7.0 document goes into the output folder unchanged, saved like any
// output: one that fails the container check fails with its cause, an
// output that exists is left alone without force and replaced with it.
TEST(Batch, CopiesA70DocumentOnlyWhenItPassesTheContainerCheck) {
  TempDir dir;
  const fs::path in = dir / "in";
  fs::create_directories(in);
  DocumentReport seven;
  seven.source = WriteText62(dir / "seven.qbd").string();
  seven.output = (in / "good.qbd").string();
  ConvertSingleLayout(seven, 2540.0F / 96, {});
  ASSERT_EQ(seven.result, LayoutResult::kConverted) << seven.error;
  Bytes damaged = test::ReadFileBytes(in / "good.qbd");
  damaged.resize(damaged.size() - 7);
  test::WriteFileBytes(in / "damaged.qbd", damaged);
  const fs::path out = dir / "out";
  test::WriteFileText(out / "kept.qbd", "mine");
  fs::copy_file(in / "good.qbd", in / "kept.qbd");

  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "force" : "no force");
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
    ASSERT_EQ(items.size(), 3U);
    fs::remove(out / "good.qbd");
    Recorder recorder;
    std::vector<fs::path> created;
    BatchSettings settings = Settings(2);
    settings.force = force;
    const BatchCounts counts = RunBatch(items, settings, recorder, created);
    EXPECT_EQ(recorder.results, (std::vector<LayoutResult>{LayoutResult::kFailed, LayoutResult::kCopied,
                                                           force ? LayoutResult::kCopied : LayoutResult::kSkipped}));
    EXPECT_EQ(counts.copied, force ? 2 : 1);
    EXPECT_NE(items[0].report.error.find("failed its check"), std::string::npos) << items[0].report.error;
    EXPECT_FALSE(fs::exists(out / "damaged.qbd"));
    EXPECT_EQ(test::ReadFileBytes(out / "good.qbd"), test::ReadFileBytes(in / "good.qbd"));
    EXPECT_EQ(test::ReadFileBytes(out / "kept.qbd"), (force ? test::ReadFileBytes(in / "kept.qbd") : Bytes{'m', 'i', 'n', 'e'}));
    const auto outputs = Outputs(out);
    EXPECT_EQ(outputs.size(), 2U);  // no temporary file left
  }
}

// With more than one folder, each keeps a folder of its own name in the
// output folder, and a second folder of the same name fails its layouts
// rather than mix them; one folder, and files given by name, keep the
// layout as it was.
TEST(Gathering, SeveralFoldersKeepAFolderEachBelowTheOutputFolder) {
  TempDir dir;
  const fs::path arzte = PathFromUtf8("\xC3\x84rzte B\xC3\xBCro");
  WriteText62(dir / "Empfang" / "Anna.qbd");
  WriteText62(dir.path() / arzte / "Anna.qbd");
  WriteText62(dir / "z" / "empfang" / "Anna.qbd");
  WriteText62(dir / "Einzeln.qbd");
  const fs::path out = dir / "out";
  std::vector<std::string> notes;
  std::vector<BatchItem> items =
      BatchItems(GatherLayouts({Utf8FromPath(dir / "Empfang") + "/", Utf8FromPath(dir.path() / arzte),
                                Utf8FromPath(dir / "z" / "empfang"), Utf8FromPath(dir / "Einzeln.qbd")},
                               out, notes));
  ASSERT_EQ(items.size(), 4U);
  Recorder recorder;
  std::vector<fs::path> created;
  const BatchCounts counts = RunBatch(items, Settings(2), recorder, created);
  EXPECT_EQ(counts.converted, 3);
  EXPECT_EQ(counts.failed, 1);
  // Each row as the list and the report head it: below what was given, the folder's name first.
  std::map<fs::path, std::string> shown;
  for (const auto& item : items) shown[PathFromUtf8(item.report.shownAs)] = item.report.error;
  EXPECT_EQ(shown.count(arzte / "Anna.qbd"), 1U);
  EXPECT_EQ(shown.count(fs::path("Empfang") / "Anna.qbd"), 1U);
  EXPECT_EQ(shown.count("Einzeln.qbd"), 1U);
  const fs::path second = fs::path("empfang") / "Anna.qbd";
  ASSERT_EQ(shown.count(second), 1U);
  EXPECT_NE(shown[second].find("has the same name as the folder"), std::string::npos) << shown[second];
  EXPECT_EQ(test::ReadFileBytes(out / "Empfang" / "Anna.qbd").size(), test::ReadFileBytes(out / arzte / "Anna.qbd").size());
  EXPECT_TRUE(fs::exists(out / "Einzeln.qbd"));
  EXPECT_FALSE(fs::exists(out / "Anna.qbd"));
  // Nothing of the second Empfang went anywhere (where names ignore letter case, "empfang" is "Empfang").
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(out), fs::recursive_directory_iterator()), 5);

  // One folder: its contents directly in the output folder.
  std::vector<std::string> oneNotes;
  const auto one = GatherLayouts({Utf8FromPath(dir / "Empfang")}, out, oneNotes);
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].below, "Anna.qbd");
  EXPECT_EQ(PathFromUtf8(one[0].output), out / "Anna.qbd");
}

TEST(Batch, AStopLeavesTheLayoutsAfterTheOneAtHandUntouched) {
  TempDir dir;
  const fs::path in = dir / "in";
  for (int k = 1; k <= 6; ++k) WriteText62(in / ("layout" + std::to_string(k) + ".qbd"));
  const fs::path out = dir / "out";
  std::vector<std::string> notes;
  std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
  ASSERT_EQ(items.size(), 6U);

  // The stop comes once the first layout is in place: whatever the threads
  // are doing by then, that layout is whole. The second may have been
  // converted while the first was saved; it is abandoned whole. No other one
  // starts.
  const fs::path first = out / "layout1.qbd";
  BatchSettings settings = Settings(1);
  settings.stopRequested = [first] { return fs::exists(first); };
  Recorder recorder;
  std::vector<fs::path> created;
  const BatchCounts counts = RunBatch(items, settings, recorder, created);
  RemoveEmptyFolders(created);

  ASSERT_EQ(recorder.indices, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(recorder.results[0], LayoutResult::kConverted);
  EXPECT_EQ(recorder.results[1], LayoutResult::kInterrupted);
  EXPECT_NE(items[1].report.error.find("interrupted"), std::string::npos) << items[1].report.error;
  for (std::size_t k = 2; k < items.size(); ++k) {
    EXPECT_EQ(recorder.results[k], LayoutResult::kInterrupted) << k;
    EXPECT_FALSE(recorder.started[k]) << k;
    EXPECT_NE(items[k].report.error.find("interrupted before it started"), std::string::npos) << items[k].report.error;
  }
  EXPECT_EQ(counts.converted, 1);
  EXPECT_EQ(counts.notConverted, 5);
  EXPECT_EQ(Outputs(out).size(), 1U);  // the first layout, and no temporary file
  EXPECT_EQ(counts.Summary(true), "1 converted, 0 failed, 0 skipped, 5 not converted (interrupted)");
}

TEST(Batch, ALayoutRefusedWhileGatheringKeepsItsRefusalWhenAStopComes) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path in = dir / "in";
  WriteText62(in / "a.qbd");
  fs::create_symlink(in / "a.qbd", in / "b.qbd");
  std::vector<std::string> notes;
  std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, dir / "out", notes));
  ASSERT_EQ(items.size(), 2U);
  BatchSettings settings = Settings(1);
  settings.stopRequested = [] { return true; };
  Recorder recorder;
  std::vector<fs::path> created;
  const BatchCounts counts = RunBatch(items, settings, recorder, created);
  EXPECT_EQ(recorder.results, (std::vector<LayoutResult>{LayoutResult::kInterrupted, LayoutResult::kSkipped}));
  EXPECT_EQ(items[1].report.error, (in / "b.qbd").string() + ": is a link; links inside a folder are not followed");
  EXPECT_EQ(counts.Summary(true), "0 converted, 0 failed, 1 skipped, 1 not converted (interrupted)");
}

struct ObserverFailure : std::runtime_error {
  ObserverFailure() : std::runtime_error("the observer failed") {}
};

// Hears a run like Recorder, and fails once: at its call of Finished number
// `failAt`, or at its first call of Progress when `failAt` is negative.
class FailingObserver : public Recorder {
 public:
  explicit FailingObserver(int failAt) : failAt_(failAt) {}
  void Finished(std::size_t index, DocumentReport& report) override {
    Recorder::Finished(index, report);
    if (calls_++ == failAt_) throw ObserverFailure();
  }
  void Progress(const BatchProgress&) override {
    if (failAt_ < 0 && !failed_) {
      failed_ = true;
      throw ObserverFailure();
    }
  }

 private:
  int failAt_;
  int calls_ = 0;
  bool failed_ = false;
};

TEST(Batch, AFailingObserverEndsTheRunWithTheLayoutsNotDoneInterrupted) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path in = dir / "in";
  for (int k = 1; k <= 5; ++k) WriteText62(in / ("layout" + std::to_string(k) + ".qbd"));
  fs::create_symlink(in / "layout1.qbd", in / "layout3a.qbd");  // refused while gathering
  // Each look at the stop takes a while, so that the planning of the six
  // layouts outlasts the first progress report.
  BatchSettings settings = Settings(2);
  settings.stopRequested = [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return false;
  };
  for (const int failAt : {-1, 0, 1, 2, 3, 5}) {
    SCOPED_TRACE(failAt < 0 ? std::string("at the first progress") : "at report " + std::to_string(failAt));
    const fs::path out = dir / ("out" + std::to_string(failAt + 1));
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
    ASSERT_EQ(items.size(), 6U);
    FailingObserver observer(failAt);
    std::vector<fs::path> created;
    bool failed = false;
    WithinAMinute([&] {
      try {
        RunBatch(items, settings, observer, created);
      } catch (const ObserverFailure&) {
        failed = true;
      }
    });
    EXPECT_TRUE(failed) << "the observer's failure reaches the caller";

    // Every layout handed on once, in order, whatever the observer did.
    EXPECT_EQ(observer.indices, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    std::map<std::string, Bytes> converted;
    for (std::size_t k = 0; k < items.size(); ++k) {
      const DocumentReport& report = items[k].report;
      if (k == 3) {
        EXPECT_EQ(report.result, LayoutResult::kSkipped) << report.error;
        continue;
      }
      EXPECT_TRUE(report.result == LayoutResult::kConverted || report.result == LayoutResult::kInterrupted)
          << k << ": " << report.error;
      if (report.result == LayoutResult::kInterrupted) {
        EXPECT_NE(report.error.find("not converted"), std::string::npos) << report.error;
      } else {
        converted[fs::relative(report.output, out).string()] = test::ReadFileBytes(report.output);
      }
    }
    // What is in the output folder is whole and reported converted; no
    // temporary file is left.
    if (fs::exists(out)) {
      EXPECT_EQ(Outputs(out), converted);
    }
  }
}

TEST(Batch, NeverWritesThroughALinkBelowItsOutputFolderAndFailsWhatItCannotLookAt) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path in = dir / "in";
  WriteText62(in / "a.qbd");
  WriteText62(in / "sub" / "b.qbd");
  WriteText62(dir / "c.qbd");
  WriteText62(dir / "d.qbd");
  const fs::path victim = dir / "notes.txt";
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::create_symlink(dir / "loop", dir / "loop");
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "with force" : "without force");
    test::WriteFileText(victim, "notes");
    const fs::path out = dir / (force ? "out-forced" : "out");
    fs::create_directory(out);
    fs::create_symlink(victim, out / "a.qbd");
    fs::create_symlink(elsewhere, out / "sub");
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
    // A name too long for the system, and an output folder that is a link
    // to itself.
    auto more = BatchItems(GatherLayouts({(dir / "c.qbd").string()}, dir / "loop", notes));
    items.push_back(std::move(more.front()));
    more = BatchItems(GatherLayouts({(dir / "d.qbd").string()}, out, notes));
    more.front().report.output = (out / (std::string(300, 'x') + ".qbd")).string();
    items.push_back(std::move(more.front()));
    ASSERT_EQ(items.size(), 4U);
    BatchSettings settings = Settings(2);
    settings.force = force;
    Recorder recorder;
    std::vector<fs::path> created;
    RunBatch(items, settings, recorder, created);

    const std::vector<std::string> errors = {
        (out / "a.qbd").string() + ": is a link; a batch never writes through it",
        (out / "sub").string() + ": is a link; a batch never writes through it",
        (dir / "loop" / "c.qbd").string() + ": Too many levels of symbolic links",
        items.back().report.output + ": File name too long",
    };
    for (std::size_t k = 0; k < errors.size(); ++k) {
      EXPECT_EQ(items[k].report.result, LayoutResult::kFailed) << k;
      EXPECT_EQ(items[k].report.error, errors[k]);
    }
    EXPECT_EQ(test::ReadFileBytes(victim), (Bytes{'n', 'o', 't', 'e', 's'}));
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

// Two layouts whose outputs differ only in letter case: where names ignore
// it they are one file, so the second fails, naming both, even when outputs
// are replaced; elsewhere both are written.
TEST(Batch, OutputsThatDifferOnlyInLetterCaseAreOneWhereNamesIgnoreIt) {
  TempDir dir;
  const fs::path first = WriteText62(dir / "a" / "Staff.qbd");
  const fs::path second = WriteText62(dir / "b" / "staff.qbd");
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "with force" : "without force");
    const fs::path out = dir / (force ? "out-forced" : "out");
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({Utf8FromPath(first), Utf8FromPath(second)}, out, notes));
    ASSERT_EQ(items.size(), 2U);
    BatchSettings settings = Settings(2);
    settings.force = force;
    Recorder recorder;
    std::vector<fs::path> created;
    RunBatch(items, settings, recorder, created);

    EXPECT_EQ(items[0].report.result, LayoutResult::kConverted) << items[0].report.error;
    if (platform::NamesIgnoreCase(out)) {
      EXPECT_EQ(items[1].report.result, LayoutResult::kFailed);
      EXPECT_EQ(items[1].report.error, Utf8FromPath(second) + ": its output " + Utf8FromPath(out / "staff.qbd") +
                                           " is the same file as " + Utf8FromPath(out / "Staff.qbd") +
                                           ", the output of " + Utf8FromPath(first) +
                                           ": names that differ only in letter case name one file there; not "
                                           "converted");
      EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"Staff.qbd"}));
    } else {
      EXPECT_EQ(items[1].report.result, LayoutResult::kConverted) << items[1].report.error;
      EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{"Staff.qbd", "staff.qbd"}));
    }
  }
}

TEST(Batch, TheWriterRefusesALinkThatAppearsAtTheOutput) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path victim = dir / "notes.txt";
  test::WriteFileText(victim, "notes");
  fs::create_symlink(victim, dir / "new.qbd");
  DocumentReport report;
  report.source = WriteText62(dir / "a.qbd").string();
  report.output = (dir / "new.qbd").string();
  ASSERT_TRUE(CheckConvertible(report));
  SharedPictures shared;
  const auto pictures = MakePictureList(shared);
  ConvertLayout(report, *pictures, 2540.0F / 96, true, DestinationLink::kRefuse, nullptr, {});
  EXPECT_EQ(report.result, LayoutResult::kFailed);
  EXPECT_NE(report.error.find((dir / "new.qbd").string() + ": is a link; a batch never writes through it"),
            std::string::npos)
      << report.error;
  EXPECT_EQ(test::ReadFileBytes(victim), (Bytes{'n', 'o', 't', 'e', 's'}));
  EXPECT_TRUE(fs::is_symlink(dir / "new.qbd"));
}

// Ends the writer's hook when the test ends, however it ends.
struct BeforePlacing {
  explicit BeforePlacing(std::function<void(const fs::path&)> hook) { InjectBeforePlacingForTests(std::move(hook)); }
  ~BeforePlacing() { InjectBeforePlacingForTests({}); }
};

// A folder below the output folder swapped for a link while a document is
// written into it, just before the document takes its name: nothing goes
// where the link leads, and the layout fails naming the link (the folder the
// batch held is no longer at its place, so the document is not put there
// either), with and without --force.
TEST(Batch, AFolderSwappedForALinkWhileItsDocumentIsWrittenFailsItNamingTheLink) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path in = dir / "in";
  WriteText62(in / "a.qbd");
  WriteText62(in / "sub" / "b.qbd");
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  test::WriteFileText(elsewhere / "b.qbd", "keep");
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "with force" : "without force");
    const fs::path out = dir / (force ? "out-forced" : "out");
    const fs::path moved = dir / (force ? "moved-forced" : "moved");
    if (force) test::WriteFileText(out / "sub" / "b.qbd", "older");
    bool swapped = false;
    const BeforePlacing hook([&](const fs::path& destination) {
      if (destination.filename() != "b.qbd" || swapped) return;
      fs::rename(out / "sub", moved);
      fs::create_directory_symlink(elsewhere, out / "sub");
      swapped = true;
    });
    std::vector<std::string> notes;
    std::vector<BatchItem> items = BatchItems(GatherLayouts({in.string()}, out, notes));
    ASSERT_EQ(items.size(), 2U);
    BatchSettings settings = Settings(1);
    settings.force = force;
    Recorder recorder;
    std::vector<fs::path> created;
    RunBatch(items, settings, recorder, created);

    ASSERT_TRUE(swapped);
    EXPECT_EQ(items[0].report.result, LayoutResult::kConverted) << items[0].report.error;
    EXPECT_EQ(items[1].report.result, LayoutResult::kFailed);
    EXPECT_NE(items[1].report.error.find((out / "sub").string() + ": is a link; a batch never writes through it"),
              std::string::npos)
        << items[1].report.error;
    EXPECT_EQ(test::FolderNames(elsewhere), (std::vector<std::string>{"b.qbd"}));
    EXPECT_EQ(test::ReadFileBytes(elsewhere / "b.qbd"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(test::FolderNames(moved), force ? std::vector<std::string>{"b.qbd"} : std::vector<std::string>{})
        << "no document and no temporary file in the folder that was moved";
    if (force) {
      EXPECT_EQ(test::ReadFileBytes(moved / "b.qbd"), (Bytes{'o', 'l', 'd', 'e', 'r'}));
    }
  }
}

TEST(Batch, TheNoteOnMoreProblemsSaysOneThingAndQuotesThePathForAShell) {
  struct Case {
    std::string source;
    int more;
    std::string note;
  };
  const Case cases[] = {
      {"a.qbd", 0, "a.qbd: the layout has no other problem"},
      {"in/a.qbd", 1, "in/a.qbd: the layout has 1 more problem; qbd check in/a.qbd lists every problem at once"},
      {"my layouts/it's.qbd", 2,
       "my layouts/it's.qbd: the layout has 2 more problems; qbd check 'my layouts/it'\\''s.qbd' lists every "
       "problem at once"},
      {"-x.qbd", 3, "-x.qbd: the layout has 3 more problems; qbd check ./-x.qbd lists every problem at once"},
  };
  // The paths as the batch holds them: with the system's separator.
  const auto preferred = [](std::string text) {
    std::replace(text.begin(), text.end(), '/', static_cast<char>(fs::path::preferred_separator));
    return text;
  };
  for (const auto& test : cases) {
    DocumentReport report;
    report.source = ShownPath(test.source);
    report.moreProblems = test.more;
    EXPECT_EQ(MoreProblemsText(report), preferred(test.note));
  }
}

// The order of names everywhere: digits by their value, letter case aside,
// accented letters where the locale puts them; names the locale finds equal
// go by their bytes, so the order is the same on every run.
TEST(UserOrder, SortsNamesAsPeopleOfTheLocaleDo) {
  const std::vector<std::string> names = {"badge10.qbd", "Zoo.qbd", "\xC3\x84rzte.qbd", "badge2.qbd",
                                          "a.qbd",       "A.qbd",   "Bertha.qbd",         "arzt.qbd"};
  struct Case {
    QLocale locale;
    std::vector<std::string> sorted;
  };
  const std::vector<std::string> withA = {"A.qbd",      "a.qbd",       "arzt.qbd",   "\xC3\x84rzte.qbd",
                                          "badge2.qbd", "badge10.qbd", "Bertha.qbd", "Zoo.qbd"};
  std::vector<std::string> afterZ = withA;  // Swedish puts \xC3\x84 after Z
  std::rotate(afterZ.begin() + 3, afterZ.begin() + 4, afterZ.end());
  for (const auto& c : {Case{QLocale("de_DE"), withA}, Case{QLocale("en_US"), withA}, Case{QLocale::c(), withA},
                        Case{QLocale("sv_SE"), afterZ}}) {
    SCOPED_TRACE(c.locale.name().toStdString());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end(), UserOrder(c.locale));
    EXPECT_EQ(sorted, c.sorted);
  }
}

// A folder whose path is past the old limit of 260 characters is searched as
// any other: its layouts are found, and nothing of another folder.
TEST(Gathering, FindsTheLayoutsOfAFolderWhosePathIsPastTheOldLimit) {
  TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; deep.native().size() <= 300; ++i) deep /= "folder" + std::to_string(i) + std::string(40, 'x');
  fs::create_directories(deep / "sub");
  WriteText62(deep / "sub" / "staff.qbd");
  std::vector<std::string> notes;
  const auto layouts = GatherLayouts({Utf8FromPath(deep)}, dir / "out", notes);
  ASSERT_EQ(layouts.size(), 1u);
  EXPECT_EQ(PathFromUtf8(layouts[0].source), deep / "sub" / "staff.qbd");
  EXPECT_EQ(layouts[0].refusal, "");
  EXPECT_EQ(layouts[0].below, Utf8FromPath(fs::path("sub") / "staff.qbd"));
  EXPECT_TRUE(notes.empty());
}

// In a child without root's rights: the folder given and a folder below a
// readable one that cannot be read are failures naming the folder and the
// cause, never "holds no .qbd layouts".
[[noreturn]] void GatherWithoutRights(const fs::path& dir) {
  if (!test::DropRootRights()) std::_Exit(2);
  std::vector<std::string> notes;
  const auto layouts = GatherLayouts({Utf8FromPath(dir / "locked"), Utf8FromPath(dir / "top")}, {}, notes);
  std::vector<std::string> failures;
  for (const auto& layout : layouts) {
    if (layout.refusalIsFailure) failures.push_back(layout.refusal);
  }
  const std::vector<std::string> expected = {
      Utf8FromPath(dir / "locked") + ": cannot read the folder: Permission denied",
      Utf8FromPath(dir / "top" / "sub") + ": cannot read the folder: Permission denied"};
  std::_Exit(failures == expected && notes.empty() && layouts.size() == 3 ? 0 : 1);
}

TEST(GatheringDeathTest, AFolderThatCannotBeReadIsAFailureWithTheCause) {
  if (const auto why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  WriteText62(dir / "locked" / "a.qbd");
  WriteText62(dir / "top" / "sub" / "b.qbd");
  WriteText62(dir / "top" / "c.qbd");
  fs::permissions(dir / "top", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "locked", fs::perms::none);
  fs::permissions(dir / "top" / "sub", fs::perms::none);
  EXPECT_EXIT(GatherWithoutRights(dir.path()), testing::ExitedWithCode(0), "");
}

// Gathering takes the paths given and the names in each folder in that order.
TEST(UserOrder, GatheringFollowsIt) {
  TempDir dir;
  for (const char* name : {"badge10.qbd", "Badge2.qbd", "\xC3\x84rzte.qbd", "zoo.QBD", "sub/a.qbd"}) {
    test::WriteFileText(dir / "in" / PathFromUtf8(name), "x");
  }
  test::WriteFileText(dir / "Ab.qbd", "x");
  std::vector<std::string> notes;
  std::vector<std::string> sources;
  for (const auto& layout :
       GatherLayouts({(dir / "in").string(), (dir / "Ab.qbd").string()}, {}, notes, {}, UserOrder(QLocale("de_DE")))) {
    const std::u8string relative = PathFromUtf8(layout.source).lexically_relative(dir.path()).generic_u8string();
    sources.emplace_back(relative.begin(), relative.end());
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"Ab.qbd", "in/\xC3\x84rzte.qbd", "in/Badge2.qbd", "in/badge10.qbd",
                                               "in/sub/a.qbd", "in/zoo.QBD"}));
}

}  // namespace
}  // namespace qbd
