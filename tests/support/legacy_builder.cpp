/*
 * Defines WriteTo, the one builder member kept out of the header, and instantiates the template
 * for the three document types declared extern there.
 */
#include "support/legacy_builder.hpp"

#include "support/files.hpp"

namespace qbd::test {

template <class Document>
std::filesystem::path LegacyDocument<Document>::WriteTo(const std::filesystem::path& path) const {
  WriteFileBytes(path, bytes());
  return path;
}

template class LegacyDocument<BadgeFile2002>;
template class LegacyDocument<BadgeFile62>;
template class LegacyDocument<BadgeFile65>;

}  // namespace qbd::test
