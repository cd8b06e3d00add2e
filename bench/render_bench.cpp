// Times the card pictures of layouts made to be slow to draw: what `qbd
// render` and the window's "What changed" picture cost on the worst that a
// layout file can ask for.
//
//   render_bench [--dpi N] [--runs N] [NAME_PART]
//
// Prints, per layout, the median and the slowest of RUNS drawings (default 3)
// at N dots per inch (default 150), in milliseconds of wall time, and the
// median CPU time of the process (the drawing runs on one thread; on a busy
// machine the CPU time is the steadier figure). The layouts are built in
// memory with the test-side legacy builder and converted with the real
// mapping; every picture they name is missing, so the placeholders are drawn.

#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/mappings.hpp"
#include "formats/records70.hpp"
#include "render/render.hpp"
#include "support/legacy_builder.hpp"

namespace {

using qbd::test::Legacy65;

constexpr std::int16_t kKindText = 1;
constexpr std::int16_t kKindSinglePicture = 2;
constexpr std::int16_t kKindPictureSet = 3;
constexpr int kObjects = 25;  // slots 1 to 25 of a 6.5 layout

// 150 characters of wide letters, the most a legacy text holds.
std::string LongText(char first) {
  std::string text;
  while (text.size() < 150) text += std::string(1, first) + "WMQ ";
  text.resize(150);
  return text;
}

// 25 texts at the largest font size a layout can store, in 300 mm boxes
// spread over the card.
Legacy65 HugeTexts() {
  Legacy65 doc;
  doc.layoutName("Huge texts");
  doc.objectCount(kObjects + 1);
  for (int i = 1; i <= kObjects; ++i) {
    doc.object(i).kind(kKindText).text(LongText(static_cast<char>('A' + i))).fontSize(32767).color1(0x203040);
    doc.object(i).left(static_cast<std::int16_t>(300 * (i % 5))).top(static_cast<std::int16_t>(250 * (i / 5)));
    doc.object(i).width(30000).height(30000);
  }
  return doc;
}

// 25 long texts in an ordinary size, in boxes far too narrow for them.
Legacy65 LongTexts() {
  Legacy65 doc;
  doc.layoutName("Long texts");
  doc.objectCount(kObjects + 1);
  for (int i = 1; i <= kObjects; ++i) {
    doc.object(i).kind(kKindText).text(LongText(static_cast<char>('a' + i))).fontSize(72);
    doc.object(i).left(static_cast<std::int16_t>(1700 * (i % 5))).top(static_cast<std::int16_t>(1000 * (i / 5)));
    doc.object(i).width(1600).height(900);
  }
  return doc;
}

// 25 pictures whose long names are all missing: a placeholder each, its label
// fitted to a small box.
Legacy65 MissingPictures() {
  Legacy65 doc;
  doc.layoutName("Missing pictures");
  doc.objectCount(kObjects + 1);
  for (int i = 1; i <= kObjects; ++i) {
    std::string name = LongText(static_cast<char>('a' + i));
    name.replace(name.size() - 4, 4, ".png");
    if (i % 2 == 0) {
      doc.object(i).kind(kKindSinglePicture).text(name);
    } else {
      doc.object(i).kind(kKindPictureSet).blankPictureFiles();
      for (int h = 0; h < 10; ++h) doc.object(i).pictureFile(h, name.substr(0, 70) + ".png");
    }
    doc.object(i).left(static_cast<std::int16_t>(1700 * (i % 5))).top(static_cast<std::int16_t>(1000 * (i / 5)));
    doc.object(i).width(1500).height(800).fontSize(32767);
  }
  return doc;
}

std::unique_ptr<qbd::Document70> Converted(const qbd::BadgeFile65& legacy) {
  auto document = std::make_unique<qbd::Document70>();
  document->Header.LayoutName = legacy.LayoutName;
  qbd::ConversionWarnings warnings;
  qbd::ConvertObjects(legacy, document->Objects, qbd::PixelSizeFromDpi(96), warnings);
  return document;
}

struct Case {
  std::string name;
  std::function<QImage(const qbd::RenderOptions&)> draw;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::pair<const char*, Legacy65 (*)()> layouts[] = {
      {"huge texts", HugeTexts}, {"long texts", LongTexts}, {"missing pictures", MissingPictures}};
  for (const auto& [name, make] : layouts) {
    auto legacy = std::make_shared<Legacy65>(make());
    auto before = std::make_shared<qbd::CardLayout>(qbd::LayoutOf(legacy->raw()));
    auto after = std::make_shared<qbd::CardLayout>(qbd::LayoutOf(*Converted(legacy->raw())));
    std::vector<qbd::ChangedObject> all;
    for (const auto& o : after->objects) all.push_back({o.slot, {}});
    cases.push_back({std::string(name) + ", 6.5 card", [=](const qbd::RenderOptions& o) {
                       return qbd::RenderCard(*before, o);
                     }});
    cases.push_back({std::string(name) + ", 7.0 card", [=](const qbd::RenderOptions& o) {
                       return qbd::RenderCard(*after, o);
                     }});
    cases.push_back({std::string(name) + ", before and after", [=](const qbd::RenderOptions& o) {
                       return qbd::RenderComparison(*before, *after, all, o);
                     }});
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  int dpi = 150;
  int runs = 3;
  std::string filter;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--dpi") == 0 && k + 1 < argc) {
      dpi = std::atoi(argv[++k]);
    } else if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++k]));
    } else {
      filter = argv[k];
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);

  qbd::RenderOptions options;
  options.dpi = dpi;
  std::printf("%-40s %10s %10s %10s %12s\n", "layout", "median ms", "max ms", "CPU ms", "pixels");
  for (const Case& c : Cases()) {
    if (!filter.empty() && c.name.find(filter) == std::string::npos) continue;
    std::vector<double> times;
    std::vector<double> cpu;
    QImage image;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t startCpu = std::clock();
      image = c.draw(options);
      cpu.push_back(1000.0 * static_cast<double>(std::clock() - startCpu) / CLOCKS_PER_SEC);
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-40s %10.0f %10.0f %10.0f %5d x %-5d\n", c.name.c_str(), times[times.size() / 2], times.back(),
                cpu[cpu.size() / 2], image.width(), image.height());
    std::fflush(stdout);
  }
  return 0;
}
