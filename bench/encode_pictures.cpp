// Loads pictures into the picture list and encodes each one, as a conversion
// does, then prints one line: pictures, PNG bytes, milliseconds, peak memory.
//
//   encode_pictures [--out DIR] PICTURE...
//
// With --out, picture k is written to DIR/k.png.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/qt_picture_list.hpp"

int main(int argc, char** argv) {
  std::filesystem::path out_dir;
  std::vector<std::filesystem::path> pictures;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc)
      out_dir = argv[++i];
    else
      pictures.emplace_back(arg);
  }
  if (pictures.empty()) {
    std::fprintf(stderr, "usage: encode_pictures [--out DIR] PICTURE...\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  std::uintmax_t total_bytes = 0;
  try {
    qbd::QtPictureList list;
    for (const auto& picture : pictures) list.Load(picture);
    for (int k = 0; k < list.Count(); ++k) {
      const qbd::Bytes png = list.Encode(k);
      total_bytes += png.size();
      if (!out_dir.empty())
        std::ofstream(out_dir / (std::to_string(k) + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
  } catch (const qbd::PictureError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("pictures %zu  bytes %ju  ms %.1f  peak_rss_mib %.1f\n", pictures.size(), total_bytes, elapsed.count(),
              static_cast<double>(usage.ru_maxrss) / 1024.0);
}
