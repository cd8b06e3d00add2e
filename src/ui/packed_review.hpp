#pragma once
// A run's review ("What changed…") as "Convert layouts" keeps one for each
// layout it converted: the change report and the layouts before and after
// written with QDataStream and compressed with zlib, a quarter of what the
// records take as they are (bench/README.md, "The report at collection
// scale"). Made whole again when "What changed…" opens.

#include <QByteArray>

#include "ui/reviewed_run.hpp"

namespace qbd::ui {

class PackedReview {
 public:
  PackedReview() = default;
  explicit PackedReview(const ReviewedRun& run);

  bool Empty() const { return bytes_.isEmpty(); }
  // The review as it was packed.
  ReviewedRun Unpacked() const;

 private:
  QByteArray bytes_;
};

}  // namespace qbd::ui
