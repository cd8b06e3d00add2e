/*
 * Builds the texts of conversion failures: the full sentence for a picture that cannot be had, and
 * the overflow message of a checked 16-bit addition.
 */
#include "conversion/errors.hpp"

#include <utility>

namespace qbd {

// The base class is built first, so the message reads `failure` before the member initializer
// moves it away.
PictureLoadError::PictureLoadError(PictureFailure failure)
    : std::runtime_error("object " + std::to_string(failure.object) + " names the picture \"" + failure.name +
                         "\", looked for in " + failure.folder + ": " + failure.cause),
      failure_(std::move(failure)) {}

std::int16_t Add16(std::int16_t a, int b, std::string_view what) {
  const int sum = a + b;
  if (sum > INT16_MAX || sum < INT16_MIN) {
    throw ConversionError("Overflow: " + std::string(what) + " of " + std::to_string(a) +
                          (b < 0 ? " minus " : " plus ") + std::to_string(b < 0 ? -b : b) +
                          " does not fit in 16 bits");
  }
  return static_cast<std::int16_t>(sum);
}

}  // namespace qbd
