#pragma once
// What "Details…" in the message area of "Convert QBD" says after a failed
// run: the cause again, in whole sentences (for a picture: the object, the
// picture and the folder it was looked for in), then what to do about it.
// The failure text of the message area itself stays as the driver leaves it.

#include <QString>

#include "conversion/errors.hpp"

namespace qbd::ui {

// `picture` when the loader failed on a picture, else null; `message` is the
// text of the failure's message box, empty when none was shown.
QString FailureDetails(const PictureFailure* picture, const QString& message);

}  // namespace qbd::ui
