#pragma once
// What the faces show of a conversion: the change report of a finished run,
// and the pictures to draw a layout before and after. The command line and
// the window both build them here, so they show the same report.

#include <QImage>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "conversion/conversion.hpp"
#include "render/render.hpp"
#include "review/change_report.hpp"

namespace qbd {

// A finished run as the faces show it.
struct RunReview {
  ChangeReport report;
  CardLayout before;  // the legacy layout
  CardLayout after;   // the 7.0 document written
};

// The report of `run`, which wrote its document: the legacy record of its
// version against the records written, and the facts of every embedded picture.
RunReview ReviewOf(const ConversionRun& run);

// The objects with a noticeable change (Noticeable: what a person sees on a
// printed card), once each, in slot order: the ones a comparison outlines.
std::vector<ChangedObject> ChangedObjectsOf(const ChangeReport& report);

// Pictures of a legacy layout by their stored names, resolved and decoded as
// a conversion does (inside the graphics folder beside the layout, never
// through a link leading out); a null picture when that fails, and then
// `failed`, when given, learns the name and why (the message names the file
// looked for and the cause).
std::function<QImage(std::string_view storedName)> GraphicsPictures(
    std::filesystem::path sourceFolder,
    std::function<void(std::string_view storedName, const std::string& why)> failed = {});

// The pictures embedded in the 7.0 document at `path`, decoded; a null
// picture for one that is missing or cannot be decoded. The file is read
// when a picture is asked for.
std::function<QImage(int pictureNumber)> EmbeddedPictures(std::filesystem::path path);

}  // namespace qbd
