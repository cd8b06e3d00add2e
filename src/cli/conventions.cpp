/*
 * Adapts help text and arguments to a system's conventions, which each function takes as a
 * parameter. Help is split into lines and its example lines into words, while the help switch goes
 * the other way, from the system's form to the common one.
 */
#include "cli/conventions.hpp"

#include <algorithm>

namespace qbd::cli {
namespace {

constexpr std::string_view kExampleStart = "  qbd ";

// One word of an example command as this system's users type it.
std::string Word(std::string word, const platform::CommandConventions& conventions) {
  if (word.starts_with('-') || word.find('/') == std::string::npos) return word;
  // Read before the replacement, which can overwrite the leading slash: with drive "C:" and
  // separator '\', /data/a.qbd becomes C:\data\a.qbd.
  const bool absolute = word.starts_with('/');
  std::replace(word.begin(), word.end(), '/', conventions.separator);
  return absolute ? std::string(conventions.drive) + word : word;
}

// `line` must begin with kExampleStart; on one too short, substr would throw.
std::string Example(std::string_view line, const platform::CommandConventions& conventions) {
  std::string result = "  " + ProgramName(conventions);
  std::string_view rest = line.substr(kExampleStart.size() - 1);  // from the blank after "qbd"
  bool afterPipe = false;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(' ');
    // Blanks are copied as they stand, so columns stay aligned; with only blanks left, `start` is
    // npos and min takes them all.
    result.append(rest.substr(0, std::min(start, rest.size())));
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    const std::string word(rest.substr(0, end));
    rest.remove_prefix(end);
    if (afterPipe && word == "grep") {
      result.append(conventions.search);
    } else {
      result.append(Word(word, conventions));
    }
    afterPipe = word == "|";
  }
  return result;
}

}  // namespace

std::string ProgramName(const platform::CommandConventions& conventions) {
  return "qbd" + std::string(conventions.programSuffix);
}

std::string ExamplesForThisSystem(std::string_view help, const platform::CommandConventions& conventions) {
  std::string result;
  while (!help.empty()) {
    const std::size_t end = help.find('\n');
    const std::string_view line = help.substr(0, end);
    result.append(line.starts_with(kExampleStart) ? Example(line, conventions) : std::string(line));
    // A last line without a newline gains none.
    if (end == std::string_view::npos) break;
    result += '\n';
    help.remove_prefix(end + 1);
  }
  return result;
}

void TakeHelpSwitch(std::vector<std::string>& arguments, const platform::CommandConventions& conventions) {
  // Without this, an empty switch would match empty arguments and turn them into --help.
  if (conventions.helpSwitch.empty()) return;
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
    if (arguments[i] == conventions.helpSwitch) arguments[i] = "--help";
  }
}

}  // namespace qbd::cli
