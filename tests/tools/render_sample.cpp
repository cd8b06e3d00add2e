// Draws a layout, legacy or 7.0, or two of them side by side, to look at what
// the card pictures show:
//
//   render-sample OUT.png LAYOUT.qbd [--dpi N]
//   render-sample OUT.png LEGACY.qbd NEW.qbd [--dpi N]
//
// Legacy pictures come from the graphics folder beside the layout. With two
// layouts, the objects whose size or drawn font size differ are outlined.

#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "conversion/identify.hpp"
#include "conversion/picture_names.hpp"
#include "formats/document70.hpp"
#include "formats/record_file.hpp"
#include "render/render.hpp"

namespace {

using namespace qbd;

// Keeps what GetVersion reports instead of showing it, so that Load can append the text to its
// exception for an unknown file.
struct Messages : MessageSink {
  std::string text;
  void ShowMessage(std::string_view message, MessageIcon) override { text += std::string(message) + ' '; }
};

// Load fills just one of the two picture callbacks: graphicsPicture for a legacy layout,
// embeddedPicture for a 7.0 one. The dpi is left for main to set.
struct Loaded {
  CardLayout layout;
  RenderOptions pictures;
};

QImage ReadImage(const std::filesystem::path& path) { return QImage(QString::fromStdString(path.string())); }

template <class Document>
Loaded LoadLegacy(RecordFile& file, const std::filesystem::path& path) {
  auto document = std::make_unique<Document>();
  file.Read(*document, 1);
  Loaded loaded{LayoutOf(*document), {}};
  const auto folder = path.parent_path();
  // The folder is captured by value because the callback outlives this function and runs only when
  // the card is drawn.
  loaded.pictures.graphicsPicture = [folder](std::string_view name) {
    try {
      return ReadImage(ResolvePictureName(folder, name).path);
    } catch (const std::exception&) {
      // A name that cannot be resolved gives a null image, so one missing picture does not end the
      // whole drawing with an exception.
      return QImage();
    }
  };
  return loaded;
}

Loaded Load(const std::string& path) {
  Messages messages;
  const int version = GetVersion(path, messages);
  auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
  switch (version) {
    case kVersion2002: return LoadLegacy<BadgeFile2002>(file, path);
    case kVersion62: return LoadLegacy<BadgeFile62>(file, path);
    case kVersion65: return LoadLegacy<BadgeFile65>(file, path);
    case kVersion70: {
      const auto document = ReadDocument70(file);
      Loaded loaded{LayoutOf(*document), {}};
      std::vector<QImage> pictures;
      for (const auto& span : LocatePictures(document->Header, file.Length(), file.Path())) {
        Bytes bytes(static_cast<std::size_t>(span.length));
        file.ReadBlock(bytes, span.position);
        // Data that cannot be decoded still adds a null image, which keeps each index equal to the
        // picture's place in the LocatePictures order.
        pictures.push_back(QImage::fromData(bytes.data(), static_cast<int>(bytes.size())));
      }
      // The callback holds its own copy of the list, since the local one ends with this case. An
      // index outside it, such as -1, gives a null image.
      loaded.pictures.embeddedPicture = [pictures](int k) {
        return k >= 0 && k < static_cast<int>(pictures.size()) ? pictures[static_cast<std::size_t>(k)] : QImage();
      };
      return loaded;
    }
    default: throw std::runtime_error(path + ": not a QBD document " + messages.text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QGuiApplication, which picks its platform plugin when constructed; offscreen
  // needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  int dpi = kDefaultRenderDpi;
  // Takes the option and its value out wherever they stand, leaving only paths: OUT.png A.qbd
  // --dpi 300 matches at k = 2, sets dpi to 300 and leaves two arguments.
  for (std::size_t k = 0; k + 1 < args.size(); ++k) {
    if (args[k] == "--dpi") {
      dpi = std::stoi(args[k + 1]);
      args.erase(args.begin() + static_cast<long>(k), args.begin() + static_cast<long>(k) + 2);
      break;
    }
  }
  if (args.size() != 2 && args.size() != 3) {
    std::cerr << "usage: render-sample OUT.png LAYOUT.qbd [NEW.qbd] [--dpi N]\n";
    return 2;
  }
  try {
    const Loaded first = Load(args[1]);
    QImage image;
    if (args.size() == 2) {
      RenderOptions options = first.pictures;
      options.dpi = dpi;
      image = RenderCard(first.layout, options);
    } else {
      const Loaded second = Load(args[2]);
      // One set of options serves both cards, so the legacy layout has to be named first and the
      // 7.0 one second; in the other order both callbacks would be empty.
      RenderOptions options;
      options.dpi = dpi;
      options.graphicsPicture = first.pictures.graphicsPicture;
      options.embeddedPicture = second.pictures.embeddedPicture;
      std::vector<ChangedObject> changed;
      for (const auto& a : first.layout.objects) {
        for (const auto& b : second.layout.objects) {
          // Objects are paired by slot and compared exactly. One that only moved, or whose slot is
          // in just one layout, is not listed.
          if (a.slot == b.slot && (a.fontPoints != b.fontPoints || a.width != b.width || a.height != b.height)) {
            changed.push_back({a.slot, {}});
          }
        }
      }
      image = RenderComparison(first.layout, second.layout, changed, options);
    }
    // QImage::save reports failure by its result, so it is turned into an exception to reach the
    // same message and exit code 1 as a failed load.
    if (!image.save(QString::fromStdString(args[0]), "PNG")) throw std::runtime_error(args[0] + ": cannot write");
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
    return 1;
  }
  return 0;
}
