// The preflight of a layout: every problem at once, through the loader's own
// resolving and the real picture list, with nothing written.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

void WritePicture(const fs::path& path, int width = 12, int height = 8) {
  // QImage::save does not create folders, so the parent must exist before the picture is written.
  fs::create_directories(path.parent_path());
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

// Copies of what the tests look at, because the state, the picture list and the run end with
// CheckLayout.
struct Checked {
  std::vector<LayoutProblem> problems;
  ConversionWarnings warnings;
  int pictures = 0;
  std::int16_t slot0Of2 = 0;
};

Checked CheckLayout(const fs::path& source, std::int16_t version) {
  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = source.parent_path().string() + "/";
  state.Version = version;
  test::FakeFace face;
  QtPictureList pictures;
  // The run works on the local state, face and picture list rather than on copies. That is why the
  // warnings and the picture count can be read from the locals after the check, and why they must
  // outlive the run.
  auto run = std::make_unique<ConversionRun>(ConversionRun{state, face, pictures, PixelSizeFromDpi(96)});
  Checked checked;
  checked.problems = CheckConversion(*run);
  checked.warnings = state.Warnings;
  checked.pictures = pictures.Count();
  checked.slot0Of2 = run->Output.Objects[2].PictureSlots[0];
  return checked;
}

TEST(Preflight, ListsEveryPictureProblemWithItsObjectInTheLoadersOrder) {
  TempDir dir;
  WritePicture(dir / "graphics" / "logo.png");
  WritePicture(dir / "graphics" / "wide.png", 16385, 1);  // a side over the cap
  test::WriteFileText(dir / "graphics" / "broken.jpg", "not a picture");
  fs::create_directories(dir / "graphics" / "folder.png");
  test::Legacy65 doc;
  doc.objectCount(6);
  doc.object(1).kind(2).text("missing.png");
  // Element 0 differs from logo.png in letter case and still loads. The font size of 9 has nothing
  // to do with pictures: it provokes the warning that shows below that the mapping ran.
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "LOGO.PNG").pictureFile(2, "broken.jpg")
      .pictureFile(3, "..\\secret.png").fontSize(9);
  doc.object(3).kind(10).text("wide.png");
  doc.object(4).kind(2).text("folder.png");
  doc.object(5).kind(2).text("  logo.png  ");
  const auto source = doc.WriteTo(dir / "badge.qbd");

  const Checked checked = CheckLayout(source, kVersion65);
  struct Expected {
    ProblemKind kind;
    // The element is the index within a picture set, and -1 for an object that names a single
    // picture.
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
  // Counts the entries directly inside the folder. The first count is taken after the layout has
  // been written, so a later difference can come from the check alone.
  const auto entries = [&] { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); };
  const auto before = entries();

  const Checked checked = CheckLayout(source, kVersion2002);
  // The streamed part is evaluated when the expectation fails, that is, when there is at least one
  // problem, so front() is not called on an empty list.
  EXPECT_TRUE(checked.problems.empty()) << checked.problems.front().message;
  EXPECT_EQ(checked.pictures, 1);
  EXPECT_EQ(entries(), before);
}

TEST(Preflight, ALayoutThatCannotBeReadIsOneProblem) {
  TempDir dir;
  test::Legacy62 doc;
  doc.objectCount(29);  // more objects than a 6.2 layout holds
  const auto source = doc.WriteTo(dir / "badge.qbd");
  const Checked claims = CheckLayout(source, kVersion62);
  ASSERT_EQ(claims.problems.size(), 1u);
  EXPECT_EQ(claims.problems[0].kind, ProblemKind::kUnreadableLayout);
  // A layout that cannot be read has no object to blame, which -1 expresses.
  EXPECT_EQ(claims.problems[0].object, -1);
  EXPECT_NE(claims.problems[0].message.find("claims 29 objects"), std::string::npos);

  const Checked gone = CheckLayout(dir / "gone.qbd", kVersion62);
  ASSERT_EQ(gone.problems.size(), 1u);
  EXPECT_EQ(gone.problems[0].kind, ProblemKind::kUnreadableLayout);
  EXPECT_NE(gone.problems[0].message.find("gone.qbd"), std::string::npos);
}

// Keeps the picture numbers of a run that wrote its document.
struct SlotsKept : RunObserver {
  // Copies the arrays out, since the run that holds them does not outlive RunConversion.
  void Converted(const ConversionRun& run) override {
    for (const auto& object : run.Output.Objects) numbers.push_back(object.PictureSlots);
  }
  std::vector<std::array<std::int16_t, kPictureSlotsPerObject>> numbers;  // by object (Qt takes "slots")
};

struct AgreementCase {
  const char* name;
  std::int16_t version;
  std::size_t problems;  // that the check finds; 0: the layout converts
  // The builders of the three versions are different types, so a case fills the setup that matches
  // `version` and leaves the other two empty. Calling an empty one would throw
  // std::bad_function_call.
  std::function<void(test::Legacy2002&)> setup2002;  // for kVersion2002
  std::function<void(test::Legacy62&)> setup62;      // for kVersion62
  std::function<void(test::Legacy65&)> setup65;      // for kVersion65
};

// The conversion and the check walk a layout's objects the same way: a layout
// converts exactly when the check finds no problem, with the same picture
// numbers; otherwise the conversion fails on the check's first problem.
TEST(Preflight, AgreesWithTheConversionOnWhatALayoutNeeds) {
  // The inner lambda is generic and so fits the setup of each version. The count of object + 1
  // makes the given object the last one visited: missingAt(27) sets 28, the most a 6.2 layout
  // accepts.
  const auto missingAt = [](int object) {
    return [object](auto& doc) {
      doc.objectCount(static_cast<std::int16_t>(object + 1));
      doc.object(object).kind(2).text("missing.png");
    };
  };
  const AgreementCase cases[] = {
      {"no object", kVersion65, 0, {}, {}, [](auto& doc) { doc.objectCount(0).object(0).kind(2).text("missing.png"); }},
      {"negative count", kVersion65, 0, {}, {}, [](auto& doc) { doc.objectCount(-3).object(1).kind(2).text("x.png"); }},
      {"lowest count", kVersion65, 1, {}, {}, [](auto& doc) { doc.objectCount(-32768); }},
      {"beyond the count", kVersion65, 0, {}, {},
       [](auto& doc) { doc.objectCount(2).object(1).kind(2).text("logo.png"); doc.object(2).kind(2).text("x.png"); }},
      {"6.2 object 27", kVersion62, 1, {}, missingAt(27), {}},
      {"6.2 count 29", kVersion62, 1, {}, [](auto& doc) { doc.objectCount(29); }, {}},
      {"2002 object 20", kVersion2002, 1, missingAt(20), {}, {}},
      {"2002 kind 10 and name 6", kVersion2002, 0,
       [](auto& doc) {
         // Neither missing name counts in a 2002 layout: kind 10 is no picture there, and a set is
         // read up to element 5. That leaves logo.png as the one picture.
         doc.objectCount(3).object(1).kind(10).text("missing.png");
         doc.object(2).kind(3).blankPictureFiles().pictureFile(6, "missing.png").pictureFile(5, "logo.png");
       }, {}, {}},
      {"blank single name", kVersion65, 1, {}, {}, [](auto& doc) { doc.objectCount(2).object(1).kind(2).text("  "); }},
      {"blank set", kVersion65, 0, {}, {}, [](auto& doc) { doc.objectCount(2).object(1).kind(3).blankPictureFiles(); }},
      {"backslashes and case", kVersion65, 1, {}, {},
       [](auto& doc) {
         doc.objectCount(3).object(1).kind(2).text("Sub\\LOGO.png");
         // A doubled backslash and a leading ".\" still lead to graphics/sub/logo.png. The single
         // problem of this case is the absolute name in element 4.
         doc.object(2).kind(3).blankPictureFiles().pictureFile(1, "sub\\\\logo.png").pictureFile(5, ".\\sub\\logo.png");
         doc.object(2).pictureFile(4, "\\sub\\logo.png");  // an absolute name
       }},
      {"duplicates", kVersion65, 0, {}, {},
       [](auto& doc) {
         doc.objectCount(4).object(1).kind(2).text("logo.png");
         doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "logo.png").pictureFile(9, "LOGO.PNG");
         doc.object(3).kind(10).text(" logo.png");
       }},
      {"too many names", kVersion65, 1, {}, {},
       [](auto& doc) {
         doc.objectCount(7);
         // Six objects with nine names make 54 missing pictures, yet the case expects one problem:
         // too many names are reported as such, not picture by picture.
         for (int i = 1; i < 7; ++i) {
           doc.object(i).kind(3).blankPictureFiles();
           for (int h = 0; h < 9; ++h) doc.object(i).pictureFile(h, "missing.png");
         }
       }},
      {"broken, then missing", kVersion65, 2, {}, {},
       [](auto& doc) {
         // The check goes on after the broken picture and finds the missing one too, giving two
         // problems. The conversion stops at broken.png, so its message must match the first.
         doc.objectCount(3).object(1).kind(3).blankPictureFiles().pictureFile(3, "logo.png").pictureFile(7, "broken.png");
         doc.object(2).kind(2).text("missing.png");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WritePicture(dir / "graphics" / "logo.png");
    WritePicture(dir / "graphics" / "sub" / "logo.png");
    test::WriteFileText(dir / "graphics" / "broken.png", "not a picture");
    const fs::path source = dir / "badge.qbd";
    if (c.version == kVersion2002) {
      test::Legacy2002 doc;
      c.setup2002(doc);
      doc.WriteTo(source);
    } else if (c.version == kVersion62) {
      test::Legacy62 doc;
      c.setup62(doc);
      doc.WriteTo(source);
    } else {
      test::Legacy65 doc;
      c.setup65(doc);
      doc.WriteTo(source);
    }

    ConversionState state;
    state.SourcePath = source.string();
    state.SourceFolder = dir.path().string() + "/";
    state.Version = c.version;
    SlotsKept kept;
    state.Observer = &kept;
    test::FakeFace face;
    face.destinationAnswer = (dir / "out.qbd").string();
    QtPictureList converted;
    const Outcome outcome = RunConversion(state, face, converted, PixelSizeFromDpi(96));

    // The state is copied after the conversion has run. The observer is cleared so that the check
    // cannot add to `kept`, which is compared with the check's own numbers below.
    ConversionState checkState = state;
    checkState.Observer = nullptr;
    test::FakeFace checkFace;
    // A list of its own lets the numbering start again at 0; sharing `converted` would mix the
    // pictures of both runs.
    QtPictureList checked;
    auto run = std::make_unique<ConversionRun>(ConversionRun{checkState, checkFace, checked, PixelSizeFromDpi(96)});
    const std::vector<LayoutProblem> problems = CheckConversion(*run);
    EXPECT_EQ(problems.size(), c.problems);
    // Both sides are truth values: the conversion must succeed exactly when the case expects no
    // problem.
    EXPECT_EQ(outcome == Outcome::kDone, c.problems == 0) << (face.messages.empty() ? "" : face.messages[0].text);

    if (outcome == Outcome::kDone) {
      EXPECT_EQ(checked.Count(), converted.Count());
      ASSERT_EQ(kept.numbers.size(), run->Output.Objects.size());
      for (std::size_t i = 0; i < kept.numbers.size(); ++i) {
        EXPECT_EQ(kept.numbers[i], run->Output.Objects[i].PictureSlots) << "object " << i;
      }
      continue;
    }
    ASSERT_FALSE(problems.empty()) << face.messages.at(0).text;
    const LayoutProblem& first = problems.front();
    ASSERT_EQ(face.messages.size(), 1u);
    const std::string& message = face.messages[0].text;
    // The conversion puts its prefix, and for a picture also the object and the folder, in front
    // of the cause. The check's message is the cause alone, so the ends are compared.
    EXPECT_TRUE(message.ends_with(": " + first.message)) << message << "\nnot: " << first.message;
    // A problem of the layout as a whole has object -1, and the message then names no object or
    // picture to look for.
    if (first.object >= 0) {
      const std::string names = "object " + std::to_string(first.object) + " names the picture \"" + first.name + "\"";
      EXPECT_NE(message.find(": " + names + ", looked for in "), std::string::npos) << message << "\nnot: " << names;
    }
  }
}

}  // namespace
}  // namespace qbd
