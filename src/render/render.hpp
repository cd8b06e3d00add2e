#pragma once
// Pictures of a badge card: one layout, legacy or 7.0, drawn as the card it
// describes, and two layouts side by side with the changed objects outlined.
//
// A layout is first turned into a CardLayout, a small neutral description of
// its objects (LayoutOf, one function per record type); the drawing then only
// knows CardLayout. Pictures come from the caller through RenderOptions, so
// this library never opens a file: not the user's, not the system's.
//
// Drawing needs a QGuiApplication in the process (Qt reads fonts through its
// platform). Without a display, create it on the offscreen platform: set
// QT_QPA_PLATFORM=offscreen in the environment before constructing it, or pass
// "-platform offscreen" in its arguments. Text is drawn as the glyph outlines of
// DejaVu Sans without hinting, from the copy built into the program
// (kCardFont), never in the desktop's fonts, so the same input gives the same
// pixels on every system, whatever else the process has drawn before.

#include <QImage>

#include <cstdint>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"

namespace qbd {

// What an object looks like on the card.
enum class ObjectRole {
  kText,         // its text, in its font size and colour
  kPicture,      // one picture (kind 2; 10 but in 2002 layouts) or the first of a set (kind 3)
  kWebcam,       // the webcam picture (kind 8): a labelled placeholder
  kPlaceholder,  // any other kind without a text: a labelled placeholder
};

// Where an object's picture comes from: an embedded picture of a 7.0 document
// (`number` >= 0) or a file of the legacy graphics folder (`storedName`: the
// Windows-1252 bytes the layout stores, surrounding blanks removed, ready for
// ResolvePictureName).
struct PictureRef {
  int number = -1;
  std::string storedName;

  bool operator==(const PictureRef&) const = default;
};

struct LayoutObject {
  int slot = 0;  // index in the layout's object table; the number the change report uses
  int kind = 0;
  ObjectRole role = ObjectRole::kPlaceholder;
  // Position and size in hundredths of a millimetre, from the card's top left.
  double left = 0, top = 0, width = 0, height = 0;
  // UTF-8, up to the first zero byte, trailing blanks removed. What a text
  // object shows; for a picture the file name the layout stores (a label).
  std::string text;
  double fontPoints = 0;      // the size the text is drawn at, in points (formats/units.hpp)
  std::uint32_t color = 0;    // red + 256 * green + 65536 * blue, as the layout stores it
  std::vector<PictureRef> pictures;  // kPicture: the pictures in element order; the first is drawn

  bool operator==(const LayoutObject&) const = default;
};

struct CardLayout {
  std::string version;  // "2002", "6.2", "6.5" or "7.0"
  std::string name;     // the layout's name, trimmed
  std::vector<LayoutObject> objects;  // every slot whose kind is not 0, by slot

  bool operator==(const CardLayout&) const = default;
};

// One place per record type: which slots are objects, which kinds are
// pictures, how font sizes and colours read.
CardLayout LayoutOf(const BadgeFile2002& document);
CardLayout LayoutOf(const BadgeFile62& document);
CardLayout LayoutOf(const BadgeFile65& document);
CardLayout LayoutOf(const Document70& document);

// The font of every text on a card: DejaVu Sans (Bitstream Vera licence, the
// DejaVu changes in the public domain), the file of Debian's
// fonts-dejavu-core built into the program as a Qt resource
// (src/render/CMakeLists.txt). Its licence ships with the programs.
inline constexpr const char* kCardFont = ":/qbd/fonts/DejaVuSans.ttf";

inline constexpr int kDefaultRenderDpi = 300;
inline constexpr int kMinRenderDpi = 10;
inline constexpr int kMaxRenderDpi = 1200;
// A picture never gets more pixels than this; a larger card is drawn at a
// lower resolution (the QImage's dots per metre say which).
inline constexpr std::int64_t kMaxRenderPixels = 40'000'000;

// The pictures a report's cards show are held on its page at most this many
// pixels a side: more than a photograph has on a card shown large. A batch
// that reports keeps copies of its pictures this small (KeepPreviews).
inline constexpr int kReportPictureSidePixels = 240;

struct RenderOptions {
  int dpi = kDefaultRenderDpi;  // kMinRenderDpi to kMaxRenderDpi
  // Picture number k of a 7.0 document, decoded; a null QImage when there is
  // none or it cannot be decoded. Unset: every embedded picture is missing.
  std::function<QImage(int pictureNumber)> embeddedPicture;
  // A picture of a legacy layout by the name the layout stores (Windows-1252,
  // see PictureRef), resolved in its graphics folder by the caller; a null
  // QImage when unavailable. Unset: every legacy picture is missing.
  std::function<QImage(std::string_view storedName)> graphicsPicture;
};

// An object to outline on a comparison: its slot, and the label drawn beside
// the outline (the slot number when empty).
struct ChangedObject {
  int slot = 0;
  std::string label;
};

// Bad options (a resolution out of range), no QGuiApplication, or a card font
// that cannot be loaded.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What stands in the place of a card that could not be drawn, naming the
// cause: "The card could not be drawn: <what error says>".
std::string CardNotDrawn(const std::exception& error);

// The card: ID-1 size (85.60 x 53.98 mm), grown to hold every object, on a
// narrow grey margin. A picture that is missing is drawn as a placeholder
// naming it, its whole name wrapped or, where the place is too small,
// shortened in the middle. A text is drawn at its size in points, at most as
// large as the card it is on, and cut at its box. Opaque (Format_RGB32), its dots per metre set to the resolution.
// Throws RenderError.
QImage RenderCard(const CardLayout& layout, const RenderOptions& options);

// `before` and `after` side by side at the same scale, each under a caption,
// every object of `changed` outlined and labelled on both sides where present,
// and a line below that names them. Throws RenderError.
QImage RenderComparison(const CardLayout& before, const CardLayout& after,
                        const std::vector<ChangedObject>& changed, const RenderOptions& options);

// A card drawn for a browser: SVG markup, its user units the pixels the same
// drawing has at the options' resolution, `width` x `height` of them. Every
// place, size, line break and cut is the one the pixels have; the browser
// sets each line of text in its own sans-serif font, stretched to the width
// it has in the card font.
struct CardSvg {
  std::string markup;  // "<svg viewBox=...>...</svg>", every text of the layout escaped
  double width = 0;
  double height = 0;
};

// RenderCard and RenderComparison as SVG. `pictureId` names each picture
// drawn: the id of a <symbol> that the page holds, whose view box is the
// picture's size (empty: the picture is left out). Throws RenderError.
CardSvg RenderCardSvg(const CardLayout& layout, const RenderOptions& options,
                      const std::function<std::string(const QImage&)>& pictureId);
CardSvg RenderComparisonSvg(const CardLayout& before, const CardLayout& after,
                            const std::vector<ChangedObject>& changed, const RenderOptions& options,
                            const std::function<std::string(const QImage&)>& pictureId);

}  // namespace qbd
