// The program's threads: Qt code on threads that end, as a batch's workers
// run it, and the std::thread-like interface the callers rely on.

#include "platform/worker_thread.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <atomic>
#include <memory>
#include <system_error>
#include <vector>

namespace qbd {
namespace {

using platform::WorkerThread;

QByteArray SmallPng() {
  QImage image(4, 3, QImage::Format_RGBA8888);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// What a worker of a batch does with Qt: matches a name (the regular
// expression's JIT stack is per thread) and decodes a picture.
bool UseQt(const QByteArray& png) {
  const QRegularExpression name(QStringLiteral("^badge(\\d+)\\.qbd$"), QRegularExpression::CaseInsensitiveOption);
  const bool matched = name.match(QStringLiteral("Badge12.QBD")).hasMatch() &&
                       !name.match(QStringLiteral("Badge.qbd")).hasMatch();
  QByteArray bytes = png;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  const QImage image = reader.read();
  return matched && image.width() == 4 && image.height() == 3;
}

// Cross-built with MinGW and run under Wine, the same test with std::thread
// crashed in 10 of 10 runs when the first threads ended.
TEST(WorkerThread, ThreadsThatUseQtEndCleanly) {
  const QByteArray png = SmallPng();
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> good = 0;
    std::vector<WorkerThread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        if (UseQt(png)) ++good;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(good.load(), 8) << "round " << round;
  }
}

TEST(WorkerThread, JoinsMovesAndEndsLikeAStdThread) {
  WorkerThread none;
  EXPECT_FALSE(none.joinable());
  EXPECT_THROW(none.join(), std::system_error);

  int value = 0;
  WorkerThread thread([&] { value = 42; });
  EXPECT_TRUE(thread.joinable());
  WorkerThread moved = std::move(thread);
  EXPECT_FALSE(thread.joinable());
  ASSERT_TRUE(moved.joinable());
  moved.join();
  EXPECT_FALSE(moved.joinable());
  EXPECT_EQ(value, 42);  // what the work did is seen after join()

  // Work that owns what it captures (move-only); assigning over a thread
  // and destroying one both wait for its work.
  int first = 0;
  int second = 0;
  {
    auto seven = std::make_unique<int>(7);
    WorkerThread worker([&first, seven = std::move(seven)] { first = *seven; });
    worker = WorkerThread([&second] { second = 2; });
    EXPECT_EQ(first, 7);
  }
  EXPECT_EQ(second, 2);
}

}  // namespace
}  // namespace qbd
