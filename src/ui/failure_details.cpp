/*
 * Turns a picture failure or a plain message into the sentences shown to the user.
 * PictureSentences builds the cause and the remedy of a picture failure together; PictureCause
 * hands out the first alone, FailureDetails both. ProblemParagraph packs a picture problem found
 * before a run into the same record, so that the forecast and the later failure are worded by the
 * same code. A failure without a picture keeps its own message, and the advice after it depends on
 * whether saving was what failed.
 */
#include "ui/failure_details.hpp"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <string_view>

#include "build_config.hpp"
#include "conversion/conversion.hpp"

namespace qbd::ui {
namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What to do once the cause is mended: the single window opens the layout
// again; "Convert layouts" converts the layouts not converted yet.
QString Again(Retry retry) {
  // Both wordings continue a sentence begun by the caller, hence the small first letter and the
  // full stop.
  return retry == Retry::kConvertAgain ? QStringLiteral("then Convert again.")
                                       : QStringLiteral("open the layout again and Convert.");
}

// A stored name may lead into a folder below the graphics folder
// ("staff\photo.jpg", made on Windows): the file to put is "photo.jpg", into
// that folder.
struct Placement {
  QString file;
  QString folder;
};

// Splits at both kinds of slash whatever the platform: "staff\photo.jpg" with the folder
// /a/graphics gives the file "photo.jpg" and, on Linux, the folder /a/graphics/staff. A name
// without parts, empty or slashes only, is kept whole as the file.
Placement PlacementOf(const PictureFailure& picture) {
  QStringList parts = ToQString(picture.name).split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
  Placement placement{parts.isEmpty() ? ToQString(picture.name) : parts.takeLast(), ToQString(picture.folder)};
  for (const QString& part : parts) placement.folder += QDir::separator() + part;
  return placement;
}

struct Sentences {
  QString what;  // the cause
  QString todo;  // what to do about it
};

Sentences PictureSentences(const PictureFailure& picture, Retry retry) {
  // The name goes in last, so that a "%1" or "%2" within it is not taken for a marker.
  const QString opening = QStringLiteral("Object %1 names the picture \"%2\"").arg(picture.object).arg(ToQString(picture.name));
  const QString folder = ToQString(picture.folder);
  const QString cause = ToQString(picture.cause);
  const Placement placement = PlacementOf(picture);
  QString what;
  QString todo;
  switch (picture.kind) {
    case ProblemKind::kMissingPicture:
      what = QStringLiteral("%1, which is not in %2, the folder it was looked for in.").arg(opening, folder);
      todo = QStringLiteral("Put %1 into %2, %3").arg(placement.file, placement.folder, Again(retry));
      break;
    case ProblemKind::kPictureOutside:
      what = QStringLiteral("%1, which lies outside %2; pictures are only taken from that folder.").arg(opening, folder);
      todo = QStringLiteral("Put the picture into %1 and name it from there in the layout, then %2")
                 .arg(folder, Again(retry));
      break;
    case ProblemKind::kPictureTooLarge:
      what = QStringLiteral("%1, looked for in %2. It is too large to embed: %3").arg(opening, folder, cause);
      todo = QStringLiteral("Put a smaller copy of %1 into %2, %3").arg(placement.file, placement.folder,
                                                                          Again(retry));
      break;
    case ProblemKind::kDamagedPicture:
      what = QStringLiteral("%1, looked for in %2. It cannot be read as a picture: %3").arg(opening, folder, cause);
      todo = QStringLiteral("Replace %1 in %2 by a PNG, JPEG, BMP, GIF, TIFF or WebP picture, %3")
                 .arg(placement.file, placement.folder, Again(retry));
      break;
    // Any other kind is told as a file that cannot be opened, with the cause it carries.
    default:
      what = QStringLiteral("%1, looked for in %2. It cannot be opened: %3").arg(opening, folder, cause);
      todo = QStringLiteral("Make %1 in %2 a picture file that you may read, %3")
                 .arg(placement.file, placement.folder, Again(retry));
      break;
  }
  return {what, todo};
}

}  // namespace

// The retry value only shapes the remedy, which is dropped here, so either value gives the same
// text.
QString PictureCause(const PictureFailure& picture) { return PictureSentences(picture, Retry::kOpenAndConvert).what; }

QString FailureCause(const PictureFailure* picture, const QString& message) {
  return picture != nullptr ? PictureCause(*picture) : message;
}

QString ProblemParagraph(const LayoutProblem& problem, int more) {
  QString cause;
  // A negative object number is taken to mean that the problem belongs to no picture, so its
  // message serves as the cause.
  if (problem.object < 0) {
    cause = ToQString(problem.message);
    // Sentences about further pictures may follow, so a message that lacks its full stop is given
    // one.
    if (!cause.isEmpty() && !cause.endsWith(QLatin1Char('.'))) cause += QLatin1Char('.');
  } else {
    cause = PictureCause({problem.kind, problem.object, problem.name, problem.folder, problem.message,
                          problem.element});
  }
  QString paragraph = QStringLiteral("Convert will fail. ") + cause;
  if (more == 1) paragraph += QStringLiteral(" One more picture of the layout cannot be had either.");
  if (more > 1) paragraph += QStringLiteral(" %1 more pictures of the layout cannot be had either.").arg(more);
  return paragraph;
}

QString FailureDetails(const PictureFailure* picture, const QString& message, Retry retry) {
  if (picture != nullptr) {
    const Sentences sentences = PictureSentences(*picture, retry);
    return sentences.what + QStringLiteral("\n\n") + sentences.todo;
  }
  const QString support = QString::fromUtf8(build::kSupportEmail);
  const QString cause = message.isEmpty() ? QStringLiteral("The layout could not be converted.") : message;
  // A failed save is recognised by the prefix of its message; the advice then concerns the folder
  // and does not ask for the layout to be sent.
  if (message.startsWith(ToQString(kSaveFailurePrefix))) {
    const QString again = retry == Retry::kConvertAgain ? QStringLiteral("Convert again into a folder")
                                                        : QStringLiteral("Open the layout again and Convert, saving "
                                                                         "the new layout in a folder");
    // arg() applies to the literal alone, before the +, so a "%1" in the cause stays as it is.
    return cause + QStringLiteral("\n\n%1 that you may write to and that has room for it. If it fails the same way, "
                                  "write to %2.")
                       .arg(again, support);
  }
  const QString again = retry == Retry::kConvertAgain ? QStringLiteral("Convert again")
                                                      : QStringLiteral("Open the layout again and Convert");
  return cause + QStringLiteral("\n\n%1. If it fails the same way, send the layout and this text to %2.")
                     .arg(again, support);
}

}  // namespace qbd::ui
