#pragma once
// One layout's conversion and its report: the core run without a window
// (the destination known beforehand, the message boxes kept as the layout's
// error, a stop abandoning a document not yet in place), the check of the
// new document, the change report, the count of further problems after a
// failed picture, and the word to the run's reporter. The pipeline
// runs it for each layout of a batch; `qbd convert -o` for a single one.

#include <memory>

#include "batch/layout_report.hpp"
#include "batch/layout_sources.hpp"
#include "conversion/conversion.hpp"
#include "conversion/picture_list.hpp"
#include "imaging/picture_cache.hpp"

namespace qbd {

// A single layout to a destination: identified, refused when the destination
// is the layout itself, converted. An existing destination is replaced only
// when `replaceExisting`; a link there is followed as `link` says.
// `report.source` and `report.output` are set by the caller.
void ConvertSingleLayout(DocumentReport& report, float pixelSize, RunChecks checks, bool replaceExisting = true,
                         DestinationLink link = DestinationLink::kFollow);

// Tells `checks.reporter`, when there is one, of the final `report` (once),
// with the list that decoded its pictures, when one did.
void TellReporter(DocumentReport& report, const RunChecks& checks, const PictureList* pictures);

// ---------------------------------------------------------------------------
// For the pipeline

// A layout's way through the stages of the pipeline (pipeline.cpp), as its
// conversion tells it where it is.
class LayoutTurn {
 public:
  // The document is complete in its temporary file: waits for its turn to be
  // saved. False: the run stopped meanwhile, and the document is abandoned.
  virtual bool Save() = 0;
  // The document is in place, or will not be.
  virtual void Placed() = 0;

 protected:
  ~LayoutTurn() = default;
};

// What the picture lists of one run share.
struct SharedPictures {
  // A picture named by several layouts of the batch is decoded and encoded
  // once.
  EncodedPictureCache cache;
  // The encoder spreads each picture over every processor; with several
  // documents at a time, each encodes on one thread, so that the threads
  // stay about as many as the processors.
  bool oneEncoderThread = false;
  // Each list keeps small copies of its pictures, to draw the report's cards.
  bool previews = false;
};

// The one place where conversions get their picture lists: one per document
// at a time, all sharing the run's cache.
std::unique_ptr<PictureList> MakePictureList(SharedPictures& shared);

// Converts report.source to report.output, replacing an output that exists
// when `replaceExisting`, following a link there as `link` says. With `stop`,
// a stop abandons the document. With `turn`, the conversion tells the
// pipeline where it is. With `held`, a batch's, the output is written below
// the folder the batch holds, never through a link (WriteDocument70).
void ConvertLayout(DocumentReport& report, PictureList& pictures, float pixelSize, bool replaceExisting,
                   DestinationLink link, const StopRequest* stop, RunChecks checks, LayoutTurn* turn = nullptr,
                   const HeldDestination* held = nullptr);

// Copies report.source, a 7.0 document, unchanged to report.output below
// the folder of `held`, the batch's, saved as a converted layout is saved:
// the copy takes its name only once it passes the container check of qbd
// verify (a document that fails it fails, naming the cause), never through a
// link, replacing an output only when `replaceExisting`. With `stop`, a stop
// abandons it before it is in place; with `turn`, it waits for its turn to be
// saved.
void CopyLayout(DocumentReport& report, bool replaceExisting, const StopRequest* stop, RunChecks checks,
                LayoutTurn* turn, const HeldDestination& held);

}  // namespace qbd
