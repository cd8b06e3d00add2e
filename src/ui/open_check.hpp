#pragma once
// The check of a layout just opened in "Convert QBD": its pictures loaded and
// its records mapped on a thread of its own, as a conversion would, so that
// the window names what will fail before the save dialog. The window never
// waits for it: the result comes as a signal once it is ready. A layout
// opened again, or another one, or a run started, makes the result at hand
// stale, and it is never delivered; the destructor waits for the layout being
// checked, if any, and drops the rest.

#include <QObject>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "platform/worker_thread.hpp"

namespace qbd::ui {

class OpenCheck final : public QObject {
  Q_OBJECT

 public:
  explicit OpenCheck(QObject* parent = nullptr);
  ~OpenCheck() override;
  OpenCheck(const OpenCheck&) = delete;
  OpenCheck& operator=(const OpenCheck&) = delete;

  // Checks the legacy layout `source` of version `version` (a code of 2002,
  // 6.2 or 6.5); the result of any earlier request is discarded.
  void Start(const std::string& source, int version, float pixelSize);
  // Discards the result of the request at hand.
  void Discard();
  // No layout is being checked nor waits to be; a result may still be on
  // its way to the object's thread.
  bool Idle();

 signals:
  // The problems of the layout last started, in the loader's order; empty
  // when it would convert. Sent on the thread of the object.
  void Checked(const std::vector<qbd::LayoutProblem>& problems);

 private:
  struct Request {
    std::string source;
    int version = 0;
    float pixelSize = 0;
    int generation = 0;
  };
  void Work();

  int generation_ = 0;  // of the request whose result is wanted; the object's thread only
  std::mutex lock_;     // guards what follows
  std::optional<Request> pending_;
  bool working_ = false;  // the thread takes requests
  bool stopped_ = false;
  platform::WorkerThread thread_;
};

}  // namespace qbd::ui
