#pragma once
// Windows error codes as std::error_code, for the two Win32 implementation
// files: the codes that callers act on become their std::errc (so that
// `error == std::errc::file_exists` holds on every system), every other one
// keeps its Windows number and the system's own description.

#include <windows.h>

#include <system_error>

namespace qbd::platform::win32 {

// The error code of the Windows error `error` (a GetLastError value).
std::error_code ErrorOf(DWORD error);
// The error code of GetLastError().
inline std::error_code LastError() { return ErrorOf(::GetLastError()); }

}  // namespace qbd::platform::win32
