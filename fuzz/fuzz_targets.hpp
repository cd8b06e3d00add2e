#pragma once
// The fuzz targets as plain functions, so that the inputs a fuzzer once
// crashed on can be replayed by the test suite through the same code: each
// target's source defines LLVMFuzzerTestOneInput over its function unless it
// is built with QBD_FUZZ_REPLAY.

#include <cstddef>
#include <cstdint>

namespace qbd::fuzz {

int ConversionOneInput(const std::uint8_t* data, std::size_t size);
int PictureOneInput(const std::uint8_t* data, std::size_t size);
int PictureNameOneInput(const std::uint8_t* data, std::size_t size);
int DocumentOneInput(const std::uint8_t* data, std::size_t size);
int MappingOneInput(const std::uint8_t* data, std::size_t size);
int Verify70OneInput(const std::uint8_t* data, std::size_t size);

}  // namespace qbd::fuzz
