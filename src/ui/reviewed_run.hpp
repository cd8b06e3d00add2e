#pragma once
// A conversion that wrote its document, as a window keeps it for "What
// changed…", without the dialog that shows it.

#include <QString>

#include <filesystem>

#include "render/run_review.hpp"

namespace qbd::ui {

// A run that wrote its document, as the window keeps it until the next file
// is opened: enough to show its report and to draw it later.
struct ReviewedRun {
  RunReview review;
  std::filesystem::path sourcePath;    // the legacy pictures are in the graphics folder beside it
  std::filesystem::path destination;   // the 7.0 document written, with its pictures embedded
};

// "3 changes, 1 dropped item, 2 pictures".
QString ChangesCounts(const ChangeReport& report);

}  // namespace qbd::ui
