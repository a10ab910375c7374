# Cross-builds the program for 64-bit Windows on Debian with its MinGW-w64
# compilers (posix threads) against a Qt kit built for that target, named by
# POPRAVI_QT_KIT (the cache variable or the environment). scripts/windows unpacks
# the kit from ../shared/windows and passes it. The kit's own toolchain file sets
# the compilers, the find root, Debian's moc/rcc/uic as host tools, and Wine as
# the emulator CTest runs the test programs with.
if(NOT POPRAVI_QT_KIT)
    set(POPRAVI_QT_KIT "$ENV{POPRAVI_QT_KIT}")
endif()
if(NOT POPRAVI_QT_KIT OR NOT EXISTS "${POPRAVI_QT_KIT}/lib/cmake/Qt6/qt.toolchain.cmake")
    message(FATAL_ERROR
        "No Qt kit for Windows: POPRAVI_QT_KIT is '${POPRAVI_QT_KIT}', which holds no "
        "lib/cmake/Qt6/qt.toolchain.cmake. Build with scripts/windows, which unpacks the kit "
        "from ../shared/windows, or pass -DPOPRAVI_QT_KIT=<the unpacked kit>.")
endif()
# Kept for CMake's later runs in the same build folder; try_compile projects read
# this file again without the cache, so they get it from the environment.
set(POPRAVI_QT_KIT "${POPRAVI_QT_KIT}" CACHE PATH "The unpacked Qt kit for Windows")
set(ENV{POPRAVI_QT_KIT} "${POPRAVI_QT_KIT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES POPRAVI_QT_KIT)
include("${POPRAVI_QT_KIT}/lib/cmake/Qt6/qt.toolchain.cmake")
