# The libraries a cross build takes from the build machine's Debian packages.
# CLI11 and nlohmann/json are headers only and serve any target, but their
# package files name /usr/include, which must not join a Windows compiler's
# search path (it holds glibc's headers): each gets a folder of its own that
# holds just its headers. GoogleTest is built for the target from Debian's
# sources.
function(qbd_header_only_library target header_folder)
  set(folder ${CMAKE_BINARY_DIR}/host-headers/${target})
  file(MAKE_DIRECTORY ${folder})
  get_filename_component(name ${header_folder} NAME)
  if(NOT EXISTS ${folder}/${name})
    file(CREATE_LINK ${header_folder} ${folder}/${name} SYMBOLIC)
  endif()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${folder})
endfunction()

foreach(folder /usr/include/CLI /usr/include/nlohmann /usr/src/googletest)
  if(NOT EXISTS ${folder})
    message(FATAL_ERROR "${folder} is missing: scripts/windows/deps.sh installs what the Windows build needs")
  endif()
endforeach()
qbd_header_only_library(CLI11::CLI11 /usr/include/CLI)
qbd_header_only_library(nlohmann_json::nlohmann_json /usr/include/nlohmann)

if(QBD_BUILD_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The tests use gMock's matchers, which are headers only, as on Linux where
  # gMock's headers sit beside GoogleTest's.
  target_include_directories(gtest SYSTEM INTERFACE /usr/src/googletest/googlemock/include)
endif()

# Tests and the programs built to run during the build go through Wine, with
# the DLLs and plugins of the prefix found (the toolchain names Wine alone).
if(WIN32)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/windows/wine-run.sh ${QBD_WINDOWS_PREFIX})
endif()
