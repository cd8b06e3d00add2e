#pragma once
// Writes a complete 7.0 document: the picture area, the header with its
// picture directory, the data-field table and the badge-object table, each at
// its fixed position.
//
// The document goes to a temporary file in the destination's folder and
// replaces the destination only when it is complete and on the disk; on any
// failure the temporary file is removed and the destination stays exactly as
// it was.

#include <filesystem>

#include "conversion/conversion.hpp"

namespace qbd {

// Encodes every picture of `pictures` once, fills the picture directory of
// `document.Header` and writes the document to `destination`. Advances the
// progress of `face` picture by picture and sets 95 at the end. An `observer`
// checks the complete temporary file before it replaces the destination.
// Throws ConversionError, FileError or PictureError.
void WriteDocument70(const std::filesystem::path& destination, Document70& document, PictureList& pictures,
                     Presentation& face, RunObserver* observer = nullptr);

// Removes the temporary file of a document being written, if any. Safe to call
// from a signal handler, so that an interrupted program leaves nothing behind.
void RemovePendingTemporaryFile() noexcept;

}  // namespace qbd
