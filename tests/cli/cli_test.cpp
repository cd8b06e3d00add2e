// qbd as a user runs it: what it prints and its exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

using test::RunCommand;
using test::TempDir;

test::CommandResult Qbd(const std::vector<std::string>& args) { return RunCommand(QBD_CLI_PATH, args); }

TEST(QbdIdentify, PrintsOneLinePerFile) {
  TempDir dir;
  const auto a = test::Legacy2002().WriteTo(dir / "a.qbd");
  const auto b = test::Legacy65().WriteTo(dir / "b.qbd");
  test::WriteFileText(dir / "c.qbd", "not a layout");
  const auto r = Qbd({"identify", a.string(), b.string(), (dir / "c.qbd").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, a.string() + ": Quorbi 2002 Plus (1)\n" + b.string() + ": Quorbi Plus 6.5 (3)\n" +
                       (dir / "c.qbd").string() + ": Open an QBD File (0)\n");
  EXPECT_EQ(r.err, "");
}

TEST(QbdIdentify, JsonGivesOneObjectPerLine) {
  TempDir dir;
  const auto a = test::Legacy62().WriteTo(dir / "a.qbd");
  const auto r = Qbd({"identify", "--json", a.string(), (dir / "missing.qbd").string()});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  const auto first = nlohmann::json::parse(line);
  EXPECT_EQ(first["path"], a.string());
  EXPECT_EQ(first["code"], 2);
  EXPECT_EQ(first["version"], "Quorbi Plus 6.2");
  EXPECT_FALSE(first.contains("error"));
  std::getline(lines, line);
  const auto second = nlohmann::json::parse(line);
  EXPECT_EQ(second["code"], 0);
  EXPECT_EQ(second["error"], (dir / "missing.qbd").string() + ": No such file or directory");
}

TEST(QbdIdentify, FilesThatCannotBeExaminedFailWithTheirCause) {
  TempDir dir;
  ::mkfifo((dir / "pipe.qbd").c_str(), 0600);
  const auto good = test::Legacy65().WriteTo(dir / "good.qbd");
  const auto r = Qbd({"identify", (dir / "missing.qbd").string(), dir.path().string(), (dir / "pipe.qbd").string(),
                      good.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, good.string() + ": Quorbi Plus 6.5 (3)\n") << "the good file is still identified";
  EXPECT_EQ(r.err, "qbd: " + (dir / "missing.qbd").string() + ": No such file or directory\n" +
                       "qbd: " + dir.path().string() + ": is a folder, not a file\n" +
                       "qbd: " + (dir / "pipe.qbd").string() + ": is not a regular file\n");
}

TEST(QbdUsage, HelpVersionAndUsageErrors) {
  const auto help = Qbd({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("identify"), std::string::npos);
  const auto version = Qbd({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qbd ", 0), 0u);
  EXPECT_EQ(Qbd({}).status, 2);
  EXPECT_EQ(Qbd({"identify"}).status, 2);
  EXPECT_EQ(Qbd({"frobnicate"}).status, 2);
  EXPECT_EQ(Qbd({"identify", "--bogus", "x"}).status, 2);
}

}  // namespace
}  // namespace qbd
