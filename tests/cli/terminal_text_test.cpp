// Names and texts out of a layout never steer the terminal: the lines of
// every command show a control character as text.

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

TEST(QbdTerminalText, ControlCharactersOfALayoutShowAsText) {
  test::TempDir dir;
  const std::string hostile = "a\x1b[31mred\x1b[0m\rfake.png";
  test::Legacy65 doc;
  doc.objectCount(3);
  doc.object(1).kind(2).text(hostile);    // a picture that is missing
  doc.object(2).kind(1).text("\x1b]0;title\x07");  // a text object
  doc.WriteTo(dir / "badge.qbd");
  const std::string layout = (dir / "badge.qbd").string();

  const std::vector<std::vector<std::string>> commands{
      {"check", layout},
      {"convert", layout, "-o", (dir / "out.qbd").string()},
      {"convert", dir.path().string(), "--out-dir", (dir / "o").string()},
      {"info", layout},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args.front() + " " + args[2 < args.size() ? 2 : 1]);
    const test::CommandResult run = test::RunCommand(QBD_CLI_PATH, args);
    const std::string printed = run.out + run.err;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x07'), std::string::npos) << printed;
    if (args.front() != "info") {
      EXPECT_NE(printed.find("a\\x1B[31mred\\x1B[0m\\x0Dfake.png"), std::string::npos) << printed;
    } else {
      EXPECT_NE(printed.find("\\x1B]0;title\\x07"), std::string::npos) << printed;
    }
  }
}

}  // namespace
}  // namespace qbd
