// Every seed of the fuzz corpora and every input that once made a fuzz target
// fail, run through the target. A broken promise aborts with "fuzz check
// failed: ..." after the name of the input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

namespace qbd::fuzz {
namespace {

struct Target {
  const char* name;
  int (*run)(const std::uint8_t*, std::size_t);
};

#ifdef QBD_FUZZ_WITHOUT_PICTURE_NAME
// Not built here (tests/fuzz/CMakeLists.txt): its case says why.
constexpr int (*kPictureName)(const std::uint8_t*, std::size_t) = nullptr;
#else
constexpr int (*kPictureName)(const std::uint8_t*, std::size_t) = PictureNameOneInput;
#endif

const Target kTargets[] = {
    {"conversion_fuzz", ConversionOneInput}, {"picture_fuzz", PictureOneInput},
    {"picture_name_fuzz", kPictureName}, {"document_fuzz", DocumentOneInput},
    {"mapping_fuzz", MappingOneInput}, {"verify70_fuzz", Verify70OneInput},
};

void PrintTo(const Target& target, std::ostream* out) { *out << target.name; }

std::vector<fs::path> Inputs(const fs::path& folder) {
  std::vector<fs::path> files;
  if (fs::is_directory(folder))
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndFormerFindingsKeepEveryPromise) {
  const Target& target = GetParam();
  if (target.run == nullptr) {
    GTEST_SKIP() << "not on this system: the target walks a tree of symbolic links by device and inode";
  }
  const auto seeds = Inputs(fs::path(QBD_FUZZ_CORPUS) / target.name);
  ASSERT_FALSE(seeds.empty()) << "no seeds for " << target.name;
  auto inputs = Inputs(fs::path(QBD_FUZZ_REGRESSIONS) / target.name);
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  for (const fs::path& input : inputs) {
    std::fprintf(stderr, "%s %s\n", target.name, input.string().c_str());
    const Bytes bytes = ReadFile(input);
    target.run(bytes.data(), bytes.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qbd::fuzz
