# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which has
# std::thread and std::mutex), linked statically so the programs need no DLL beside them, and
# run under Wine by ctest. scripts/build-windows.sh uses it; it expects the headers and libraries
# built or borrowed for the target under VANTISO_WINDOWS_DEPS (that script prepares them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT VANTISO_WINDOWS_DEPS)
  set(VANTISO_WINDOWS_DEPS "$ENV{VANTISO_WINDOWS_DEPS}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTISO_WINDOWS_DEPS)

# Headers and libraries come from the cross tools and the prepared folder, never from the build
# machine's own /usr/include, whose system headers are Linux's.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${VANTISO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7's API level (WSAPoll, the Unicode file calls), as Asio expects it spelled.
add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(VANTISO_WINE NAMES wine wine64)
if(VANTISO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTISO_WINE})
endif()
