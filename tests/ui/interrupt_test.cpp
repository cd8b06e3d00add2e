// The window killed while it writes a document (Ctrl-C in its terminal, a
// kill, the end of the session): the temporary file is gone and the program
// ends as the signal would have ended it.
//
// Each case runs this binary again as a child, which converts a layout in
// the window and raises the signal from inside the picture encoding, when
// the temporary file exists: no timing is involved.

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "ui/interrupt.hpp"
#include "ui/main_window.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildOption = "--convert-and-raise";

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// The layout and its picture in `work`; the names the folder holds.
void WriteLayout(const fs::path& work) {
  qbd::test::WriteFileText(work / "graphics" / "logo.png", "picture bytes");
  qbd::test::Legacy65 doc;
  doc.objectCount(2).object(1).kind(2).text("logo.png").width(1000).height(500);
  doc.WriteTo(work / "layout.qbd");
}

QStringList Names(const fs::path& folder) {
  QStringList names;
  for (const auto& entry : fs::directory_iterator(folder)) names << QPath(entry.path().filename());
  names.sort();
  return names;
}

// The child's dialogs: the open dialog is not used, the save dialog answers
// `destination`, a message box means the run failed before the signal.
class Answers final : public qbd::ui::Dialogs {
 public:
  explicit Answers(QString destination) : destination_(std::move(destination)) {}
  qbd::ui::ChosenFile AskOpenPath(QWidget*) override { return {}; }
  QString AskSavePath(QWidget*, const QString&, const QString&) override { return destination_; }
  bool AskYesNo(QWidget*, const QString&) override { return false; }
  void ShowMessageBox(QWidget*, const QString& text, qbd::MessageIcon) override {
    qWarning("message box: %s", qPrintable(text));
  }
  void ShowChanges(QWidget*, const qbd::ui::ReviewedRun&) override {}

 private:
  QString destination_;
};

// Encodes by raising `signal`, after noting in `staged` what the folder of
// the destination holds at that moment.
class RaisingPictures final : public qbd::test::FakePictures {
 public:
  RaisingPictures(int signal, fs::path work, fs::path staged)
      : signal_(signal), work_(std::move(work)), staged_(std::move(staged)) {}
  qbd::Bytes Encode(int) override {
    {
      std::ofstream note(staged_);
      note << Names(work_).join(QLatin1Char('\n')).toStdString();
    }
    std::raise(signal_);
    return {};
  }

 private:
  int signal_;
  fs::path work_, staged_;
};

// The child: qbd-gui's signal handling, the window, one conversion.
int Child(int signal, const fs::path& work, const fs::path& staged, int argc, char* argv[]) {
  qbd::ui::RemoveTemporaryFileOnInterrupt();
  QApplication app(argc, argv);
  Answers answers(QPath(work / "out.qbd"));
  RaisingPictures pictures(signal, work, staged);
  qbd::ui::MainWindow window(answers, pictures);
  window.show();
  window.OpenFile(QPath(work / "layout.qbd"));
  window.ConvertButton_Click();
  return 0;  // the signal did not end the run
}

// Runs this binary as the child; returns waitpid's status.
int RunChild(int signal, const fs::path& work, const fs::path& staged) {
  const std::string signalText = std::to_string(signal);
  const pid_t pid = fork();
  if (pid == 0) {
    const char* args[] = {"interrupt_test", kChildOption, signalText.c_str(), work.c_str(), staged.c_str(), nullptr};
    execv("/proc/self/exe", const_cast<char* const*>(args));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace

class InterruptTest : public QObject {
  Q_OBJECT

 private slots:
  void killedWhileWriting_data();
  void killedWhileWriting();
};

void InterruptTest::killedWhileWriting_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGINT") << SIGINT;
  QTest::newRow("SIGTERM") << SIGTERM;
  QTest::newRow("SIGHUP") << SIGHUP;
}

void InterruptTest::killedWhileWriting() {
  QFETCH(int, signal);
  qbd::test::TempDir dir;
  const fs::path work = dir / "work";
  WriteLayout(work);
  const QStringList before = Names(work);

  const int status = RunChild(signal, work, dir / "staged.txt");
  QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("child status %1").arg(status)));
  QCOMPARE(WTERMSIG(status), signal);

  // The signal came while the temporary file was there.
  QVERIFY2(fs::exists(dir / "staged.txt"), "the child did not reach the picture encoding");
  const qbd::Bytes note = qbd::test::ReadFileBytes(dir / "staged.txt");
  const QStringList staged =
      QString::fromUtf8(reinterpret_cast<const char*>(note.data()), static_cast<qsizetype>(note.size()))
          .split(QLatin1Char('\n'));
  QCOMPARE(staged.size(), before.size() + 1);
  // Nothing is left of it, and no destination was made.
  QCOMPARE(Names(work), before);
}

int main(int argc, char* argv[]) {
  if (argc == 5 && std::strcmp(argv[1], kChildOption) == 0) {
    int childArgc = 1;
    return Child(std::atoi(argv[2]), argv[3], argv[4], childArgc, argv);
  }
  QApplication app(argc, argv);
  InterruptTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "interrupt_test.moc"
