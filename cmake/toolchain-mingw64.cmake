# Cross build for 64-bit Windows with mingw-w64 (the POSIX thread model, which std::thread needs).
# The product is one static console executable: no MinGW runtime DLLs travel beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(KVN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KVN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KVN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KVN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${KVN_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KVN_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KVN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC 12 warns about std::string assignments it misreads (its bug 105651); the warning says nothing.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")

# Everything static, the C++ and GCC runtimes and winpthread included.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables run under Wine when it is installed (test discovery and ctest alike).
find_program(KVN_WINE_PROGRAM NAMES wine64 wine)
if(KVN_WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KVN_WINE_PROGRAM})
endif()
# Test lists are read when ctest runs (under the Wine set-up of tests/windows/run.sh), not while
# building.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
