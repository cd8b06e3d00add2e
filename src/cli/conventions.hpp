#pragma once
// The command line as the users of this system write it: the program's name
// and the examples of the help as they type them (qbd.exe and C:\data\ on
// Windows), and the switch that asks for help there (/?). The facts come
// from the platform; the wording of the help is written once, as on POSIX.

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace qbd::cli {

// "qbd" as this system's users type it: "qbd.exe" on Windows.
std::string ProgramName(const platform::CommandConventions& conventions = platform::Conventions());

// `help` with each example line (one that begins with two blanks and
// "qbd ") written as this system's users type it: the program's name with
// its suffix, the folders of each path apart with the system's separator, an
// absolute path on the system's drive and the system's search program after
// a "|". Options and every other line stay as they are.
std::string ExamplesForThisSystem(std::string_view help,
                                  const platform::CommandConventions& conventions = platform::Conventions());

// The arguments with each help switch of the system (`/?` on Windows) before
// a "--" made --help; the program's name, first, stays.
void TakeHelpSwitch(std::vector<std::string>& arguments,
                    const platform::CommandConventions& conventions = platform::Conventions());

}  // namespace qbd::cli
