# Cross build of the Windows programs on Debian: x86-64 mingw-w64 with POSIX
# threads (g++-mingw-w64-x86-64-posix), run under wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# libstdc++, libgcc and winpthread are linked statically, so each program
# needs nothing beside it. Only this compiler's own libraries are found:
# pkg-config looks nowhere (the host's .pc files describe Linux libraries),
# so X11, Magick++ and cairo are missing and the parts needing them are left
# out. GoogleTest is built from Debian's sources (/usr/src/googletest), and
# SDL2 for the slideshow's window from Debian's libsdl2 source package
# (cmake/sdl2-windows, run by pc/backends/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(holv_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${holv_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${holv_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${holv_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${holv_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No host library through pkg-config.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${holv_triplet}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests and the build's own tools run under wine, quietly, in a wine
# prefix of the build's own (made on first use), never the user's ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

set(HOLV_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
