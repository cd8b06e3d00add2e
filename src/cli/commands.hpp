#pragma once
// The subcommands of qbd. Each registers its options on the application and
// returns the exit status that its run leaves in `status`.

#include <CLI/CLI.hpp>

namespace qbd::cli {

// Exit statuses: every document handled, some document failed, usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// Standard output was closed before the end (`qbd ... | head`): 128 + SIGPIPE,
// the status the pipe's signal gives other programs, on every system.
inline constexpr int kExitOutputClosed = 141;

// The screen resolution behind the picture enlargement of a conversion, when
// --dpi does not give it.
inline constexpr double kDefaultScreenDpi = 96;

// --dpi of the commands that convert or check layouts as a conversion would.
inline CLI::Option* AddScreenDpiOption(CLI::App* command, double& dpi) {
  return command
      ->add_option("--dpi", dpi,
                   "Screen resolution behind the picture enlargement (one pixel = 2540 / N hundredths of a mm)")
      ->check(CLI::Range(1.0, 100000.0))
      ->capture_default_str();
}

void AddIdentifyCommand(CLI::App& app, int& status);
void AddConvertCommand(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddInspectCommands(CLI::App& app, int& status);
void AddVerifyCommand(CLI::App& app, int& status);
void AddRenderCommand(CLI::App& app, int& status);

}  // namespace qbd::cli
