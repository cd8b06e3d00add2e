// qbd render: a picture of a layout's card, legacy or 7.0, or of a legacy
// layout and its conversion side by side with the changed objects outlined.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "formats/utf8.hpp"
#include "formats/win1252.hpp"
#include "render/render.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

constexpr int kJpegQuality = 90;

struct RenderCommandOptions {
  std::vector<std::string> files;
  std::string output;
  int dpi = kDefaultRenderDpi;
  bool compare = false;
  bool force = false;  // replace an existing picture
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
  const FileVersion version = IdentifyFile(path);
  if (!version.Identified()) throw RenderFailure(version.error);
  LoadedLayout loaded;
  loaded.path = path;
  loaded.version = version.code;
  try {
    auto file = RecordFile::Open(PathFromUtf8(path), RecordFile::Mode::kRead);
    switch (loaded.version) {
      case kVersion2002: loaded.records = ReadLegacy<BadgeFile2002>(file); break;
      case kVersion62: loaded.records = ReadLegacy<BadgeFile62>(file); break;
      case kVersion65: loaded.records = ReadLegacy<BadgeFile65>(file); break;
      case kVersion70: loaded.records = ReadDocument70(file); break;
      default: throw RenderFailure(DescribeFileError(PathFromUtf8(path), "not identified"));  // excluded above
    }
  } catch (const FileError& error) {
    throw RenderFailure(error.what());
  }
  return loaded;
}

// Where the pictures of `layout` come from: the graphics folder beside a
// legacy layout, the pictures embedded in a 7.0 document. A picture that
// cannot be had is drawn as a placeholder, and said once on standard error:
// which picture, and where it was looked for.
void AddPictureSource(const LoadedLayout& layout, RenderOptions& options) {
  std::error_code error;
  fs::path absolute = fs::absolute(PathFromUtf8(layout.path), error);
  if (error) absolute = layout.path;  // no working folder: the path as given
  auto warned = std::make_shared<std::set<std::string>>();
  const std::string path = layout.path;
  const auto warn = [warned, path](const std::string& picture, const std::string& why) {
    if (warned->insert(picture).second) {
      PrintError(path + ": " + picture + " is drawn as a placeholder: " + why);
    }
  };
  if (layout.IsLegacy()) {
    options.graphicsPicture =
        GraphicsPictures(absolute.parent_path(), [warn](std::string_view storedName, const std::string& why) {
          warn("picture \"" + DecodeWin1252(TrimBlanks(storedName)) + "\"", why);
        });
  } else {
    options.embeddedPicture = [pictures = EmbeddedPictures(absolute), warn](int number) {
      QImage image = pictures(number);
      if (image.isNull()) {
        warn("picture " + std::to_string(number), "it is not embedded in the document or cannot be decoded");
      }
      return image;
    };
  }
}

// The picture formats that -o can name, by its extension in any letter case.
struct OutputFormat {
  const char* qtName;  // for QImageWriter
  const char* shown;   // in messages
};

std::optional<OutputFormat> FormatOf(const fs::path& output) {
  std::string extension = Utf8FromPath(output.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return OutputFormat{"PNG", "PNG"};
  if (extension == ".jpg" || extension == ".jpeg") return OutputFormat{"JPEG", "JPEG"};
  return std::nullopt;
}

// Why LEGACY and NEW do not look like one layout before and after its
// conversion, or nothing when they do: the conversion keeps the layout's name
// and the kind of every object it carries.
std::optional<std::string> UnlikePair(const LoadedLayout& before, const LoadedLayout& after) {
  const CardLayout legacy = before.Layout();
  const CardLayout converted = after.Layout();
  std::vector<std::string> reasons;
  if (legacy.name != converted.name) {
    reasons.push_back("the layout names differ (\"" + legacy.name + "\" and \"" + converted.name + "\")");
  }
  // The slots a conversion carries: 0 to 20 of a 2002 layout, 0 to 25 of 6.x.
  const int carried = before.version == kVersion2002 ? 21 : 26;
  std::map<int, int> kinds;  // slot -> kind before, then compared with after
  for (const auto& object : legacy.objects) {
    if (object.slot < carried) kinds[object.slot] = object.kind;
  }
  std::vector<int> differing;
  for (const auto& object : converted.objects) {
    const auto it = kinds.find(object.slot);
    if (it == kinds.end() || it->second != object.kind) differing.push_back(object.slot);
    if (it != kinds.end()) kinds.erase(it);
  }
  for (const auto& [slot, kind] : kinds) differing.push_back(slot);
  std::sort(differing.begin(), differing.end());
  if (!differing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < differing.size(); ++i) {
      if (i > 0) list += i + 1 == differing.size() ? " and " : ", ";
      list += std::to_string(differing[i]);
    }
    reasons.push_back((differing.size() == 1 ? "object " + list + " is not the same kind of object"
                                             : "objects " + list + " are not the same kinds of object"));
  }
  if (reasons.empty()) return std::nullopt;
  std::string text;
  for (const auto& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return text;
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
        DescribeFileError(PathFromUtf8(before.path), "is a 7.0 document; --compare takes the legacy layout first, then its 7.0 "
                                       "conversion"));
  }
  if (after.IsLegacy()) {
    throw RenderFailure(DescribeFileError(PathFromUtf8(after.path), "is not a 7.0 document; --compare takes the legacy layout "
                                                      "first, then its 7.0 conversion"));
  }
  if (const auto unlike = UnlikePair(before, after)) {
    // Drawn all the same: the picture shows how far apart they are.
    PrintError(before.path + " and " + after.path + " do not look like one layout before and after its conversion: " +
               *unlike + "; drawn side by side all the same");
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

// The picture as PNG or JPEG: the same image gives the same bytes.
QByteArray Encode(const QImage& image, const std::string& output) {
  const OutputFormat format = *FormatOf(PathFromUtf8(output));  // checked with the options
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format.qtName);
  if (std::string_view(format.qtName) == "JPEG") writer.setQuality(kJpegQuality);
  if (!writer.write(image)) {
    throw RenderFailure(DescribeFileError(PathFromUtf8(output), std::string("cannot encode the picture as ") + format.shown + ": " +
                                                      writer.errorString().toStdString()));
  }
  return bytes;
}

int Render(const RenderCommandOptions& command) {
  // Drawing needs the QGuiApplication that main makes for this command.
  try {
    const QImage image = Draw(command);
    const QByteArray encoded = Encode(image, command.output);
    WriteFileReplacing(PathFromUtf8(command.output),
                       std::span(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
                                 static_cast<std::size_t>(encoded.size())),
                       command.force);
  } catch (const RenderFailure& error) {
    PrintError(error.what());
    return kExitFailed;
  } catch (const FileError& error) {
    PrintError(error.what());
    return kExitFailed;
  } catch (const RenderError& error) {
    PrintError(DescribeFileError(PathFromUtf8(command.output), error.what()));
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<RenderCommandOptions>();
  auto* command = app.add_subcommand(
      "render",
      "Draw a layout, legacy or 7.0, as a picture of its card (PNG or JPEG); or, with --compare, a legacy layout "
      "and its 7.0 conversion side by side with the changed objects outlined and numbered.");
  command->add_option("FILE", options->files, "The layout to draw; with --compare: LEGACY NEW")->required();
  command->add_flag("--compare", options->compare,
                    "Draw LEGACY (before) and NEW, its 7.0 conversion (after), side by side; every object that "
                    "looks different on the card is outlined and numbered by its slot");
  command
      ->add_option("-o,--output", options->output,
                   "The picture to write, PNG or JPEG by its extension (.png, .jpg or .jpeg, any letter case); an "
                   "existing file is replaced only with --force")
      ->required()
      ->check(CLI::Validator(
          [](const std::string& output) -> std::string {
            if (FormatOf(PathFromUtf8(output))) return {};
            return output + ": the picture is written as PNG or JPEG: give a name that ends in .png, .jpg or .jpeg";
          },
          "PNG or JPEG", "picture format"));
  command->add_flag("--force", options->force, "Replace the picture of -o when it exists already");
  command->add_option("--dpi", options->dpi, "Resolution of the picture in dots per inch")
      ->check(CLI::Range(kMinRenderDpi, kMaxRenderDpi))
      ->capture_default_str();
  command->footer(ExamplesForThisSystem(
      "The card has the ID-1 size (85.60 x 53.98 mm) and grows when objects reach beyond it. Pictures come from "
      "the graphics folder beside a legacy layout, or are the ones a 7.0 document embeds; a picture that is "
      "missing is drawn as a placeholder naming it. With --compare, two documents that do not look like one "
      "layout before and after its conversion (other layout names or kinds of object) are drawn all the same, "
      "with a warning. Ctrl-C leaves no temporary file.\n"
      "Examples:\n"
      "  qbd render badge.qbd -o card.png --dpi 150\n"
      "  qbd render badge-7.qbd -o card.jpg\n"
      "  qbd render --compare badge.qbd badge-7.qbd -o changes.png\n"
      "Exit status: 0 when the picture was written, 1 when it was not, 2 for a usage error, 130 when interrupted "
      "by Ctrl-C."));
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
