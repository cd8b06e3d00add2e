// Prints what converting each picture is estimated to need, from its header
// (bench/decode_peak.sh sets it beside the measured peak).
//
//   picture_memory PICTURE...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "imaging/decode_memory.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // The header is enough, but the file's size is part of the estimate.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto memory = qbd::EstimatePictureMemory(bytes);
    if (memory)
      std::printf("%s: %lld x %lld, %s, estimate %.1f MiB\n", argv[i], static_cast<long long>(memory->width),
                  static_cast<long long>(memory->height), memory->kind.c_str(),
                  static_cast<double>(memory->bytes) / (1 << 20));
    else
      std::printf("%s: no estimate from the header\n", argv[i]);
  }
}
