/*
 * Exercises a cache that hands back a picture's encoded bytes by key and calls the encoder passed
 * to Get only when it holds none. The encoders are small lambdas returning recognisable bytes, so
 * a result shows which call produced it, and counts() shows how many calls encoded or were served.
 * The tests cover eviction within a byte budget, the telling apart of keys, failed encodings, and
 * threads that ask for the same key at once.
 */
#include "imaging/picture_cache.hpp"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qbd {
namespace {

// Only the inode varies, so two keys are equal exactly when their inodes are. The 100 is part of
// the key and independent of how many bytes an encoder returns.
PictureKey Key(std::uint64_t inode) { return PictureKey{1, inode, 100, 0x1234'5678'9ABC'DEF0}; }

TEST(EncodedPictureCache, KeepsTheLeastRecentlyUsedOutOfItsBudget) {
  EncodedPictureCache cache(10);
  std::vector<std::uint64_t> encoded;
  const auto get = [&](std::uint64_t inode, std::size_t size) {
    return cache.Get(Key(inode), [&] {
      encoded.push_back(inode);
      return Bytes(size, static_cast<std::uint8_t>(inode));
    });
  };
  const std::shared_ptr<const Bytes> first = get(1, 4);
  EXPECT_EQ(*first, Bytes(4, 1));
  get(2, 4);
  EXPECT_EQ(get(1, 4), first) << "kept: the bytes encoded, shared and not copied";
  get(3, 4);  // 2 is the least recently used and gives way
  get(1, 4);
  get(2, 4);  // 3 gives way
  get(1, 4);
  get(3, 4);
  get(11, 11);  // larger than the budget: never kept
  get(11, 11);
  // With a budget of 10, two pictures of 4 bytes fit (8) and a third (12) does not. The hits on 1
  // keep it recent, so 2 and 3 push each other out and are each encoded twice. The 11-byte picture
  // is encoded on both calls and evicts nothing, which leaves 1 and 3, 8 bytes, in the counts
  // below.
  EXPECT_EQ(encoded, (std::vector<std::uint64_t>{1, 2, 3, 2, 3, 11, 11}));

  const auto counts = cache.counts();
  EXPECT_EQ(counts.encodings, 7);
  EXPECT_EQ(counts.hits, 3);
  EXPECT_EQ(counts.pictures, 2u);
  EXPECT_EQ(counts.bytes, 8u);
}

TEST(EncodedPictureCache, EveryFieldOfTheKeyTellsPicturesApart) {
  EncodedPictureCache cache;
  const PictureKey base = Key(7);
  std::vector<PictureKey> keys(5, base);
  keys[1].device = 2;
  keys[2].inode = 8;
  keys[3].size = 101;
  keys[4].checksum = PictureChecksum(Bytes{1, 2, 3});
  for (std::size_t k = 0; k < keys.size(); ++k) {
    // The encoder returns the key's index, so a key mistaken for an earlier one would yield that
    // one's byte.
    const Bytes bytes = *cache.Get(keys[k], [&] { return Bytes{static_cast<std::uint8_t>(k)}; });
    EXPECT_EQ(bytes, Bytes{static_cast<std::uint8_t>(k)}) << k;
  }
  EXPECT_EQ(cache.counts().encodings, 5);
}

TEST(PictureChecksum, TellsBytesOfTheSameSizeApart) {
  const Bytes a(4096, 0x55);
  Bytes b = a;
  b[2000] ^= 1;
  Bytes c = a;
  std::swap(c[0], c[4095]);
  // 0x56 + 0x54 equals 0x55 + 0x55, so a plain sum could not tell these apart.
  c[0] = 0x56, c[4095] = 0x54;  // the same sum of bytes
  EXPECT_EQ(PictureChecksum(a), PictureChecksum(Bytes(a)));
  EXPECT_NE(PictureChecksum(a), PictureChecksum(b));
  EXPECT_NE(PictureChecksum(a), PictureChecksum(c));
  EXPECT_NE(PictureChecksum(Bytes{}), PictureChecksum(Bytes{0}));
}

TEST(EncodedPictureCache, AFailedEncodingKeepsNothing) {
  EncodedPictureCache cache;
  EXPECT_THROW(cache.Get(Key(1), []() -> Bytes { throw std::runtime_error("broken"); }), std::runtime_error);
  EXPECT_EQ(*cache.Get(Key(1), [] { return Bytes{1}; }), Bytes{1});
  // An encoding that throws is not counted; only the successful second call is.
  EXPECT_EQ(cache.counts().encodings, 1);
  EXPECT_EQ(cache.counts().hits, 0);
}

// Many threads asking for one picture at once: one encoding, the same bytes
// for all.
TEST(EncodedPictureCache, ThreadsAskingForOnePictureShareOneEncoding) {
  EncodedPictureCache cache;
  constexpr int kThreads = 8;
  std::vector<Bytes> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread writes its own element of a vector sized beforehand, so the results need no
    // lock.
    threads.emplace_back([&, t] { results[static_cast<std::size_t>(t)] = *cache.Get(Key(1), [] { return Bytes(1000, 9); }); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, Bytes(1000, 9));
  EXPECT_EQ(cache.counts().encodings, 1);
  EXPECT_EQ(cache.counts().hits, kThreads - 1);
}

// When the thread that encodes a picture fails, one that waited for it (or
// comes later) encodes the picture itself.
TEST(EncodedPictureCache, AnotherThreadEncodesWhatAFailedEncodingLeft) {
  EncodedPictureCache cache;
  std::promise<void> started, release;
  std::thread failing([&] {
    EXPECT_THROW(cache.Get(Key(1),
                           [&]() -> Bytes {
                             started.set_value();
                             release.get_future().wait();
                             throw std::runtime_error("broken");
                           }),
                 std::runtime_error);
  });
  // Waits until the failing thread is inside its encoder, so the second request cannot come first
  // and succeed. Whether that request then waits or arrives after the failure is left open; both
  // must end in one counted encoding.
  started.get_future().wait();
  Bytes second;
  std::thread waiting([&] { second = *cache.Get(Key(1), [] { return Bytes{4, 2}; }); });
  release.set_value();
  failing.join();
  waiting.join();
  EXPECT_EQ(second, (Bytes{4, 2}));
  EXPECT_EQ(cache.counts().encodings, 1);
}

}  // namespace
}  // namespace qbd
