#include "conversion/conversion.hpp"
#include "formats/object_kinds.hpp"

#include <exception>

#include "build_config.hpp"
#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "conversion/picture_names.hpp"
#include "conversion/writer.hpp"
#include "formats/record_file.hpp"

namespace qbd {

std::string FailureText() { return std::string(kFailurePrefix) + build::kSupportEmail; }

std::string SuccessText(const ConversionWarnings& warnings) {
  std::string text(kStatusDone);
  if (warnings.FontSizeWarning) text += "\r\n\r\n" + std::string(kFontSizeWarningText);
  if (warnings.WebcamWarning) text += "\r\n\r\n" + std::string(kWebcamWarningText);
  return text;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

constexpr int kProgressLoading = 10;
constexpr int kProgressRead = 15;
constexpr int kProgressLoaded = 25;
constexpr std::int16_t kNoPicture = -1;

// What the three loaders do differently.
template <class Document>
struct LoaderTraits;

template <>
struct LoaderTraits<BadgeFile2002> {
  static constexpr std::string_view kFailure = "Cannot open the QBD 2002: ";
  static constexpr int kPictureFilesRead = 6;  // element 6 is never read
  static constexpr bool kKind10IsPicture = false;
  static BadgeFile2002& Record(ConversionRun& run) { return run.File2002; }
};

template <>
struct LoaderTraits<BadgeFile62> {
  static constexpr std::string_view kFailure = "Cannot open the QBD 6.2: ";
  static constexpr int kPictureFilesRead = 10;
  static constexpr bool kKind10IsPicture = true;
  static BadgeFile62& Record(ConversionRun& run) { return run.File62; }
};

template <>
struct LoaderTraits<BadgeFile65> {
  static constexpr std::string_view kFailure = "Cannot open the QBD 6.5: ";
  static constexpr int kPictureFilesRead = 10;
  static constexpr bool kKind10IsPicture = true;
  static BadgeFile65& Record(ConversionRun& run) { return run.File65; }
};

// Calls `visit(slot, element, name)` for each picture name that the loader
// loads, in loading order: `slot` is the object's index, `element` the
// PictureSlots element the picture's number goes to.
template <class Document, class Visit>
void ForEachPictureName(const Document& legacy, int last, Visit visit) {
  using Traits = LoaderTraits<Document>;
  for (int i = 1; i <= last; ++i) {
    const auto& object = legacy.Objects[static_cast<std::size_t>(i)];
    const bool singlePicture = object.Kind == kKindSinglePicture ||
                               (Traits::kKind10IsPicture && object.Kind == kKindPictureWithParameters);
    if (singlePicture) visit(i, 0, object.Text.Raw());
    if (object.Kind == kKindPictureSet) {
      for (int h = 0; h < Traits::kPictureFilesRead; ++h) {
        const auto& name = object.PictureFiles[static_cast<std::size_t>(h)];
        if (!TrimBlanks(name.Raw()).empty()) visit(i, h, name.Raw());
      }
    }
  }
}

template <class Document>
void Load(ConversionRun& run) {
  using Traits = LoaderTraits<Document>;
  Document& legacy = Traits::Record(run);

  run.Face.SetProgress(kProgressLoading);
  auto file = RecordFile::Open(run.State.SourcePath, RecordFile::Mode::kRead);
  file.Read(legacy);
  file.Close();
  run.Face.SetProgress(kProgressRead);

  run.Output.Header.PictureCount = 0;
  const std::int16_t n = legacy.ObjectCount;
  const std::int16_t last = Add16(n, -1, "the layout's object count");
  const int lastIndex = static_cast<int>(legacy.Objects.size()) - 1;
  if (last > lastIndex) {
    throw ConversionError("the layout claims " + std::to_string(n) + " objects, but holds at most " +
                          std::to_string(lastIndex + 1));
  }

  // A layout that names more pictures than a 7.0 document holds fails
  // before any of them is opened.
  int names = 0;
  ForEachPictureName(legacy, last, [&](int, int, std::string_view) { ++names; });
  if (names > kMaxPictures) {
    throw ConversionError("the layout names " + std::to_string(names) + " pictures; a 7.0 document holds at most " +
                          std::to_string(kMaxPictures));
  }

  for (int i = 1; i <= last; ++i) run.Output.Objects[static_cast<std::size_t>(i)].PictureSlots.fill(kNoPicture);
  ForEachPictureName(legacy, last, [&](int slot, int element, std::string_view name) {
    run.Pictures.Load(ResolvePictureName(run.State.SourceFolder, TrimBlanks(name)));
    run.Output.Header.PictureCount = Add16(run.Output.Header.PictureCount, 1, "the picture count");
    run.Output.Objects[static_cast<std::size_t>(slot)].PictureSlots[static_cast<std::size_t>(element)] =
        static_cast<std::int16_t>(run.Pictures.Count() - 1);
  });
  run.Face.SetProgress(kProgressLoaded);
}

template <class Document>
bool LoadReporting(ConversionRun& run) {
  try {
    Load<Document>(run);
    return true;
  } catch (const std::exception& error) {
    run.Face.ShowMessage(std::string(LoaderTraits<Document>::kFailure) + error.what(), MessageIcon::kNone);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Conversion procedures

template <class Document>
void Convert(ConversionRun& run, const Document& legacy) {
  Document70& out = run.Output;
  ResetDataFields(out.DataFields);
  ConvertObjects(legacy, out.Objects, run.PixelSize, run.State.Warnings);
  ConvertHeader(legacy, out.Header);
  CopyDataFields(legacy, out.DataFields);
  WriteDocument70(run.State.DestinationPath, out, run.Pictures, run.Face, run.State.ReplaceExisting,
                  run.State.Observer);
}

template <class Document>
bool ConvertReporting(ConversionRun& run, const Document& legacy) {
  try {
    Convert(run, legacy);
    return true;
  } catch (const std::exception& error) {
    run.Face.ShowMessage(std::string(kSaveFailurePrefix) + error.what(), MessageIcon::kCritical);
    return false;
  }
}

}  // namespace

bool LoadQBD2002(ConversionRun& run) { return LoadReporting<BadgeFile2002>(run); }
bool LoadQBD62(ConversionRun& run) { return LoadReporting<BadgeFile62>(run); }
bool LoadQBD65(ConversionRun& run) { return LoadReporting<BadgeFile65>(run); }

bool ConvertQBD2002(ConversionRun& run) { return ConvertReporting(run, run.File2002); }
bool ConvertQBD62(ConversionRun& run) { return ConvertReporting(run, run.File62); }
bool ConvertQBD65(ConversionRun& run) { return ConvertReporting(run, run.File65); }

// ---------------------------------------------------------------------------
// The driver

namespace {

constexpr int kProgressStart = 5;
constexpr int kProgressDone = 100;

struct VersionProcedures {
  bool (*load)(ConversionRun&);
  bool (*convert)(ConversionRun&);
};

// The loader and conversion of a version code; none for 0 and 4.
const VersionProcedures* ProceduresFor(std::int16_t version) {
  static constexpr VersionProcedures k2002{LoadQBD2002, ConvertQBD2002};
  static constexpr VersionProcedures k62{LoadQBD62, ConvertQBD62};
  static constexpr VersionProcedures k65{LoadQBD65, ConvertQBD65};
  switch (version) {
    case kVersion2002: return &k2002;
    case kVersion62: return &k62;
    case kVersion65: return &k65;
    default: return nullptr;
  }
}

}  // namespace

Outcome RunConversion(ConversionState& state, Presentation& face, PictureList& pictures, float pixelSize) {
  face.SetBusy(true);
  state.Warnings = {};
  face.SetConvertEnabled(false);
  face.SetProgressVisible(true);
  face.SetProgress(kProgressStart);
  face.SetStatus(kStatusAskDestination);

  state.DestinationPath = std::string(TrimBlanks(face.AskDestination()));
  if (state.DestinationPath.empty()) {
    face.SetStatus(kStatusCancelled);
    face.SetBusy(false);
    return Outcome::kCancelled;
  }
  face.ShowDestination(state.DestinationPath);
  face.SetStatus(kStatusProcessing);

  const VersionProcedures* procedures = ProceduresFor(state.Version);
  bool done = false;
  if (procedures != nullptr) {
    // Fresh records for every run; too large for the stack.
    auto run = std::unique_ptr<ConversionRun>(new ConversionRun{state, face, pictures, pixelSize});
    done = procedures->load(*run) && procedures->convert(*run);
    if (done && state.Observer != nullptr) state.Observer->Converted(*run);
  }

  if (done) {
    face.SetProgress(kProgressDone);
    face.SetStatus(SuccessText(state.Warnings));
  } else {
    face.SetStatus(FailureText());
  }
  face.SetBusy(false);
  return done ? Outcome::kDone : Outcome::kFailed;
}

}  // namespace qbd
