/*
 * Shares encoded PNGs, check results and previews between threads under one mutex. Get returns a
 * kept PNG, or marks the key in encoding_ and encodes with the mutex released, so that other keys
 * are served meanwhile; Keep then makes room from the back of uses_. Check results and previews
 * keep no order of use: a full map is cleared whole.
 */
#include "imaging/picture_cache.hpp"

#include <zlib.h>

namespace qbd {

std::uint64_t PictureChecksum(const Bytes& bytes) {
  const std::uint64_t crc = crc32_z(crc32_z(0, nullptr, 0), bytes.data(), bytes.size());
  const std::uint64_t adler = adler32_z(adler32_z(0, nullptr, 0), bytes.data(), bytes.size());
  return crc << 32 | adler;
}

std::shared_ptr<const Bytes> EncodedPictureCache::Get(const PictureKey& key, const std::function<Bytes()>& encode) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (const auto found = kept_.find(key); found != kept_.end()) {
      // Splicing moves the node without invalidating the iterator that the entry holds.
      uses_.splice(uses_.begin(), uses_, found->second.use);
      ++counts_.hits;
      return found->second.png;
    }
    if (!encoding_.contains(key)) break;
    // Look again after every wake: the PNG may be kept by now, or be over the budget or have
    // failed, and then this thread encodes it.
    encoded_.wait(lock);
  }
  encoding_.insert(key);
  lock.unlock();

  std::shared_ptr<const Bytes> png;
  try {
    png = std::make_shared<const Bytes>(encode());
  } catch (...) {
    lock.lock();
    // Left in the set, the key would keep its waiters asleep for good.
    encoding_.erase(key);
    encoded_.notify_all();
    throw;
  }

  lock.lock();
  encoding_.erase(key);
  ++counts_.encodings;
  if (png->size() <= budget_) Keep(key, png);
  encoded_.notify_all();
  return png;
}

void EncodedPictureCache::Keep(const PictureKey& key, std::shared_ptr<const Bytes> png) {
  // With a budget of 100, 90 bytes kept and a PNG of 30, entries go until at most 70 remain. Get's
  // size check ensures this ends before uses_ is empty.
  while (counts_.bytes + png->size() > budget_) {
    const auto oldest = kept_.find(uses_.back());
    counts_.bytes -= oldest->second.png->size();
    kept_.erase(oldest);
    uses_.pop_back();
  }
  uses_.push_front(key);
  counts_.bytes += png->size();
  kept_.emplace(key, Kept{std::move(png), uses_.begin()});
}

std::optional<EncodedPictureCache::Checked> EncodedPictureCache::FindChecked(const PictureKey& key) {
  std::lock_guard lock(mutex_);
  const auto found = checked_.find(key);
  if (found == checked_.end()) return std::nullopt;
  ++counts_.checkHits;
  return found->second;
}

void EncodedPictureCache::KeepChecked(const PictureKey& key, const Checked& checked) {
  std::lock_guard lock(mutex_);
  if (checked_.size() >= kMaxChecked) checked_.clear();
  checked_.insert_or_assign(key, checked);
}

EncodedPictureCache::Counts EncodedPictureCache::counts() const {
  std::lock_guard lock(mutex_);
  Counts counts = counts_;
  counts.pictures = kept_.size();
  return counts;
}

std::optional<QImage> EncodedPictureCache::FindPreview(const PictureKey& key) {
  const std::lock_guard lock(mutex_);
  const auto found = previews_.find(key);
  if (found == previews_.end()) return std::nullopt;
  return found->second;
}

void EncodedPictureCache::KeepPreview(const PictureKey& key, const QImage& preview) {
  const std::lock_guard lock(mutex_);
  // Counting a key twice would inflate previewBytes_, since emplace keeps the old entry.
  if (previews_.contains(key)) return;
  if (previewBytes_ + preview.sizeInBytes() > kPreviewBudget) {
    previews_.clear();
    previewBytes_ = 0;
  }
  previews_.emplace(key, preview);
  previewBytes_ += preview.sizeInBytes();
}

}  // namespace qbd
