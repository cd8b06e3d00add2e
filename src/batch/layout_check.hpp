#pragma once
// The preflight of one legacy layout, as check runs it and as convert runs it
// after a failure: every problem, with the object that names each picture.

#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "render/run_review.hpp"

namespace qbd {

struct LayoutCheck {
  std::vector<LayoutProblem> problems;
  ConversionWarnings warnings;
  // Set when the layout could be read: the card as it is, and what the
  // conversion changes (pictures as loaded; nothing encoded).
  std::unique_ptr<RunReview> review;
};

// Reads and checks the legacy layout `source` of version `version` (a code of
// 2002, 6.2 or 6.5) with `pictures`, which it empties first.
LayoutCheck CheckLegacyLayout(const std::string& source, int version, float pixelSize, PictureList& pictures);

// "object 2, picture name 1 \"photo.jpg\": <message>", or the message alone
// for a problem of the whole layout.
std::string DescribeProblem(const LayoutProblem& problem);

// "missing picture", "damaged picture", ... as --json names the kinds.
std::string ProblemKindName(ProblemKind kind);

}  // namespace qbd
