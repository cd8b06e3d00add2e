#pragma once
// The mappings of a legacy document into the 7.0 records: the data-field table,
// the badge objects and the header. Each reads like the table it implements;
// each throws ConversionError on an arithmetic failure.

#include <string>
#include <string_view>
#include <vector>

#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"

namespace qbd {

// Raised by the badge-object mapping and by the saving, shown to the user
// after a successful run (WarningTexts).
struct ConversionWarnings {
  bool FontSizeWarning = false;  // a legacy font size of 9 or 11
  bool WebcamWarning = false;    // a webcam picture, widened to 2910 : 3600
  // Of a document that is in place all the same (WriteDocument70), each a
  // full sentence.
  std::vector<std::string> SavingWarnings{};
};

// The width of one screen pixel in hundredths of a millimetre, as the windowing
// platform reports it: a single-precision value, 26.458334 at 96 dots per inch.
float PixelSizeFromDpi(double dotsPerInch);

// Data-field table, steps 1 and 2: every record to its default form, then the
// colour list into records 0 to 13.
void ResetDataFields(DataFieldTable70& fields);

// Data-field table, step 3: legacy data fields 0 to 9 into records 0 to 9.
void CopyDataFields(const BadgeFile2002& legacy, DataFieldTable70& fields);
void CopyDataFields(const BadgeFile62& legacy, DataFieldTable70& fields);
void CopyDataFields(const BadgeFile65& legacy, DataFieldTable70& fields);

// Badge objects: legacy slots 0 to 20 (2002) or 0 to 25 (6.2, 6.5) into the 7.0
// slots of the same index. PictureSlots stay as the loader set them.
void ConvertObjects(const BadgeFile2002& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings);
void ConvertObjects(const BadgeFile62& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings);
void ConvertObjects(const BadgeFile65& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings);

// Header: the document-level fields. PictureSpans and PictureCount belong to
// the loader and the writer.
void ConvertHeader(const BadgeFile2002& legacy, BadgeHeader70& header);
void ConvertHeader(const BadgeFile62& legacy, BadgeHeader70& header);
void ConvertHeader(const BadgeFile65& legacy, BadgeHeader70& header);

}  // namespace qbd
