#include "ui/open_check.hpp"

#include <QImageReader>
#include <QMetaObject>
#include <exception>

#include "batch/layout_check.hpp"
#include "imaging/qt_picture_list.hpp"

namespace qbd::ui {

OpenCheck::OpenCheck(QObject* parent) : QObject(parent) {}

OpenCheck::~OpenCheck() {
  {
    const std::lock_guard guard(lock_);
    stopped_ = true;
    pending_.reset();
  }
  if (thread_.joinable()) thread_.join();
}

void OpenCheck::Start(const std::string& source, int version, float pixelSize) {
  ++generation_;
  {
    const std::lock_guard guard(lock_);
    pending_ = Request{source, version, pixelSize, generation_};
    if (working_) return;  // the thread takes it after the layout at hand
    working_ = true;
  }
  // A thread that took its last request has ended its work, or is about to.
  if (thread_.joinable()) thread_.join();
  // Qt's image plugins are loaded here, before a worker decodes a picture.
  QImageReader::supportedImageFormats();
  thread_ = platform::WorkerThread([this] { Work(); });
}

void OpenCheck::Discard() {
  ++generation_;
  const std::lock_guard guard(lock_);
  pending_.reset();
}

bool OpenCheck::Idle() {
  const std::lock_guard guard(lock_);
  return !working_ && !pending_;
}

void OpenCheck::Work() {
  QtPictureList pictures;
  for (;;) {
    Request request;
    {
      const std::lock_guard guard(lock_);
      if (stopped_ || !pending_) {
        working_ = false;
        return;
      }
      request = std::move(*pending_);
      pending_.reset();
    }
    std::vector<LayoutProblem> problems;
    try {
      problems = CheckLegacyLayout(request.source, request.version, request.pixelSize, pictures).problems;
    } catch (const std::exception& error) {
      problems = {{ProblemKind::kUnreadableLayout, -1, -1, {}, error.what(), {}}};
    }
    pictures.Clear();
    // Handed to the object's thread, which drops it when it is stale (or the
    // object is gone: Qt then drops the call with the object's events).
    QMetaObject::invokeMethod(
        this,
        [this, generation = request.generation, problems = std::move(problems)] {
          if (generation == generation_) emit Checked(problems);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace qbd::ui
