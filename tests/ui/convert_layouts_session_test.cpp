// The work of "Convert layouts" without any window: a session lists the
// layouts of a folder, converts them into a destination and keeps each row's
// outcome. Runs under a QGuiApplication, so no widget can be on the way.

#include "ui/convert_layouts_session.hpp"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <string>

#include "conversion/conversion.hpp"
#include "batch/layout_file.hpp"
#include "batch/layout_job.hpp"
#include "ui/packed_review.hpp"
#include "conversion/identify.hpp"
#include "formats/utf8.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::test::TempDir;
using qbd::ui::ConvertLayoutsSession;

constexpr int kRunTimeout = 60000;  // ms: a run of a few tiny layouts takes well under a second

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }

void WriteLayout65(const fs::path& path) {
  qbd::test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(1).text("Name").fontSize(9);
  doc.WriteTo(path);
}

void WriteLayout62(const fs::path& path) {
  qbd::test::Legacy62 doc;
  doc.objectCount(2);
  doc.object(1).kind(1).text("Staff").fontSize(20);
  doc.WriteTo(path);
}

// A session over `paths`, its list complete.
struct Listed {
  ConvertLayoutsSession session;

  explicit Listed(const QStringList& paths) : session(paths, qbd::PixelSizeFromDpi(96)) {
    if (!QTest::qWaitFor([this] { return !session.Running(); }, kRunTimeout)) qFatal("the layouts were never listed");
  }
  QStringList Column(int column) const {
    QStringList cells;
    for (int row = 0; row < session.Model()->rowCount(); ++row) {
      cells << session.Model()->index(row, column).data().toString();
    }
    return cells;
  }
  // Converts into `folder` and waits for the end of the run.
  bool Run(const fs::path& folder, bool replace = false) {
    fs::create_directories(folder);
    std::vector<fs::path> created;
    if (!session.Start(QPath(folder), replace, created)) return false;
    return QTest::qWaitFor([this] { return !session.Running(); }, kRunTimeout);
  }
};

}  // namespace

class ConvertLayoutsSessionTest : public QObject {
  Q_OBJECT

 private slots:
  void convertsAFolder();
  void aPackedReviewComesBackWhole();
};

// A folder of two legacy layouts and a text file named .qbd: the layouts are
// converted into the destination, in their places below it, as 7.0
// documents; the text file is skipped.
void ConvertLayoutsSessionTest::convertsAFolder() {
  TempDir dir;
  WriteLayout65(dir / "in" / "member.qbd");
  WriteLayout62(dir / "in" / "staff" / "staff.qbd");
  qbd::test::WriteFileText(dir / "in" / "notes.qbd", "no layout");
  Listed f({QPath(dir / "in")});
  QCOMPARE(f.session.LayoutCount(), std::size_t{3});
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"ready", "not a layout", "ready"}));

  QSignalSpy ended(&f.session, &ConvertLayoutsSession::RunEnded);
  QVERIFY(f.Run(dir / "out"));
  QCOMPARE(ended.size(), 1);
  QCOMPARE(ended.first().first().toString(), QString());
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"converted", "skipped", "converted"}));
  QCOMPARE(f.session.Summary(), std::string("2 converted, 0 failed, 1 skipped"));
  QCOMPARE(f.session.Done(), std::size_t{3});
  QCOMPARE(f.session.Destination(), QPath(dir / "out"));
  QVERIFY(f.session.Review(0).has_value());
  QVERIFY(!f.session.HasReview(1));

  for (const fs::path& output : {dir / "out" / "member.qbd", dir / "out" / "staff" / "staff.qbd"}) {
    const qbd::Bytes bytes = qbd::test::ReadFileBytes(output);
    QVERIFY2(!bytes.empty(), output.string().c_str());
    QCOMPARE(qbd::IdentifyFile(qbd::Utf8FromPath(output)).code, qbd::kVersion70);
  }
  QVERIFY(!fs::exists(dir / "out" / "notes.qbd"));
  // Nothing is left to convert into that folder; another takes them all.
  QVERIFY(f.session.RowsToConvert(QPath(dir / "out")) == std::vector<std::size_t>({1}));
  QCOMPARE(f.session.RowsToConvert(QPath(dir / "other")).size(), std::size_t{3});
}

// The review that "What changed…" draws from, kept packed: every field of a
// real run's change report and of its layouts before and after comes back,
// for each sample (changes, carried font sizes, pictures, dropped items).
void ConvertLayoutsSessionTest::aPackedReviewComesBackWhole() {
  TempDir dir;
  fs::copy(QBD_SAMPLES_DIR, dir / "in", fs::copy_options::recursive);
  for (const char* name : {"staff-6.2.qbd", "member-6.5.qbd", "visitor-2002.qbd"}) {
    qbd::DocumentReport report;
    report.source = qbd::Utf8FromPath(dir / "in" / name);
    report.output = qbd::Utf8FromPath(dir / (std::string("out-") + name));
    qbd::ConvertSingleLayout(report, qbd::PixelSizeFromDpi(96), qbd::RunChecks{false, true, true});
    QVERIFY2(report.result == qbd::LayoutResult::kConverted && report.review, report.error.c_str());
    QVERIFY(!report.review->report.changes.empty() && !report.review->report.pictures.empty());
    qbd::ui::ReviewedRun run;
    run.review = *report.review;
    run.sourcePath = dir / "in" / name;
    run.destination = dir / "out.qbd";
    const qbd::ui::ReviewedRun back = qbd::ui::PackedReview(run).Unpacked();
    QVERIFY(back.review.report == run.review.report);
    QVERIFY(back.review.before == run.review.before);
    QVERIFY(back.review.after == run.review.after);
    QCOMPARE(back.sourcePath, run.sourcePath);
    QCOMPARE(back.destination, run.destination);
  }
}

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  ConvertLayoutsSessionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "convert_layouts_session_test.moc"
