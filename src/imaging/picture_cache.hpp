#pragma once
// Encoded pictures shared by the layouts of one batch, so that a picture file
// that many layouts name is decoded and encoded once.
//
// A picture is known by its file (device and inode), its size and a checksum
// of the bytes read from it: a rewrite gives another key even when it keeps
// the size and lands within one tick of the clock that stamps change times
// (on kernels before 6.13 that clock moves a few milliseconds at a time). Encoded PNG bytes are kept up to a budget of
// bytes, the least recently used giving way; beside them, what the check on
// loading found (format, size, orientation: a few bytes a picture), so that a
// picture already checked is not decoded again just to be checked. Pixels
// only as the small copies a report draws its cards from, up to a budget of
// their own. Safe to use from many threads at once.

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "formats/record.hpp"

namespace qbd {

struct PictureKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::uint64_t checksum = 0;  // PictureChecksum of the bytes read
  auto operator<=>(const PictureKey&) const = default;
};

// A fast checksum of a picture file's bytes (zlib's CRC-32 and Adler-32 side
// by side): any change to the bytes changes it, short of a collision made on
// purpose.
std::uint64_t PictureChecksum(const Bytes& bytes);

class EncodedPictureCache {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;  // bytes

  explicit EncodedPictureCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}
  EncodedPictureCache(const EncodedPictureCache&) = delete;
  EncodedPictureCache& operator=(const EncodedPictureCache&) = delete;

  // The PNG bytes of picture `key`: those kept, or else those that `encode`
  // makes, which are then kept if they fit the budget. The bytes kept are
  // the ones `encode` made and the ones returned, shared, never a copy: the
  // caller decides when a copy of its own is made, once it has let go of
  // the decoded picture. While one thread encodes a key, the others that ask
  // for it wait for its bytes instead of encoding it again. An exception of
  // `encode` reaches its caller and keeps nothing; a thread that was waiting
  // then encodes the picture itself.
  std::shared_ptr<const Bytes> Get(const PictureKey& key, const std::function<Bytes()>& encode);

  // What the check on loading found of a picture that decoded.
  struct Checked {
    std::string format;
    int width = 0;
    int height = 0;
    int orientation = 1;
  };
  std::optional<Checked> FindChecked(const PictureKey& key);
  void KeepChecked(const PictureKey& key, const Checked& checked);

  // A small copy of a picture, for the cards of a report (QtPictureList's
  // KeepPreviews); kept up to kPreviewBudget bytes, after which the cache
  // starts afresh, which costs a decoding at most.
  static constexpr std::int64_t kPreviewBudget = std::int64_t{64} << 20;
  std::optional<QImage> FindPreview(const PictureKey& key);
  void KeepPreview(const PictureKey& key, const QImage& preview);

  struct Counts {
    std::int64_t encodings = 0;  // pictures that `encode` made
    std::int64_t hits = 0;       // answers from kept bytes
    std::int64_t checkHits = 0;  // answers of FindChecked
    std::size_t pictures = 0;    // pictures kept now
    std::size_t bytes = 0;       // their bytes
  };
  Counts counts() const;

 private:
  struct Kept {
    std::shared_ptr<const Bytes> png;
    std::list<PictureKey>::iterator use;  // its place in uses_
  };
  void Keep(const PictureKey& key, std::shared_ptr<const Bytes> png);  // with mutex_ held; fits the budget

  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable encoded_;
  std::map<PictureKey, Kept> kept_;
  std::list<PictureKey> uses_;  // most recently used first
  std::set<PictureKey> encoding_;
  // Pictures checked, up to a number whose memory does not matter; when full
  // it starts afresh, which costs a decoding at most.
  static constexpr std::size_t kMaxChecked = 1 << 16;
  std::map<PictureKey, Checked> checked_;
  std::map<PictureKey, QImage> previews_;
  std::int64_t previewBytes_ = 0;
  Counts counts_;
};

}  // namespace qbd
