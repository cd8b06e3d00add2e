// Running a program of the project on Windows: CreateProcessW, its output
// into files through inherited handles, the only ones it inherits (not the
// test's own output, which CTest reads to its end), in a job object, so that
// a kill ends what it started too (cmd.exe's qbd.exe).

#include "support/run_command.hpp"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <stdexcept>
#include <vector>

namespace qbd::test {

namespace {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// `argument` quoted as CommandLineToArgvW and the C runtime read it back:
// backslashes are literal except before a quote.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (auto at = argument.begin();; ++at) {
    std::size_t backslashes = 0;
    while (at != argument.end() && *at == L'\\') {
      ++at;
      ++backslashes;
    }
    if (at == argument.end()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (*at == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(*at);
  }
  quoted.push_back(L'"');
  return quoted;
}

// The test's environment with `overrides` (NAME=VALUE) set over it, as the
// block CreateProcessW takes: names compared without letter case, sorted.
std::wstring EnvironmentBlock(const std::vector<std::string>& overrides) {
  std::map<std::wstring, std::wstring> entries;
  const auto add = [&](const std::wstring& entry) {
    // Entries such as "=C:=C:\\" begin with their "=".
    std::wstring name = entry.substr(0, entry.find(L'=', 1));
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
    entries[name] = entry;
  };
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) add(e);
  ::FreeEnvironmentStringsW(block);
  for (const auto& entry : overrides) add(Wide(entry));
  std::wstring result;
  for (const auto& [name, entry] : entries) result.append(entry).push_back(L'\0');
  result.push_back(L'\0');
  return result;
}

HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a file for a program's output");
  return file;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err, const RunOptions& options) {
  // The program's own path, whole: a path without a drive is on the test's.
  const std::wstring application = std::filesystem::absolute(std::filesystem::path(Wide(program))).wstring();
  std::wstring commandLine = Quoted(application);
  for (const auto& a : args) commandLine += L" " + Quoted(Wide(a));
  std::wstring environment = EnvironmentBlock(options.env);
  const std::wstring cwd = options.cwd.empty() ? std::wstring() : std::filesystem::absolute(options.cwd).wstring();

  HANDLE handles[3] = {Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING),
                       Inheritable(out.wstring(), GENERIC_WRITE, CREATE_ALWAYS),
                       Inheritable(err.wstring(), GENERIC_WRITE, CREATE_ALWAYS)};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  ::InitializeProcThreadAttributeList(list, 1, 0, &size);
  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = handles[0];
  startup.StartupInfo.hStdOutput = handles[1];
  startup.StartupInfo.hStdError = handles[2];
  startup.lpAttributeList = list;
  PROCESS_INFORMATION started{};
  // Wine's CreateProcessW now and then fails with ERROR_INTERNAL_ERROR when
  // many processes start at once (seen under ctest -j30); the same call a
  // moment later starts the program. Any other failure is the test's.
  BOOL ok = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    ok = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                          CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED,
                          environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &startup.StartupInfo, &started);
    error = ::GetLastError();
    if (ok || error != ERROR_INTERNAL_ERROR) break;
    ::Sleep(200);
  }
  ::DeleteProcThreadAttributeList(list);
  for (const HANDLE handle : handles) ::CloseHandle(handle);
  if (!ok) throw std::runtime_error("cannot run " + program + ": error " + std::to_string(error));
  // The job holds whatever the program starts; closing its last handle ends them all.
  job_ = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job_ != nullptr) {
    ::SetInformationJobObject(static_cast<HANDLE>(job_), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    ::AssignProcessToJobObject(static_cast<HANDLE>(job_), started.hProcess);
  }
  ::ResumeThread(started.hThread);
  ::CloseHandle(started.hThread);
  handle_ = started.hProcess;
  pid_ = static_cast<pid_t>(started.dwProcessId);
}

Process::~Process() {
  if (!ended_) Kill();
  ::CloseHandle(static_cast<HANDLE>(handle_));
  if (job_ != nullptr) ::CloseHandle(static_cast<HANDLE>(job_));
}

bool Process::Ended() {
  if (ended_) return true;
  if (::WaitForSingleObject(static_cast<HANDLE>(handle_), 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  ::GetExitCodeProcess(static_cast<HANDLE>(handle_), &code);
  wait_status_ = static_cast<int>(code);
  ended_ = true;
  return true;
}

bool Process::WaitForEnd(std::chrono::milliseconds bound) {
  ::WaitForSingleObject(static_cast<HANDLE>(handle_), static_cast<DWORD>(bound.count()));
  return Ended();
}

void Process::Kill() {
  if (ended_) return;
  if (job_ != nullptr) ::TerminateJobObject(static_cast<HANDLE>(job_), 1);
  ::TerminateProcess(static_cast<HANDLE>(handle_), 1);
  ::WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  Ended();
}

int Process::exit_status() const {
  // An exception ended it (an access violation, an abort's breakpoint...).
  const auto code = static_cast<DWORD>(wait_status_);
  return (code & 0xC0000000u) == 0xC0000000u || code == 0x80000003u ? -1 : wait_status_;
}

std::string ConsoleText(std::string text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result.push_back(text[i]);
  }
  return result;
}

}  // namespace qbd::test
