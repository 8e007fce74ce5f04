# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX thread model,
# so std::thread and std::mutex work) against Qt built for MinGW.
#
# Qt is taken from CONFIGURATOR_QT_MINGW (the environment) or, when that is
# unset, from build/sdk/qt6-mingw, where scripts/windows unpacks the archive.
# The host tools (moc, rcc, uic) are the build machine's own Qt 6.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(DEFINED ENV{CONFIGURATOR_QT_MINGW})
  set(CONFIGURATOR_QT_MINGW "$ENV{CONFIGURATOR_QT_MINGW}")
else()
  get_filename_component(CONFIGURATOR_QT_MINGW "${CMAKE_CURRENT_LIST_DIR}/../build/sdk/qt6-mingw"
                         ABSOLUTE)
endif()
set(CONFIGURATOR_QT_MINGW "${CONFIGURATOR_QT_MINGW}" CACHE PATH "Qt for MinGW-w64")

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${CONFIGURATOR_QT_MINGW}")
list(APPEND CMAKE_PREFIX_PATH "${CONFIGURATOR_QT_MINGW}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# Tests and the programs run through Wine on the build machine (ctest uses
# this as the emulator of every test command).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run")
