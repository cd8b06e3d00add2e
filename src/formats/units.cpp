/*
 * Turns layout numbers into text for people: the size functions scale their value and add a unit,
 * while DecimalText does the rounding and trimming for them.
 */
#include "formats/units.hpp"

#include <cmath>
#include <cstdio>

namespace qbd {

std::string DecimalText(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value > 0 ? "infinity" : "-infinity");
  char buffer[400];  // the widest double in %f, with its decimals
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // With 0 decimals there is no point, and trimming would turn "10" into "1".
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // -0.04 at one decimal prints as "-0.0", which the trimming leaves as "-0".
  if (text == "-0") text = "0";
  return text;
}

std::string PointsText(double points) { return DecimalText(points, 1) + " pt"; }

std::string MillimetresText(double hundredths) { return DecimalText(hundredths / kHundredthsPerMillimetre, 2) + " mm"; }

std::string ExactMillimetresText(double hundredths) {
  return DecimalText(hundredths / kHundredthsPerMillimetre, 4) + " mm";
}

std::string ColourText(std::int64_t colour) {
  if (colour < 0 || colour > 0xFFFFFF) return "colour number " + std::to_string(colour);
  char buffer[8];
  // Red is the low byte, so 255 gives "#FF0000".
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", static_cast<unsigned>(colour & 0xFF),
                static_cast<unsigned>((colour >> 8) & 0xFF), static_cast<unsigned>((colour >> 16) & 0xFF));
  return buffer;
}

}  // namespace qbd
