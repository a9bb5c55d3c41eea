# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads). The libraries come
# from the prefix named by PELMORA_WINDOWS_DEPS, built by scripts/windows/build-deps.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELMORA_WINDOWS_DEPS)
if(NOT PELMORA_WINDOWS_DEPS)
  message(FATAL_ERROR "PELMORA_WINDOWS_DEPS must name the prefix of the Windows libraries")
endif()
set(CMAKE_FIND_ROOT_PATH ${PELMORA_WINDOWS_DEPS} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the prefix, and answers the libraries a static link needs.
set(ENV{PKG_CONFIG_LIBDIR} ${PELMORA_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# Every program is one file: Wine then needs no DLL of the compiler or of the libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Windows 10 interfaces (SetThreadDescription is still looked up at run time).
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
