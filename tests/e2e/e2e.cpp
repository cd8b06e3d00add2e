#include "e2e/e2e.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <sstream>

#include "support/legacy_builder.hpp"
#include "support/system.hpp"

namespace qbd::e2e {

std::string QbdPath() { return QBD_PATH; }
std::string GuiPath() { return QBD_GUI_PATH; }
fs::path SourceDir() { return QBD_SOURCE_DIR; }

test::RunOptions InFolder(const fs::path& cwd) {
  test::RunOptions options;
  options.cwd = cwd;
  return options;
}

namespace {

// What a program printed, with the paths in it written with "/" where the
// system writes them with "\\" (Windows), so that the flows compare the paths
// they typed with "/" whichever form the program shows. A backslash there is
// always a separator, as no Windows name holds one; in a line of JSON it
// comes escaped.
std::string SlashedText(std::string text) {
  constexpr char kSeparator = static_cast<char>(fs::path::preferred_separator);
  if (kSeparator == '/') return text;
  const bool json = !text.empty() && text.front() == '{';
  return json ? Replaced(text, std::string(2, kSeparator), "/") : Replaced(text, std::string(1, kSeparator), "/");
}

test::CommandResult Slashed(test::CommandResult result) {
  result.out = SlashedText(result.out);
  result.err = SlashedText(result.err);
  return result;
}

}  // namespace

test::CommandResult Qbd(const fs::path& cwd, const std::vector<std::string>& args) {
  return Slashed(test::RunCommand(QbdPath(), args, InFolder(cwd)));
}

test::CommandResult Shell(const fs::path& cwd, const std::string& line) {
  const char* path = std::getenv("PATH");
  test::RunOptions options = InFolder(cwd);
  // The folder of the programs, whole (with its drive on Windows).
  const std::string bin = fs::absolute(fs::path(QBD_BIN_DIR)).make_preferred().string();
  options.env = {"PATH=" + bin + test::PathListSeparator() + (path ? path : "/usr/bin:/bin")};
  const test::ShellCommand shell = test::InShell(line);
  return Slashed(test::RunCommand(shell.program, shell.args, options));
}

void CopySamples(const fs::path& to) {
  // fs::copy creates only the last folder of a path, so the parents are made first. The contents
  // of samples/ land directly in `to`, not in a samples/ below it.
  fs::create_directories(to);
  fs::copy(SourceDir() / "samples", to, fs::copy_options::recursive);
}

namespace {

// A picture with a gradient, told apart by its colour.
QImage Picture(int width, int height, QColor colour) {
  // A new QImage has uninitialised pixels; the fill below covers the whole rectangle, so none
  // remain.
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, colour);
  gradient.setColorAt(1, colour.darker(300));
  painter.fillRect(image.rect(), gradient);
  return image;
}

// A 1 x 2 GIF, a blue pixel over an orange one (Qt writes no GIF).
Bytes TwoPixelGif() {
  const char gif[] =
      "GIF89a\x01\x00\x02\x00\x80\x00\x00"    // 1 x 2, global table of 2 colours
      "\x20\x60\xc0\xf0\xa0\x10"              // blue, orange
      ",\x00\x00\x00\x00\x01\x00\x02\x00\x00"  // image descriptor
      "\x02\x02\x44\x0a\x00"                  // LZW, 3-bit codes: clear, 0, 1, end
      ";";
  // The data holds zero bytes, so its length comes from sizeof and not from strlen; the 1 taken
  // off is the literal's own terminator.
  return Bytes(gif, gif + sizeof gif - 1);
}

void WriteGraphics(const fs::path& graphics) {
  fs::create_directories(graphics);
  // A failed ASSERT returns only from this lambda: the test is marked as failed, but the pictures
  // after it are still written.
  const auto save = [&](const QImage& image, const char* name, const char* format) {
    ASSERT_TRUE(image.save(QString::fromStdString((graphics / name).string()), format))
        << name << ": Qt cannot write " << format << " (is qt6-image-formats-plugins installed?)";
  };
  // Every picture has a size of its own, which lets a test tell by the size alone which one it got
  // back.
  save(Picture(48, 24, QColor(30, 90, 200)), "logo.png", "PNG");
  save(Picture(480, 360, QColor(200, 120, 40)), "photo.jpg", "JPEG");
  save(Picture(20, 20, QColor(40, 160, 80)), "stamp.bmp", "BMP");
  save(Picture(16, 32, QColor(160, 40, 160)), "scan.tif", "TIFF");
  save(Picture(32, 16, QColor(220, 200, 40)), "icon.webp", "WEBP");
  test::WriteFileBytes(graphics / "dot.gif", TwoPixelGif());
}

// One picture object naming the PNG and one set naming the others, in
// another letter case for one of them, as layouts made on Windows do.
template <class Document>
void NameEveryFormat(Document& doc) {
  // The count of 4 covers indexes 0 to 3; object 0 stays as the builder made it.
  doc.objectCount(4);
  doc.object(1).kind(2).text("logo.png").left(300).top(300).width(2000).height(1000);
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "PHOTO.JPG").pictureFile(1, "stamp.bmp")
      .pictureFile(2, "dot.gif").pictureFile(3, "scan.tif").pictureFile(4, "icon.webp")
      .left(300).top(1500).width(1800).height(2400);
  doc.object(3).kind(1).text("NAME").fontSize(24).left(2600).top(600).width(5000).height(800);
}

}  // namespace

const std::vector<std::string>& EveryFormatLayouts() {
  // WriteEveryFormatLayouts picks these by index, so the order must stay 2002, 6.2, 6.5.
  static const std::vector<std::string> layouts = {"a-2002.qbd", "b-6.2.qbd", "sub/c-6.5.qbd"};
  return layouts;
}

void WriteEveryFormatLayouts(const fs::path& folder) {
  WriteGraphics(folder / "graphics");
  // The layout in sub/ looks for its pictures beside itself, so it needs a graphics folder of its
  // own.
  WriteGraphics(folder / "sub" / "graphics");
  test::Legacy2002 a;
  NameEveryFormat(a);
  a.WriteTo(folder / EveryFormatLayouts()[0]);
  test::Legacy62 b;
  NameEveryFormat(b);
  b.WriteTo(folder / EveryFormatLayouts()[1]);
  test::Legacy65 c;
  NameEveryFormat(c);
  c.WriteTo(folder / EveryFormatLayouts()[2]);
}

std::map<std::string, Bytes> Tree(const fs::path& root) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Only regular files are taken, so empty folders leave no trace. The map sorts by path, so two
    // trees can be compared with ==. A root that doesn't exist throws.
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = test::ReadFileBytes(entry.path());
  }
  return files;
}

std::vector<std::string> Temporaries(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Folders count too, not only files, and the paths returned include the root.
    if (entry.path().filename().string().rfind(".qbd-", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so `to` may contain `from`: "a" to "aa" turns
  // "aba" into "aabaa" and ends. `from` must not be empty, or the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A final newline adds no empty line: "a\nb\n" gives two lines. An empty text gives none, so
  // check before using back().
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qbd::e2e
