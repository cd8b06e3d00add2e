// Decodes each picture as a conversion does, with the budget's checks, and
// prints its size or the message that refuses it (which gives the estimate
// of a picture over the budget), with the peak of this program so far.
//
//   picture_memory PICTURE...

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      const qbd::DecodedPicture picture = qbd::DecodePicture(bytes, argv[i]);
      std::printf("%s: %d x %d, %s, decoded", argv[i], picture.image.width(), picture.image.height(),
                  picture.format.c_str());
    } catch (const qbd::PictureError& error) {
      std::printf("%s", error.what());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf(" (peak %.1f MiB)\n", static_cast<double>(usage.ru_maxrss) / 1024);
  }
}
