# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread and
# std::mutex need). Everything is linked statically, so the programs run
# without the toolchain's DLLs. scripts/build-windows uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTRANA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTRANA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTRANA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTRANA_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The header-only libraries of the build machine and GoogleTest from
# Debian's source package: see cmake/windows/.
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
set(CLI11_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
set(GTest_DIR ${CMAKE_CURRENT_LIST_DIR}/windows CACHE PATH "")
