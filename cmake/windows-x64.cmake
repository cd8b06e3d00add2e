# Cross-builds qbdconvert for 64-bit Windows with Debian's MinGW-w64 (the
# posix thread model, which Qt needs) against the Qt and image libraries that
# scripts/windows/deps.sh builds into its cache. The tests run under Wine.
#
#   cmake --preset windows      (QBD_WINDOWS_PREFIX names the cache's prefix;
#                                scripts/windows/deps.sh prints it)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QBD_WINDOWS_PREFIX AND DEFINED ENV{QBD_WINDOWS_PREFIX})
  set(QBD_WINDOWS_PREFIX "$ENV{QBD_WINDOWS_PREFIX}")
endif()
set(QBD_WINDOWS_PREFIX "${QBD_WINDOWS_PREFIX}" CACHE PATH "The prefix that scripts/windows/deps.sh filled")
# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QBD_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QBD_WINDOWS_PREFIX})
set(CMAKE_PREFIX_PATH ${QBD_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools built here run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
