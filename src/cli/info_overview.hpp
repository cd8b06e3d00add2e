#pragma once
// What qbd info shows without --all: what a person looks for in a document.
// The layout's name, card format and database, then each object in use (1 to
// ObjectCount - 1, the slots the loader visits) with its kind, text,
// position and size in millimetres, font size in points, colour and
// pictures. Every line is "Name = value", named as in the full dump where a
// field is shown, so that grep finds it in both.

#include <cstddef>
#include <string>

#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"

namespace qbd::cli {

std::string Overview(const BadgeFile2002& layout);
std::string Overview(const BadgeFile62& layout);
std::string Overview(const BadgeFile65& layout);
std::string Overview(const Document70& document);

}  // namespace qbd::cli
