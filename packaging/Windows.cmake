# What the Windows build installs (`cmake --install build-win --prefix DIR`): the
# program at the top of DIR with every DLL it loads beside it, and Qt's plugins in
# the folders Qt looks for them under the program's own. scripts/windows makes the
# zip and the installer from DIR.

# The kit keeps its DLLs in bin/ and its plugins in plugins/.
get_target_property(popravi_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT popravi_qt_core_dll)
    get_target_property(popravi_qt_core_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(popravi_qt_bin "${popravi_qt_core_dll}" DIRECTORY)
get_filename_component(popravi_qt_root "${popravi_qt_bin}" DIRECTORY)

set(popravi_runtime_dlls
    Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
    # The MinGW runtime of the posix thread model, which the kit and the program share.
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
# The window on the screen, and the native look of its widgets.
set(popravi_plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll)

foreach(dll ${popravi_runtime_dlls})
    if(NOT EXISTS "${popravi_qt_bin}/${dll}")
        message(FATAL_ERROR "The Qt kit for Windows has no ${popravi_qt_bin}/${dll}")
    endif()
    install(FILES "${popravi_qt_bin}/${dll}" DESTINATION .)
endforeach()
foreach(plugin ${popravi_plugins})
    if(NOT EXISTS "${popravi_qt_root}/plugins/${plugin}")
        message(FATAL_ERROR "The Qt kit for Windows has no ${popravi_qt_root}/plugins/${plugin}")
    endif()
    get_filename_component(folder "${plugin}" DIRECTORY)
    install(FILES "${popravi_qt_root}/plugins/${plugin}" DESTINATION ${folder})
endforeach()

# Qt's Slovenian texts for its own dialogs: the kit has no translations, and a .qm file
# is the same on every platform, so Debian's (qt6-translations-l10n, of the kit's Qt
# version) goes in translations/ beside the program, where it looks first.
set(POPRAVI_QT_TRANSLATION /usr/share/qt6/translations/qt_sl.qm
    CACHE FILEPATH "Qt's Slovenian translation for the Windows package")
if(NOT EXISTS "${POPRAVI_QT_TRANSLATION}")
    message(FATAL_ERROR "No ${POPRAVI_QT_TRANSLATION}: scripts/setup installs qt6-translations-l10n")
endif()
install(FILES "${POPRAVI_QT_TRANSLATION}" DESTINATION translations)

# For scripts/windows: the names of what users download carry this version.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/version.txt "${PROJECT_VERSION}\n")
