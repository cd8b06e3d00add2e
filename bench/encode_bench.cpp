// The PNG encoder candidates on one photograph: time per picture and bytes.
//
//   encode_bench [PHOTO [REFERENCE_PNG]] [--benchmark_... flags]
//
// PHOTO is decoded once and converted to 32-bit RGBA, the form the picture
// list encodes; without it a photograph-like picture is made here. With
// REFERENCE_PNG (e.g. what `mogrify -format png` made of PHOTO), each
// candidate also reports its bytes as a ratio of the reference's.

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef QBD_BENCH_SPNG
#include <spng.h>
#endif

#include "imaging/png_writer.hpp"

namespace {

// Times each PNG encoder on one shared picture and reports the size of what it made. main fills
// the picture and the reference size first, then registers the candidates and runs them, so the
// benchmark functions take both as set and only read them. Each encoding benchmark repeats a whole
// encode inside its timed loop, keeps the byte count of the last pass and hands it to Report,
// which turns it into counters beside the times. The libpng and libspng paths read the pixels
// directly and rely on the RGBA form that main gives the picture.
QImage g_photo;
// Zero means no reference. QFileInfo also gives size 0 for a file that does not exist, so a
// mistyped path just drops the ratio from the results.
double g_reference_bytes = 0;

// Smooth colour gradients with fine noise, passed through JPEG like a camera
// picture: a stand-in when no photograph is given.
QImage MakePhotoLike() {
  QImage image(1024, 768, QImage::Format_RGB32);
  // The fixed seed gives the same noise on every run, so byte counts can be compared between runs.
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const double u = x / 1024.0, v = y / 768.0;
      // bounded(24) yields 0 to 23, so the noise runs from -12 to 11. One value serves all three
      // channels of a pixel, which varies its brightness rather than its hue.
      const int noise = static_cast<int>(random.bounded(24)) - 12;
      const auto channel = [&](double value) { return std::clamp(static_cast<int>(value) + noise, 0, 255); };
      row[x] = qRgb(channel(128 + 100 * std::sin(6 * u + 2 * v)), channel(128 + 90 * std::cos(5 * v - 3 * u * v)),
                    channel(120 + 80 * std::sin(9 * u * v + 1)));
    }
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return QImage::fromData(jpeg, "JPEG");
}

void Report(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes"] = static_cast<double>(bytes);
  // Below 1 is smaller than the reference: 1,500,000 bytes against 2,000,000 gives 0.75.
  if (g_reference_bytes > 0) state.counters["vs_ref"] = static_cast<double>(bytes) / g_reference_bytes;
}

// libpng, rows written one by one; errors end the benchmark.
struct LibpngSettings {
  int level, strategy, filters;
};

void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  // libpng delivers the file in many pieces, so each one is added at the end. The vector is the
  // one given to png_set_write_fn.
  out->insert(out->end(), data, data + length);
}

std::size_t EncodeWithLibpng(const LibpngSettings& settings) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here, where setjmp then returns non-zero. This must
  // stay ahead of the calls that set up and write the picture.
  if (setjmp(png_jmpbuf(png))) std::abort();
  png_set_write_fn(png, &out, AppendPng, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(g_photo.width()), static_cast<png_uint_32>(g_photo.height()), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_set_pHYs(png, info, qbd::kPngPixelsPerMetre, qbd::kPngPixelsPerMetre, PNG_RESOLUTION_METER);
  png_set_compression_level(png, settings.level);
  png_set_compression_strategy(png, settings.strategy);
  // Level, strategy and filters have to be set before the first row is written, because
  // compression starts with it.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings.filters);
  png_write_info(png, info);
  for (int y = 0; y < g_photo.height(); ++y) png_write_row(png, g_photo.constScanLine(y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out.size();
}

void BM_Libpng(benchmark::State& state, LibpngSettings settings) {
  std::size_t bytes = 0;
  // The time includes growing the output vector from empty in each pass.
  for (auto _ : state) bytes = EncodeWithLibpng(settings);
  Report(state, bytes);
}

void BM_Ours(benchmark::State& state, qbd::PngSettings settings) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = qbd::WritePng(g_photo, settings).size();
  Report(state, bytes);
}

void BM_QtWriter(benchmark::State& state, int compression) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // -1 leaves the writer at its own default compression.
    if (compression >= 0) writer.setCompression(compression);
    writer.write(g_photo);
    bytes = static_cast<std::size_t>(out.size());
  }
  Report(state, bytes);
}

#ifdef QBD_BENCH_SPNG
void BM_Libspng(benchmark::State& state, int level, int strategy, int filters) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, strategy);
    spng_set_option(ctx, SPNG_FILTER_CHOICE, filters);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(g_photo.width());
    ihdr.height = static_cast<std::uint32_t>(g_photo.height());
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    // The final 1 is PNG's unit code for metres, matching PNG_RESOLUTION_METER in the libpng
    // version.
    spng_phys phys{qbd::kPngPixelsPerMetre, qbd::kPngPixelsPerMetre, 1};
    spng_set_phys(ctx, &phys);
    // The whole picture goes in as one block without row padding. That holds because an RGBA row
    // is width * 4 bytes, already a multiple of the four bytes to which Qt aligns rows.
    if (int error = spng_encode_image(ctx, g_photo.constBits(), static_cast<std::size_t>(g_photo.sizeInBytes()),
                                      SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE)) {
      state.SkipWithError(spng_strerror(error));
      // The break skips the release at the end of the loop body, so the context is freed here as
      // well.
      spng_ctx_free(ctx);
      break;
    }
    std::size_t length = 0;
    int error = 0;
    void* png = spng_get_png_buffer(ctx, &length, &error);
    bytes = length;
    // The finished buffer belongs to the caller, and freeing the context does not release it.
    std::free(png);
    spng_ctx_free(ctx);
  }
  Report(state, bytes);
}
#endif

// The JPEG is made once outside the loop, so only decoding is timed. DoNotOptimize keeps the
// unused result from being optimised away.
void BM_DecodeJpeg(benchmark::State& state) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  g_photo.save(&buffer, "JPEG", 90);
  for (auto _ : state) benchmark::DoNotOptimize(QImage::fromData(jpeg, "JPEG"));
}

void RegisterCandidates() {
  struct Named {
    const char* name;
    int value;
  };
  const Named strategies[] = {{"default", Z_DEFAULT_STRATEGY},
                              {"filtered", Z_FILTERED},
                              {"rle", Z_RLE},
                              {"huffman", Z_HUFFMAN_ONLY}};
  // Wall time is used because the CPU time measured by default covers only the benchmark's own
  // thread and would miss work done on others.
  const auto add = [](const std::string& name, auto function, auto... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
  };

  // These values are bit masks: a single one fixes the filter, while "all" lets libpng choose one
  // for each row.
  const Named png_filters[] = {{"none", PNG_FILTER_NONE}, {"sub", PNG_FILTER_SUB},     {"up", PNG_FILTER_UP},
                               {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  // 3 levels, 4 strategies and 5 filters make 60 candidates, with names such as
  // libpng/level1/rle/up that --benchmark_filter can select.
  for (int level : {1, 3, 6})
    for (const Named& strategy : strategies)
      for (const Named& filter : png_filters)
        add("libpng/level" + std::to_string(level) + "/" + strategy.name + "/" + filter.name, BM_Libpng,
            LibpngSettings{level, strategy.value, filter.value});

#ifdef QBD_BENCH_SPNG
  const Named spng_filters[] = {{"up", SPNG_FILTER_CHOICE_UP}, {"paeth", SPNG_FILTER_CHOICE_PAETH},
                                {"all", SPNG_FILTER_CHOICE_ALL}};
  for (int level : {1, 3, 6})
    for (const Named& strategy : strategies)
      for (const Named& filter : spng_filters)
        add("libspng/level" + std::to_string(level) + "/" + strategy.name + "/" + filter.name, BM_Libspng, level,
            strategy.value, filter.value);
#endif

  for (int compression : {-1, 1, 3}) add("qt/compression" + std::to_string(compression), BM_QtWriter, compression);

  // The enum values are stored as int to fit Named, and are cast back when the settings are built.
  const Named our_filters[] = {{"none", static_cast<int>(qbd::PngFilter::kNone)},
                               {"up", static_cast<int>(qbd::PngFilter::kUp)},
                               {"paeth", static_cast<int>(qbd::PngFilter::kPaeth)},
                               {"adaptive", static_cast<int>(qbd::PngFilter::kAdaptive)}};
  for (int threads : {1, 2})
    for (const Named& filter : our_filters)
      add("ours/threads" + std::to_string(threads) + "/" + filter.name, BM_Ours,
          qbd::PngSettings{static_cast<qbd::PngFilter>(filter.value), threads});
  add("ours/chosen", BM_Ours, qbd::kPictureSettings);
  add("decode_jpeg", BM_DecodeJpeg);
}

}  // namespace

int main(int argc, char** argv) {
  // Our own arguments are the ones that do not start with "--".
  std::vector<char*> rest{argv[0]};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    // A flag must carry its value after "=", since a separate word would be taken as a picture
    // path.
    if (std::string(argv[i]).starts_with("--"))
      rest.push_back(argv[i]);
    else
      files.emplace_back(argv[i]);
  }
  g_photo = files.empty() ? MakePhotoLike() : QImage(QString::fromStdString(files[0]));
  if (g_photo.isNull()) {
    std::fprintf(stderr, "encode_bench: cannot read the photograph %s\n", files[0].c_str());
    return 2;
  }
  // Without this the encoders that read raw rows would take another pixel layout for RGBA and
  // write wrong colours.
  g_photo.convertTo(QImage::Format_RGBA8888);
  if (files.size() > 1) g_reference_bytes = static_cast<double>(QFileInfo(QString::fromStdString(files[1])).size());

  // Initialize takes the flags it knows out of the array and lowers the count, so it needs a
  // variable it can change.
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  RegisterCandidates();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
