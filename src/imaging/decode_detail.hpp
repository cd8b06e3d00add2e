#pragma once
// Helpers shared by the decoders of src/imaging (not for use elsewhere).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "imaging/decode.hpp"

namespace qbd::detail {

// The message every picture that ends early fails with.
inline constexpr const char* kCutShortCause = "the file ends before the picture does (was it cut short while copying?)";

std::string PathText(const std::filesystem::path& path);

// Throws PictureError("<path>: <cause>").
[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& cause);

// Fails with a message naming the dimensions and the caps when a picture of
// `width` x `height` pixels is over kMaxPictureSide or kMaxPicturePixels: a
// check on what a decoder found, after the estimate from the header.
void CheckDimensions(const std::filesystem::path& path, std::int64_t width, std::int64_t height);

// The orientation (1 to 8) that an EXIF block (TIFF structure, starting with
// "II" or "MM") records, or 1 when it records none or cannot be read.
int ExifOrientation(std::span<const std::uint8_t> tiff);

// Decoders of single formats. Each reads its format's header (through the
// library that decodes the format, where one does), checks the memory the
// picture will take before allocating it, decodes straight into one
// QImage::Format_RGBA8888 picture and fails like DecodePicture.
DecodedPicture DecodePng(std::span<const std::uint8_t> file, const std::filesystem::path& name);
DecodedPicture DecodeJpeg(std::span<const std::uint8_t> file, const std::filesystem::path& name);

// Reads a TIFF's first directory with libtiff and checks its strips or
// tiles against the file. Decodes grey pictures with an alpha channel (8 or
// 16 bits a sample, in strips), which Qt's reader decodes without their
// alpha, and refuses other grey pictures with extra channels; returns false
// for the rest, which Qt's reader decodes, with `working` set to what
// libtiff holds for a strip or tile meanwhile.
bool DecodeTiff(std::span<const std::uint8_t> file, const std::filesystem::path& name, DecodedPicture& picture,
                std::int64_t& working);

// Checks the header of a BMP file, failing with what is wrong with it, and
// decodes it when it is a 16- or 32-bit bit-field BMP, which Qt's reader gets
// wrong. Returns false for the BMPs Qt's reader gets right (those with a
// palette, 24-bit ones, 32-bit ones without masks, run-length ones).
bool DecodeBmp(std::span<const std::uint8_t> file, const std::filesystem::path& name, DecodedPicture& picture);

// True when a GIF's first image is not closed: the file ends before it does.
bool GifCutShort(std::span<const std::uint8_t> file);

}  // namespace qbd::detail
