#pragma once
// The subcommands of qbd. Each registers its options on the application and
// returns the exit status that its run leaves in `status`.

#include <CLI/CLI.hpp>

namespace qbd::cli {

// Exit statuses: every document handled, some document failed, usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

void AddIdentifyCommand(CLI::App& app, int& status);
void AddConvertCommand(CLI::App& app, int& status);
void AddCheckCommand(CLI::App& app, int& status);
void AddInspectCommands(CLI::App& app, int& status);
void AddVerifyCommand(CLI::App& app, int& status);
void AddRenderCommand(CLI::App& app, int& status);

}  // namespace qbd::cli
