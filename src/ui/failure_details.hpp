#pragma once
// What "Convert QBD" says of a failure: in the message area, the failure text
// as the driver leaves it and the cause after it; in "Details…" after a
// failed run, the cause again, in whole sentences (for a picture: the object,
// the picture and the folder it was looked for in), then what to do about it.
// Before a run, the check of a layout just opened names what will fail.

#include <QString>

#include "conversion/conversion.hpp"
#include "conversion/errors.hpp"

namespace qbd::ui {

// How a person tries again once the cause is mended: "Convert QBD" opens the
// layout again; "Convert layouts" converts again what is not converted yet.
enum class Retry { kOpenAndConvert, kConvertAgain };

// `picture` when the loader failed on a picture, else null; `message` is the
// text of the failure's message box, empty when none was shown.
QString FailureDetails(const PictureFailure* picture, const QString& message, Retry retry = Retry::kOpenAndConvert);

// The cause alone, for the message area after the failure text: for a
// picture, "Object 2 names the picture "photo.jpg", which is not in
// /a/graphics, the folder it was looked for in."; else `message`.
QString FailureCause(const PictureFailure* picture, const QString& message);
QString PictureCause(const PictureFailure& picture);

// The paragraph after the identification text when the check of the layout
// found `problem` first and `more` problems after it: "Convert will fail. "
// and the cause, as FailureCause() says it.
QString ProblemParagraph(const LayoutProblem& problem, int more);

}  // namespace qbd::ui
