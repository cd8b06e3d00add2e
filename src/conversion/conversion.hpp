#pragma once
// A conversion run: the driver, the three loaders and the three conversion
// procedures, over the state of the work at hand that the face (window or
// terminal) holds.
//
// Every run starts from fresh records, so its output depends only on its
// input: converting the same document twice gives the same bytes.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/errors.hpp"
#include "conversion/mappings.hpp"
#include "conversion/picture_list.hpp"
#include "conversion/presentation.hpp"
#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"

namespace qbd {

// Status texts of a run.
inline constexpr std::string_view kStatusAskDestination = "Save the new QBD to....";
inline constexpr std::string_view kStatusCancelled =
    "Conversion cancelled, you must enter a filename to save the new QBD.";
inline constexpr std::string_view kStatusProcessing = "Processing... please wait!";
inline constexpr std::string_view kStatusDone = "Done!";
inline constexpr std::string_view kFontSizeWarningText =
    "Warning: One or more Text/Field objects on the badge had a FontSize of 9 or 11, it has been changed to 6 "
    "due to the new FontSize Engine. Your layout may have changed a little.";
inline constexpr std::string_view kWebcamWarningText =
    "Warning: In version 7.0, the picture from the webcam is widened, your layout may have changed a little.";
inline constexpr std::string_view kFailurePrefix =
    "An error occurred while converting your QBD file, please contact Velnora\xC2\xAE at ";
inline constexpr std::string_view kSaveFailurePrefix = "Error while saving the file: ";

// The failure text, ending with the support e-mail address of the build.
std::string FailureText();
// The texts of the raised warnings, in the order they are shown.
std::vector<std::string> WarningTexts(const ConversionWarnings& warnings);
// "Done!" followed by the raised warnings, each after CR LF CR LF.
std::string SuccessText(const ConversionWarnings& warnings);

struct ConversionRun;

// What a face may want of a run beyond its outcome: the command line's change
// report and its check of every new document, the window's "What changed…".
class RunObserver {
 public:
  // The new document, complete and on the disk, before it takes the
  // destination's name; `written` opens it (a temporary name, or the system's
  // link to an unnamed file). Throwing ConversionError refuses it: the run
  // fails with that message and the destination stays as it was.
  virtual void CheckWritten(const std::filesystem::path& written) { (void)written; }
  // The new document is complete in its temporary file; what follows, making
  // it durable and putting it in place, mostly waits for the disk. Called
  // before CheckWritten.
  virtual void Written() {}
  // A run that wrote its document: the legacy record it read (the one of
  // `run.State.Version`), the records it wrote, and its picture list with the
  // facts of every embedded picture. Called before the run's final status.
  virtual void Converted(const ConversionRun& run) { (void)run; }
  // The loader could not have a picture that the layout names; called
  // before its message box, and the run then fails.
  virtual void PictureFailed(const PictureFailure& failure) { (void)failure; }

 protected:
  ~RunObserver() = default;
};

// What the writer does with a symbolic link at the destination: follow it
// and replace its target (a name the user gave), or refuse it (a name a
// batch made up below its output folder).
enum class DestinationLink { kFollow, kRefuse };

// Where a batch puts a document: below the output folder that it holds open,
// by the way it made up (the folders that mirror the source's, then the
// document's name), each folder taken by handle and never through a link.
struct HeldDestination {
  HeldFolder root;
  std::filesystem::path way;
};

// The state of the work at hand, kept by the face between runs.
struct ConversionState {
  std::string SourcePath;
  std::string SourceFolder;  // ends with a path separator
  std::string DestinationPath;
  std::int16_t Version = 0;  // a VersionCode
  ConversionWarnings Warnings;
  // False: a destination that exists, or appears during the run, is never
  // replaced; the run fails instead. The window always replaces.
  bool ReplaceExisting = true;
  DestinationLink LinkAtDestination = DestinationLink::kFollow;
  // A batch's output: written below its held folder (links refused), not by
  // the path DestinationPath, which messages show.
  const HeldDestination* Held = nullptr;
  RunObserver* Observer = nullptr;  // none by default
};

// Everything one run works with.
struct ConversionRun {
  ConversionState& State;
  Presentation& Face;
  PictureList& Pictures;
  float PixelSize;  // hundredths of a millimetre per screen pixel

  Document70 Output{};  // fresh, all bytes zero, for every run
  BadgeFile2002 File2002{};
  BadgeFile62 File62{};
  BadgeFile65 File65{};
};

enum class Outcome { kCancelled, kFailed, kDone };

// Asks the face for a destination, loads the document and its pictures, maps
// it and writes the 7.0 document. The outcome is also left as the status text.
Outcome RunConversion(ConversionState& state, Presentation& face, PictureList& pictures, float pixelSize);

// Loaders: read the legacy document and load the pictures that it names. On
// failure they show "Cannot open the QBD <version>: " and the cause, and
// return false.
bool LoadQBD2002(ConversionRun& run);
bool LoadQBD62(ConversionRun& run);
bool LoadQBD65(ConversionRun& run);

// Conversion procedures: map the loaded document and write the 7.0 file to
// DestinationPath. On failure they show "Error while saving the file: " and
// the cause, with the critical icon, and return false.
bool ConvertQBD2002(ConversionRun& run);
bool ConvertQBD62(ConversionRun& run);
bool ConvertQBD65(ConversionRun& run);

struct LayoutProblem {
  ProblemKind kind = ProblemKind::kUnreadableLayout;
  int object = -1;   // the object that names the picture; -1 for the layout as a whole
  int element = -1;  // the name's element of a picture set (kind 3); -1 for a single picture
  std::string name;  // the picture's name as the layout stores it, trimmed, in UTF-8
  std::string message;  // the cause, as a conversion would report it
  std::string folder;   // the graphics folder a picture was looked for in; empty for the layout as a whole
};

// Reads the layout of `run.State` (SourcePath, SourceFolder, Version) and
// every picture it names, resolved and loaded into `run.Pictures` exactly as
// the loader does, and maps it into `run.Output` in memory, writing nothing;
// the warnings of the mapping go to `run.State.Warnings`. Unlike the loader
// it goes on after a failed picture, so the result lists every problem of the
// layout, pictures in the order the loader takes them. Empty: the layout
// would convert.
std::vector<LayoutProblem> CheckConversion(ConversionRun& run);

}  // namespace qbd
