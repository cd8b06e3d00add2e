// A Qt generic plugin for window_start.sh: loaded into any Qt program by
//
//   QT_PLUGIN_PATH=BUILD/bench/plugins QT_QPA_GENERIC_PLUGINS=paintprobe PROGRAM
//
// it waits for the first paint of a top-level widget, lets the program put
// the painted window on the screen, waits until the display server has taken
// every request so far, then writes the wall-clock time and the processor
// time the program has used to standard error, as
// "painted SECONDS.MICROSECONDS cpu MILLISECONDS", and ends the program. The
// program itself is not changed, so qbd-gui and the minimal dialog are timed
// alike.

#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace {

class PaintProbe final : public QObject {
 public:
  explicit PaintProbe(QObject* parent) : QObject(parent) { QCoreApplication::instance()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      seen_ = true;
      // The paint of the whole window and its flush to the screen end before
      // the event loop takes the next timer.
      QTimer::singleShot(0, this, [] {
        QGuiApplication::sync();
        timespec now{}, cpu{};
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        std::fprintf(stderr, "painted %lld.%06ld cpu %.1f\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000,
                     static_cast<double>(cpu.tv_sec) * 1000 + static_cast<double>(cpu.tv_nsec) / 1e6);
        std::fflush(stderr);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

}  // namespace

class PaintProbePlugin final : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "paint_probe.json")

 public:
  QObject* create(const QString& key, const QString&) override {
    return key.compare(QLatin1String("paintprobe"), Qt::CaseInsensitive) == 0 ? new PaintProbe(this) : nullptr;
  }
};

#include "paint_probe.moc"
