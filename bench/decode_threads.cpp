// A long decode beside short ones, as the jobs of a batch meet: one thread
// decodes LONG (RUNS times), another decodes SHORT over and over while it
// does; prints how long LONG took and the median and slowest SHORT decode
// beside its time alone. A short decode must not wait for the long one.
//
//   decode_threads LONG SHORT [RUNS]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"
#include "platform/worker_thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double Decode(const std::vector<std::uint8_t>& file, const char* name) {
  const auto start = Clock::now();
  try {
    qbd::DecodePicture(file, name);
  } catch (const qbd::PictureError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: decode_threads LONG SHORT [RUNS]\n");
    return 2;
  }
  const std::vector<std::uint8_t> long_file = ReadAll(argv[1]), short_file = ReadAll(argv[2]);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  const double alone = Decode(short_file, argv[2]);

  std::atomic<bool> done = false;
  double long_ms = 0;
  qbd::platform::WorkerThread long_thread([&] {
    for (int i = 0; i < runs; ++i) long_ms += Decode(long_file, argv[1]);
    done = true;
  });
  std::vector<double> short_ms;
  while (!done) short_ms.push_back(Decode(short_file, argv[2]));
  long_thread.join();
  std::sort(short_ms.begin(), short_ms.end());
  std::printf("long %.1f ms x %d; short alone %.1f ms, beside it: %zu decodes, median %.2f ms, slowest %.1f ms\n",
              long_ms / runs, runs, alone, short_ms.size(), short_ms[short_ms.size() / 2], short_ms.back());
}
