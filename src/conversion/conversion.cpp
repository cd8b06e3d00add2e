#include "conversion/conversion.hpp"
#include "formats/object_kinds.hpp"

#include <exception>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "build_config.hpp"
#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "conversion/picture_names.hpp"
#include "conversion/writer.hpp"
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "formats/win1252.hpp"

namespace qbd {

std::string FailureText() { return std::string(kFailurePrefix) + build::kSupportEmail; }

std::vector<std::string> WarningTexts(const ConversionWarnings& warnings) {
  std::vector<std::string> texts;
  if (warnings.FontSizeWarning) texts.emplace_back(kFontSizeWarningText);
  if (warnings.WebcamWarning) texts.emplace_back(kWebcamWarningText);
  // The saving warnings come last, in the order in which Convert appended them.
  texts.insert(texts.end(), warnings.SavingWarnings.begin(), warnings.SavingWarnings.end());
  return texts;
}

std::string SuccessText(const ConversionWarnings& warnings) {
  std::string text(kStatusDone);
  // Each warning is set off by an empty line; without warnings the text is the plain status.
  for (const std::string& warning : WarningTexts(warnings)) text += "\r\n\r\n" + warning;
  return text;
}

// ---------------------------------------------------------------------------
// Loading

namespace {

constexpr int kProgressLoading = 10;
constexpr int kProgressRead = 15;
constexpr int kProgressLoaded = 25;
// Picture numbers start at 0, so an element without a picture needs a negative value.
constexpr std::int16_t kNoPicture = -1;

// What the three loaders do differently.
template <class Document>
struct LoaderTraits;

template <>
struct LoaderTraits<BadgeFile2002> {
  static constexpr std::string_view kFailure = "Cannot open the QBD 2002: ";
  static constexpr int kPictureFilesRead = 6;  // element 6 is never read
  // With false here, ForEachPictureName passes over objects of kind kKindPictureWithParameters, so
  // their text is not taken for a file name.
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

// Where a picture failed and what its message says. The resolver fails on a
// name that leads outside ("... pictures are only taken from <graphics>") or
// on a file that it cannot open ("<path>: the file does not exist", or
// another cause); the picture list on a file that it cannot decode, or that
// is over a cap ("... too large ...").
ProblemKind ResolvingProblem(std::string_view message) {
  // The kind is read off the wording of the exception, so these fragments must match the messages
  // that the resolver throws. A message that matches neither still gets a kind, the general
  // unreadable one. LoadingProblem depends on its wording in the same way.
  if (message.find("; pictures are only taken from ") != std::string_view::npos) return ProblemKind::kPictureOutside;
  if (message.ends_with(": the file does not exist")) return ProblemKind::kMissingPicture;
  return ProblemKind::kUnreadablePicture;
}
ProblemKind LoadingProblem(std::string_view message) {
  if (message.find(": the picture is too large") != std::string_view::npos ||
      message.find(": the file is too large") != std::string_view::npos) {
    return ProblemKind::kPictureTooLarge;
  }
  return ProblemKind::kDamagedPicture;
}

// Calls `visit(slot, element, name)` for each picture name that the loader
// loads, in loading order: `slot` is the object's index, `element` the
// PictureSlots element the picture's number goes to.
template <class Document, class Visit>
void ForEachPictureName(const Document& legacy, int last, Visit visit) {
  using Traits = LoaderTraits<Document>;
  // Objects are counted from 1 and element 0 is not visited. With last at 0 or below the loop does
  // nothing.
  for (int i = 1; i <= last; ++i) {
    const auto& object = legacy.Objects[static_cast<std::size_t>(i)];
    const bool singlePicture = object.Kind == kKindSinglePicture ||
                               (Traits::kKind10IsPicture && object.Kind == kKindPictureWithParameters);
    // A single picture's name is visited even when it is blank, and its number goes to element 0.
    // In a picture set, blank names are skipped.
    if (singlePicture) visit(i, 0, object.Text.Raw());
    if (object.Kind == kKindPictureSet) {
      for (int h = 0; h < Traits::kPictureFilesRead; ++h) {
        const auto& name = object.PictureFiles[static_cast<std::size_t>(h)];
        // Skipped names leave gaps instead of moving the others up: names at 0 and 3 go to
        // elements 0 and 3, and those between keep kNoPicture.
        if (!TrimBlanks(name.Raw()).empty()) visit(i, h, name.Raw());
      }
    }
  }
}

// A failure of the whole layout, which ends the loading walk: it cannot be
// read, its object count is out of range, or it names more pictures than a
// 7.0 document holds. The message is the cause as the loader shows it.
class LayoutLoadError : public std::runtime_error {
 public:
  LayoutLoadError(ProblemKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ProblemKind Kind() const { return kind_; }

 private:
  ProblemKind kind_;
};

// What the walk does with a picture that cannot be had: the conversion
// throws from here, and so stops at the first; the check notes it and
// returns, and the walk goes on with the next name.
using PictureFailed = std::function<void(PictureFailure)>;

// Loads the picture that the name `stored` of object `object` names and
// returns its number. A picture that cannot be had goes to `failed`, with the
// object and element that name it and the folder it was looked for in; when
// `failed` returns, so does this, with kNoPicture.
std::int16_t AddPicture(ConversionRun& run, int object, int element, std::string_view stored,
                        const PictureFailed& failed) {
  stored = TrimBlanks(stored);
  const auto failure = [&](ProblemKind kind, const PictureError& error) {
    failed({kind, object, DecodeWin1252(stored.substr(0, stored.find('\0'))),
            Utf8FromPath(GraphicsFolder(PathFromUtf8(run.State.SourceFolder))), error.what(), element});
    return kNoPicture;
  };
  PictureFile file;
  try {
    file = ResolvePictureName(PathFromUtf8(run.State.SourceFolder), stored);
  } catch (const PictureError& error) {
    return failure(ResolvingProblem(error.what()), error);
  }
  try {
    run.Pictures.Load(std::move(file));
  } catch (const PictureError& error) {
    return failure(LoadingProblem(error.what()), error);
  }
  run.Output.Header.PictureCount = Add16(run.Output.Header.PictureCount, 1, "the picture count");
  return static_cast<std::int16_t>(run.Pictures.Count() - 1);
}

// Reads the layout of `run` into its record and loads every picture that it
// names into `run.Pictures`, their numbers into the PictureSlots of
// `run.Output`: the one walk of both the conversion and the check, so that
// they cannot disagree on what a layout needs. A problem of the whole layout
// throws LayoutLoadError; a picture that cannot be had goes to `failed`
// (see PictureFailed), its slot keeping kNoPicture.
template <class Document>
void LoadLayout(ConversionRun& run, const PictureFailed& failed) {
  using Traits = LoaderTraits<Document>;
  Document& legacy = Traits::Record(run);

  run.Face.SetProgress(kProgressLoading);
  int last = 0;
  try {
    auto file = RecordFile::Open(PathFromUtf8(run.State.SourcePath), RecordFile::Mode::kRead);
    file.Read(legacy);
    file.Close();
    run.Face.SetProgress(kProgressRead);
    run.Output.Header.PictureCount = 0;
    const std::int16_t n = legacy.ObjectCount;
    last = Add16(n, -1, "the layout's object count");
    const int lastIndex = static_cast<int>(legacy.Objects.size()) - 1;
    if (last > lastIndex) {
      throw ConversionError("the layout claims " + std::to_string(n) + " objects, but holds at most " +
                            std::to_string(lastIndex + 1));
    }
  } catch (const std::exception& error) {
    throw LayoutLoadError(ProblemKind::kUnreadableLayout, error.what());
  }

  // A layout that names more pictures than a 7.0 document holds fails
  // before any of them is opened.
  int names = 0;
  ForEachPictureName(legacy, last, [&](int, int, std::string_view) { ++names; });
  if (names > kMaxPictures) {
    throw LayoutLoadError(ProblemKind::kUnmappable, "the layout names " + std::to_string(names) +
                                                        " pictures; a 7.0 document holds at most " +
                                                        std::to_string(kMaxPictures));
  }

  for (int i = 1; i <= last; ++i) run.Output.Objects[static_cast<std::size_t>(i)].PictureSlots.fill(kNoPicture);
  ForEachPictureName(legacy, last, [&](int slot, int element, std::string_view name) {
    // The element of a picture set's name; a single picture has none.
    const bool inSet = legacy.Objects[static_cast<std::size_t>(slot)].Kind == kKindPictureSet;
    run.Output.Objects[static_cast<std::size_t>(slot)].PictureSlots[static_cast<std::size_t>(element)] =
        AddPicture(run, slot, inSet ? element : -1, name, failed);
  });
  run.Face.SetProgress(kProgressLoaded);
}

// The conversion's loader: the walk, stopping at the first failed picture.
template <class Document>
void Load(ConversionRun& run) {
  LoadLayout<Document>(run, [](PictureFailure failure) { throw PictureLoadError(std::move(failure)); });
}

template <class Document>
bool LoadReporting(ConversionRun& run) {
  // Nothing derived from std::exception leaves this function, so the caller needs only the
  // returned bool. The message starts with the version's own failure text.
  try {
    Load<Document>(run);
    return true;
  } catch (const std::exception& error) {
    const auto* picture = dynamic_cast<const PictureLoadError*>(&error);
    // Only a picture failure carries the details that the observer takes; other errors reach the
    // user as a message alone. The observer is optional and is told before the message is shown.
    if (picture != nullptr && run.State.Observer != nullptr) run.State.Observer->PictureFailed(picture->Failure());
    run.Face.ShowMessage(std::string(LoaderTraits<Document>::kFailure) + error.what(), MessageIcon::kNone);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Conversion procedures

// Maps the loaded layout into `run.Output`, in memory: the conversion
// procedure's mappings, which the check runs too.
template <class Document>
void Map(ConversionRun& run, const Document& legacy) {
  Document70& out = run.Output;
  ResetDataFields(out.DataFields);
  ConvertObjects(legacy, out.Objects, run.PixelSize, run.State.Warnings);
  ConvertHeader(legacy, out.Header);
  CopyDataFields(legacy, out.DataFields);
}

template <class Document>
void Convert(ConversionRun& run, const Document& legacy) {
  Map(run, legacy);
  std::vector<std::string> saving = WriteDocument70(PathFromUtf8(run.State.DestinationPath), run.Output, run.Pictures, run.Face,
                                                    run.State.ReplaceExisting, run.State.Observer,
                                                    run.State.LinkAtDestination, run.State.Held);
  auto& kept = run.State.Warnings.SavingWarnings;
  kept.insert(kept.end(), std::make_move_iterator(saving.begin()), std::make_move_iterator(saving.end()));
}

template <class Document>
bool ConvertReporting(ConversionRun& run, const Document& legacy) {
  try {
    Convert(run, legacy);
    return true;
  } catch (const std::exception& error) {
    // A failure in the mappings gets the same save prefix as one in the writing, since both run
    // inside Convert.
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

// Both functions return false after showing their own message, so the driver has no error text to
// pass on.
struct VersionProcedures {
  bool (*load)(ConversionRun&);
  bool (*convert)(ConversionRun&);
};

// The loader and conversion of a version code; none for 0 and 4.
const VersionProcedures* ProceduresFor(std::int16_t version) {
  // These are static because the function returns their addresses, which must stay valid after it
  // ends.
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
  // Cleared before the question about the destination, so even a cancelled run leaves no warnings
  // from an earlier one.
  state.Warnings = {};
  face.SetConvertEnabled(false);
  face.SetProgressVisible(true);
  face.SetProgress(kProgressStart);
  face.SetStatus(kStatusAskDestination);

  state.DestinationPath = std::string(TrimBlanks(face.AskDestination()));
  // An answer of nothing but blanks counts as cancelling, because it is trimmed first. No file has
  // been opened at this point.
  if (state.DestinationPath.empty()) {
    face.SetStatus(kStatusCancelled);
    face.SetBusy(false);
    return Outcome::kCancelled;
  }
  face.ShowDestination(state.DestinationPath);
  face.SetStatus(kStatusProcessing);

  const VersionProcedures* procedures = ProceduresFor(state.Version);
  bool done = false;
  // A version without procedures skips the work and ends as kFailed, with the failure status but
  // no message.
  if (procedures != nullptr) {
    // Fresh records for every run; too large for the stack.
    auto run = std::unique_ptr<ConversionRun>(new ConversionRun{state, face, pictures, pixelSize});
    // Conversion is not tried after a failed load, since the record and the slots may then be only
    // partly filled.
    done = procedures->load(*run) && procedures->convert(*run);
    // The observer is called while the run still exists; its records are freed at the end of this
    // block.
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

// ---------------------------------------------------------------------------
// The preflight: the loader's walk, going on after a failed picture, and the
// mappings, without writing

namespace {

template <class Document>
std::vector<LayoutProblem> Check(ConversionRun& run) {
  std::vector<LayoutProblem> problems;
  const auto layoutProblem = [&](ProblemKind kind, const std::exception& error) {
    problems.push_back({kind, -1, -1, {}, error.what(), {}});
    return problems;
  };
  try {
    LoadLayout<Document>(run, [&](PictureFailure failure) {
      problems.push_back({failure.kind, failure.object, failure.element, std::move(failure.name),
                          std::move(failure.cause), std::move(failure.folder)});
    });
  } catch (const LayoutLoadError& error) {
    return layoutProblem(error.Kind(), error);
  } catch (const std::exception& error) {
    // Anything else fails the conversion's loader as well.
    return layoutProblem(ProblemKind::kUnreadableLayout, error);
  }
  try {
    Map(run, LoaderTraits<Document>::Record(run));
  } catch (const std::exception& error) {
    return layoutProblem(ProblemKind::kUnmappable, error);
  }
  return problems;
}

}  // namespace

std::vector<LayoutProblem> CheckConversion(ConversionRun& run) {
  run.State.Warnings = {};
  switch (run.State.Version) {
    case kVersion2002: return Check<BadgeFile2002>(run);
    case kVersion62: return Check<BadgeFile62>(run);
    case kVersion65: return Check<BadgeFile65>(run);
    default: return {{ProblemKind::kUnreadableLayout, -1, -1, {}, "not a legacy layout", {}}};
  }
}

}  // namespace qbd
