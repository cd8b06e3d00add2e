#pragma once
// What the numbers of a layout mean on the card, in one place: the change
// report, the command line, the window and the card pictures all read sizes
// through these functions, so they never disagree.
//
// - A legacy FontSize (2002, 6.2, 6.5) counts half points: 24 is 12 pt, 9 is
//   4.5 pt.
// - A 7.0 FontSize counts whole points: 12 is 12 pt. The conversion halves the
//   legacy number, so a size of whole points keeps its look; half points (9,
//   11, 13, ...) cannot be held, and sizes under 6 pt become 6 pt.
// - Positions and sizes (Left, Top, Width, Height) count hundredths of a
//   millimetre in every version; 7.0 stores them as doubles, which may carry
//   a fraction.
// - A colour number is red + 256 * green + 65536 * blue; a number outside
//   0 to 16777215 is none of those.
//
// A change is noticeable when a person can see it on a printed card: a font
// size that differs by at least half a point, a position or size that moves
// by at least a millimetre, any change of colour, any object dropped.
// Smaller changes (a picture enlarged by two screen pixels, half a
// millimetre at 96 dpi) are slight: listed, but not pointed out.

#include <cstdint>
#include <string>

namespace qbd {

inline constexpr double kHundredthsPerMillimetre = 100;
inline constexpr double kHundredthsPerInch = 2540;
inline constexpr double kPointsPerInch = 72;
inline constexpr double kHundredthsPerPoint = kHundredthsPerInch / kPointsPerInch;

inline constexpr double kNoticeablePoints = 0.5;        // font size
inline constexpr double kNoticeableHundredths = 100;    // position or size: 1 mm

// Whether a font size of `fromPoints` that becomes `toPoints`, or a length
// of `fromHundredths` that becomes `toHundredths`, is a change a person sees
// on a printed card. A value that is no number always is.
constexpr bool NoticeablePoints(double fromPoints, double toPoints) {
  const double d = toPoints - fromPoints;
  return !(d < kNoticeablePoints && -d < kNoticeablePoints);
}
constexpr bool NoticeableLength(double fromHundredths, double toHundredths) {
  const double d = toHundredths - fromHundredths;
  return !(d < kNoticeableHundredths && -d < kNoticeableHundredths);
}

// The size of a FontSize in points.
constexpr double LegacyFontSizePoints(std::int16_t fontSize) { return fontSize / 2.0; }
constexpr double FontSizePoints70(std::int16_t fontSize) { return fontSize; }

// `value` with at most `decimals` decimals, without trailing zeros ("5.5",
// "6", "10.5292"); never "-0".
std::string DecimalText(double value, int decimals);

// "5.5 pt"
std::string PointsText(double points);
// A length in hundredths of a millimetre as millimetres, as people read it:
// at most two decimals, "10.53 mm".
std::string MillimetresText(double hundredths);
// The same with the four decimals that a 7.0 size may carry, for data
// (--json): "10.5292 mm".
std::string ExactMillimetresText(double hundredths);
// A colour number as "#RRGGBB"; one outside 0 to 16777215 as "colour number N".
std::string ColourText(std::int64_t colour);

}  // namespace qbd
