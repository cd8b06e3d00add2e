// The preflight of a layout: every problem at once, through the loader's own
// resolving and the real picture list, with nothing written.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <filesystem>
#include <memory>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "imaging/qt_picture_list.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Makes the parent folder first, so a test can name graphics/x.png in an empty directory. The
// format is given as PNG rather than taken from the name. ASSERT_TRUE returns from this helper
// alone: a failed save is reported, but the calling test goes on.
void WritePicture(const fs::path& path, int width = 12, int height = 8) {
  fs::create_directories(path.parent_path());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Plain copies of what a check left behind, because the state, the picture list and the run are
// local to CheckLayout and end with it.
struct Checked {
  std::vector<LayoutProblem> problems;
  ConversionWarnings warnings;
  int pictures = 0;
  std::int16_t slot0Of2 = 0;
};

// Runs CheckConversion on a fresh state with a real QtPictureList and a fake face. The version
// comes from the caller and is not identified from the file, so it must match the builder that
// wrote the layout. A source that does not exist is allowed: that too comes back as a problem.
Checked CheckLayout(const fs::path& source, std::int16_t version) {
  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = source.parent_path().string() + "/";
  state.Version = version;
  test::FakeFace face;
  QtPictureList pictures;
  auto run = std::make_unique<ConversionRun>(ConversionRun{state, face, pictures, PixelSizeFromDpi(96)});
  Checked checked;
  checked.problems = CheckConversion(*run);
  // The warnings and the picture count are read from the locals given to the run, so they must be
  // taken after CheckConversion.
  checked.warnings = state.Warnings;
  checked.pictures = pictures.Count();
  checked.slot0Of2 = run->Output.Objects[2].PictureSlots[0];
  return checked;
}

// Object 0 is left as built and objects 1 to 5 each try one case. Problems are expected by
// ascending object, then by ascending picture slot within an object; element is -1 where the
// object has a single picture.
TEST(Preflight, ListsEveryPictureProblemWithItsObjectInTheLoadersOrder) {
  TempDir dir;
  WritePicture(dir / "graphics" / "logo.png");
  // One pixel high, so the picture has few pixels in all and it is the width that must be refused.
  WritePicture(dir / "graphics" / "wide.png", 16385, 1);  // a side over the cap
  test::WriteFileText(dir / "graphics" / "broken.jpg", "not a picture");
  // A folder with a picture's name exists, so it must be told apart from a missing file.
  fs::create_directories(dir / "graphics" / "folder.png");
  test::Legacy65 doc;
  doc.objectCount(6);
  doc.object(1).kind(2).text("missing.png");
  // Slot 0 differs from logo.png in case alone and must still load; slot 1 stays blank and must
  // give no problem.
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "LOGO.PNG").pictureFile(2, "broken.jpg")
      .pictureFile(3, "..\\secret.png").fontSize(9);
  doc.object(3).kind(10).text("wide.png");
  doc.object(4).kind(2).text("folder.png");
  // The spaces around the name must not stop it from resolving, so object 5 is absent from the
  // expected problems.
  doc.object(5).kind(2).text("  logo.png  ");
  const auto source = doc.WriteTo(dir / "badge.qbd");

  const Checked checked = CheckLayout(source, kVersion65);
  struct Expected {
    ProblemKind kind;
    int object, element;
    std::string name, cause;
  };
  const std::vector<Expected> expected = {
      {ProblemKind::kMissingPicture, 1, -1, "missing.png", "the file does not exist"},
      {ProblemKind::kDamagedPicture, 2, 2, "broken.jpg", "broken.jpg"},
      {ProblemKind::kPictureOutside, 2, 3, "..\\secret.png", "leaves the graphics folder"},
      {ProblemKind::kPictureTooLarge, 3, -1, "wide.png", "too large"},
      {ProblemKind::kUnreadablePicture, 4, -1, "folder.png", "a folder"},
  };
  // An assertion, because the loop below indexes problems by the expected count.
  ASSERT_EQ(checked.problems.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const LayoutProblem& p = checked.problems[i];
    SCOPED_TRACE(p.message);
    EXPECT_EQ(p.kind, expected[i].kind);
    EXPECT_EQ(p.object, expected[i].object);
    EXPECT_EQ(p.element, expected[i].element);
    EXPECT_EQ(p.name, expected[i].name);
    EXPECT_NE(p.message.find(expected[i].cause), std::string::npos);
  }
  // The pictures that load are numbered as the loader numbers them, and the
  // mapping still ran.
  EXPECT_EQ(checked.pictures, 2);
  // Object 1's missing picture takes no number, so LOGO.PNG is picture 0. Object 5 loads the same
  // file again and brings the count to 2.
  EXPECT_EQ(checked.slot0Of2, 0);
  EXPECT_TRUE(checked.warnings.FontSizeWarning);
  EXPECT_FALSE(fs::exists(dir / "badge-7.qbd"));
}

TEST(Preflight, ASoundLayoutHasNoProblemAndWritesNothing) {
  TempDir dir;
  WritePicture(dir / "graphics" / "logo.png");
  test::Legacy2002 doc;
  doc.objectCount(2);
  doc.object(1).kind(2).text("Logo.PNG");
  const auto source = doc.WriteTo(dir / "badge.qbd");
  // Counts the direct entries of the directory. The count is taken once the layout is written, so
  // it starts at 2: graphics and badge.qbd.
  const auto entries = [&] { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); };
  const auto before = entries();

  const Checked checked = CheckLayout(source, kVersion2002);
  // The streamed message is evaluated when the expectation fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(checked.problems.empty()) << checked.problems.front().message;
  EXPECT_EQ(checked.pictures, 1);
  EXPECT_EQ(entries(), before);
}

// Two failures of the layout as a whole, a count that is too high and a file that is not there.
// Each must come back as a single entry with object -1, not as an exception.
TEST(Preflight, ALayoutThatCannotBeReadIsOneProblem) {
  TempDir dir;
  test::Legacy62 doc;
  doc.objectCount(29);  // more objects than a 6.2 layout holds
  const auto source = doc.WriteTo(dir / "badge.qbd");
  const Checked claims = CheckLayout(source, kVersion62);
  ASSERT_EQ(claims.problems.size(), 1u);
  EXPECT_EQ(claims.problems[0].kind, ProblemKind::kUnreadableLayout);
  EXPECT_EQ(claims.problems[0].object, -1);
  EXPECT_NE(claims.problems[0].message.find("claims 29 objects"), std::string::npos);

  const Checked gone = CheckLayout(dir / "gone.qbd", kVersion62);
  ASSERT_EQ(gone.problems.size(), 1u);
  EXPECT_EQ(gone.problems[0].kind, ProblemKind::kUnreadableLayout);
  EXPECT_NE(gone.problems[0].message.find("gone.qbd"), std::string::npos);
}

}  // namespace
}  // namespace qbd
