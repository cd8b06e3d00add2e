#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qbd {

// A failure of a conversion run: an arithmetic failure of a mapping, a count
// that the document cannot hold, a destination that cannot be written. The
// message describes the cause in words a user understands.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// a + b as a signed 16-bit sum; `what` names the value in the overflow message.
std::int16_t Add16(std::int16_t a, int b, std::string_view what);

}  // namespace qbd
