# Cross build for 64-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-x86-64, the -posix
# compilers, whose C++ runtime has std::thread). The programs are linked statically: the only
# DLLs they need are Windows' own.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DORVELLE_WX_PREFIX=<the folder scripts/build-wx-mingw.sh printed>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ORVELLE_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${ORVELLE_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVELLE_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVELLE_MINGW_HOST}-windres)

set(ORVELLE_WX_PREFIX "" CACHE PATH "Prefix of the static wxWidgets msw build")
set(CMAKE_FIND_ROOT_PATH /usr/${ORVELLE_MINGW_HOST} ${ORVELLE_WX_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The static zlib, not the import library of zlib1.dll.
set(ZLIB_LIBRARY /usr/${ORVELLE_MINGW_HOST}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${ORVELLE_MINGW_HOST}/include CACHE PATH "")
if(ORVELLE_WX_PREFIX)
  set(wxWidgets_CONFIG_EXECUTABLE ${ORVELLE_WX_PREFIX}/bin/wx-config CACHE FILEPATH "")
endif()

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Release programs without their symbols: a third of the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
