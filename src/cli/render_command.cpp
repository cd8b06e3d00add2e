// qbd render: a picture of a layout's card, legacy or 7.0, or of a legacy
// layout and its conversion side by side with the changed objects outlined.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "render/render.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

struct RenderCommandOptions {
  std::vector<std::string> files;
  std::string output;
  int dpi = kDefaultRenderDpi;
  bool compare = false;
};

// A failure that names its file; the command prints it and fails.
class RenderFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One document as read: its records (legacy of its version, or 7.0) and the
// pictures it draws.
struct LoadedLayout {
  std::string path;
  int version = kNotIdentified;
  std::variant<std::unique_ptr<BadgeFile2002>, std::unique_ptr<BadgeFile62>, std::unique_ptr<BadgeFile65>,
               std::unique_ptr<Document70>>
      records;

  bool IsLegacy() const { return version != kVersion70; }
  CardLayout Layout() const {
    return std::visit([](const auto& document) { return LayoutOf(*document); }, records);
  }
};

template <class Document>
std::unique_ptr<Document> ReadLegacy(RecordFile& file) {
  auto document = std::make_unique<Document>();
  file.Read(*document, 1);
  return document;
}

// Reads the layout at `path`. Throws RenderFailure naming the file and the cause.
LoadedLayout Load(const std::string& path) {
  if (auto problem = RegularFileProblem(path); !problem.empty()) {
    throw RenderFailure(DescribeFileError(path, problem));
  }
  MessageCollector messages;
  LoadedLayout loaded;
  loaded.path = path;
  loaded.version = GetVersion(path, messages);
  if (!messages.Text().empty()) throw RenderFailure(messages.Text());
  try {
    auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
    switch (loaded.version) {
      case kVersion2002: loaded.records = ReadLegacy<BadgeFile2002>(file); break;
      case kVersion62: loaded.records = ReadLegacy<BadgeFile62>(file); break;
      case kVersion65: loaded.records = ReadLegacy<BadgeFile65>(file); break;
      case kVersion70: loaded.records = ReadDocument70(file); break;
      default:
        throw RenderFailure(DescribeFileError(
            path, "not a QBD layout of a known version (by its length it is neither 2002, 6.2 nor 6.5, and it has "
                  "no 7.0 tag)"));
    }
  } catch (const FileError& error) {
    throw RenderFailure(error.what());
  }
  return loaded;
}

// Where the pictures of `layout` come from: the graphics folder beside a
// legacy layout, the pictures embedded in a 7.0 document.
void AddPictureSource(const LoadedLayout& layout, RenderOptions& options) {
  std::error_code error;
  const fs::path absolute = fs::absolute(layout.path, error);
  if (layout.IsLegacy()) {
    options.graphicsPicture = GraphicsPictures(absolute.parent_path());
  } else {
    options.embeddedPicture = EmbeddedPictures(absolute);
  }
}

// Draws the card of FILE, or of LEGACY and NEW compared.
QImage Draw(const RenderCommandOptions& command) {
  RenderOptions options;
  options.dpi = command.dpi;
  if (!command.compare) {
    const LoadedLayout layout = Load(command.files.front());
    AddPictureSource(layout, options);
    return RenderCard(layout.Layout(), options);
  }

  const LoadedLayout before = Load(command.files[0]);
  const LoadedLayout after = Load(command.files[1]);
  if (!before.IsLegacy()) {
    throw RenderFailure(
        DescribeFileError(before.path, "is a 7.0 document; --compare takes the legacy layout first, then its 7.0 "
                                       "conversion"));
  }
  if (after.IsLegacy()) {
    throw RenderFailure(DescribeFileError(after.path, "is not a 7.0 document; --compare takes the legacy layout "
                                                      "first, then its 7.0 conversion"));
  }
  AddPictureSource(before, options);
  AddPictureSource(after, options);
  const Document70& converted = *std::get<std::unique_ptr<Document70>>(after.records);
  const ChangeReport report = std::visit(
      [&](const auto& legacy) -> ChangeReport {
        using Document = std::decay_t<decltype(*legacy)>;
        if constexpr (std::is_same_v<Document, Document70>) {
          return {};  // excluded above
        } else {
          return MakeChangeReport(*legacy, converted);
        }
      },
      before.records);
  return RenderComparison(before.Layout(), after.Layout(), ChangedObjectsOf(report), options);
}

// The picture as PNG: the same image gives the same bytes.
QByteArray EncodePng(const QImage& image, const std::string& output) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) throw RenderFailure(DescribeFileError(output, "cannot encode the picture as PNG"));
  return bytes;
}

int Render(const RenderCommandOptions& command) {
  // Drawing needs the QGuiApplication that main makes for this command.
  try {
    const QImage image = Draw(command);
    const QByteArray png = EncodePng(image, command.output);
    WriteFileReplacing(command.output,
                       std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                 static_cast<std::size_t>(png.size())));
  } catch (const RenderFailure& error) {
    PrintError(error.what());
    return kExitFailed;
  } catch (const FileError& error) {
    PrintError(error.what());
    return kExitFailed;
  } catch (const RenderError& error) {
    PrintError(DescribeFileError(command.output, error.what()));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<RenderCommandOptions>();
  auto* command = app.add_subcommand(
      "render",
      "Draw a layout, legacy or 7.0, as a PNG picture of its card; or, with --compare, a legacy layout and its "
      "7.0 conversion side by side with the changed objects outlined and numbered.");
  command->add_option("FILE", options->files, "The layout to draw; with --compare: LEGACY NEW")->required();
  command->add_flag("--compare", options->compare,
                    "Draw LEGACY (before) and NEW, its 7.0 conversion (after), side by side; every object whose "
                    "font size, size or colour changed is outlined and numbered by its slot");
  command->add_option("-o,--output", options->output, "The PNG file to write; an existing file is replaced")
      ->required();
  command->add_option("--dpi", options->dpi, "Resolution of the picture in dots per inch")
      ->check(CLI::Range(kMinRenderDpi, kMaxRenderDpi))
      ->capture_default_str();
  command->footer(
      "The card has the ID-1 size (85.60 x 53.98 mm) and grows when objects reach beyond it. Pictures come from "
      "the graphics folder beside a legacy layout, or are the ones a 7.0 document embeds; a picture that is "
      "missing is drawn as a placeholder naming it.\n"
      "Exit status: 0 when the picture was written, 1 when it was not, 2 for a usage error.");
  command->callback([options, &status] {
    const std::size_t wanted = options->compare ? 2 : 1;
    if (options->files.size() != wanted) {
      throw CLI::ValidationError("render", options->compare ? "--compare takes two files: LEGACY NEW"
                                                            : "give one FILE, or --compare LEGACY NEW");
    }
    status = Render(*options);
  });
}

}  // namespace qbd::cli
