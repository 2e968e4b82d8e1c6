# Cross-building the Windows programs on Debian with mingw-w64 (packages
# g++-mingw-w64-x86-64 and libz-mingw-w64-dev).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=<prefix of libpng and GoogleTest built for Windows> ...
#
# Every program is linked statically, the C and C++ runtimes included, so each
# .exe stands alone without any DLL beside it.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HUESTRIP_MINGW_TARGET x86_64-w64-mingw32)

# The posix-threads variant of the compiler has the complete C++ thread
# support library; the win32 variant lacks std::thread and std::mutex.
find_program(CMAKE_C_COMPILER NAMES ${HUESTRIP_MINGW_TARGET}-gcc-posix ${HUESTRIP_MINGW_TARGET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${HUESTRIP_MINGW_TARGET}-g++-posix ${HUESTRIP_MINGW_TARGET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${HUESTRIP_MINGW_TARGET}-windres)

# Libraries and headers come from the target's tree and from the prefixes
# given in CMAKE_PREFIX_PATH, never from the build machine's own /usr.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${HUESTRIP_MINGW_TARGET} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target tree holds zlib both as a DLL import library and as an archive;
# the archive keeps the programs free of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The test programs cannot run on the build machine, so GoogleTest lists
# their cases when the tests are run (under Wine), not while building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
