# The Debian package: `cpack --config build/CPackConfig.cmake -B build` (scripts/package).
# Installs what `cmake --install` installs, under /usr, plus what Debian's policy
# asks of every package: its copyright and changelog in /usr/share/doc/<package>.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME popravi-kljuce)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(POPRAVI_PACKAGE_MAINTAINER
    "PopraviKljuce maintainers <maintainers@users.noreply.c-seed-9cc70a60.example>"
    CACHE STRING "The Maintainer field of the Debian package: name <address>")
set(CPACK_PACKAGE_CONTACT "${POPRAVI_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${POPRAVI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "popravljanje podvojenih ključev v tabeli KontOs")
set(CPACK_PACKAGE_DESCRIPTION
"Namizni program prek ODBC poišče v tabeli kontaktnih oseb KontOs baze
SQL Server pare (Subjekt, Poz), ki se ponovijo v več vrsticah. Pozicije
prizadetih partnerjev oštevilči na novo ali pa podvojene vrstice izbriše.

English: finds the (Subjekt, Poz) keys duplicated in the SQL Server table
KontOs through ODBC, and renumbers or deletes the duplicated rows.")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# dpkg-shlibdeps names the packages of the Qt and unixODBC libraries the
# program was linked with, at the versions this machine builds against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Slovenian texts for its own dialogs, which the program loads from Qt's folder.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
# FreeTDS is the free driver that reaches SQL Server (see the README).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tdsodbc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The build keeps its debugging symbols (RelWithDebInfo); the package does not.
set(CPACK_STRIP_FILES ON)
# Directories CPack creates itself must not depend on the umask of whoever builds.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Only the package carries these: `cmake --install` into /usr/local is not a
# Debian package, and there they would be clutter.
set(POPRAVI_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${POPRAVI_PACKAGE_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
# The changelog goes compressed, without a name or time in the gzip header, so the
# same sources make the same package.
find_program(POPRAVI_GZIP gzip)
if(NOT POPRAVI_GZIP)
    message(FATAL_ERROR "gzip not found; the Debian package's changelog needs it")
endif()
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND ${POPRAVI_GZIP} -9 -n -c
                INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/changelog OUTPUT_FILE ${changelog_gz}
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
    message(FATAL_ERROR "gzip of packaging/changelog failed: ${gzip_result}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog)
install(FILES ${changelog_gz} DESTINATION ${POPRAVI_PACKAGE_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
unset(changelog_gz)
unset(gzip_result)

# One package holding every component, the one above included.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

include(CPack)
