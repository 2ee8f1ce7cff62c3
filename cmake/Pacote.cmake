# Installation and packages. The program finds Assets and Anexos in its own folder, so
# it is installed as one folder: /opt/dravolen on Debian, the folder chosen in the installer on Windows.
# `make package` builds the Debian package; on Windows `cpack -G NSIS` (or WIX) builds the installer after
# the install step has run windeployqt through Qt's deployment script.

# The program's own files are installed by src/app (the program, Assets/Img, an empty Anexos).
set(DRAVOLEN_GRUPO dravolen) # may write in Anexos (Debian)
# Debian's service: its system user (of that group), its state folder (the data folder's parent) and
# the monitor port its first Config.ini opens.
set(DRAVOLEN_USUARIO dravolen)
set(DRAVOLEN_PASTA_ESTADO /var/lib/dravolen)
set(DRAVOLEN_PORTA_MONITOR 9465)

if(WIN32)
    # windeployqt beside the program: Qt's libraries, plugins (SQL drivers included) and QtWebEngine's
    # process and resources. CMAKE_INSTALL_BINDIR is "." (set before Qt is found) so they land in the one folder.
    qt_generate_deploy_app_script(TARGET dravolen OUTPUT_SCRIPT DRAVOLEN_DEPLOY NO_UNSUPPORTED_PLATFORM_ERROR)
    install(SCRIPT ${DRAVOLEN_DEPLOY})
    # The Firebird client library is looked for in the program's folder (fbclient.dll).
    set(DRAVOLEN_FBCLIENT "" CACHE FILEPATH "fbclient.dll installed beside the program (from a Firebird client kit)")
    if(DRAVOLEN_FBCLIENT)
        install(FILES ${DRAVOLEN_FBCLIENT} DESTINATION .)
    endif()
else()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/dravolen.desktop ${PROJECT_BINARY_DIR}/packaging/dravolen.desktop
                   @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/dravolen.desktop DESTINATION /usr/share/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/src/app/assets/dravolen.png DESTINATION /usr/share/icons/hicolor/64x64/apps)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/dravolen.service.in
                   ${PROJECT_BINARY_DIR}/packaging/debian/dravolen.service @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/packaging/debian/dravolen.service DESTINATION /lib/systemd/system)
    set(DRAVOLEN_SCRIPTS_DEBIAN)
    foreach(script postinst prerm postrm)
        configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in
                       ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE
                       OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        list(APPEND DRAVOLEN_SCRIPTS_DEBIAN ${PROJECT_BINARY_DIR}/packaging/debian/${script})
    endforeach()
endif()

set(CPACK_PACKAGE_NAME dravolen)
set(CPACK_PACKAGE_VENDOR Dravolen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sends the WhatsApp messages of a business system")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Dravolen reads the messages a business system (ERP) writes into an\n"
    "integration table of its own database, or as drop files in a folder,\n"
    "sends them from the WhatsApp account linked to it and writes each\n"
    "outcome back.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Dravolen)
set(CPACK_PACKAGE_EXECUTABLES dravolen Dravolen)
set(CPACK_STRIP_FILES ON)
if(NOT WIN32)
    set(CPACK_PACKAGING_INSTALL_PREFIX ${DRAVOLEN_PASTA_INSTALADA})
endif()

# Debian: libraries found by dpkg-shlibdeps; what the program loads at run time is named here (the SQL
# drivers, QtWebEngine's process, Qt's own texts in Portuguese). SQL Server goes through FreeTDS's ODBC
# driver; the console's symbols (⏳, ⏸) need a font that has them; the NAVEGADOR engine a Chromium; the
# postinst makes the service's user with adduser.
set(DRAVOLEN_MANTENEDOR "Dravolen <dravolen@localhost>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DRAVOLEN_MANTENEDOR}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-mysql, libqt6sql6-ibase, \
libqt6sql6-odbc, libqt6webenginecore6-bin, qt6-translations-l10n, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, fonts-symbola")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${DRAVOLEN_SCRIPTS_DEBIAN})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Windows: Users may write in Anexos, as the group does on Debian (a folder under Program Files is
# read-only for them otherwise).
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "ExecWait 'icacls \\\"$INSTDIR\\\\Anexos\\\" /grant *S-1-5-32-545:(OI)(CI)M'")
set(CPACK_WIX_UPGRADE_GUID 6F0C2B1E-5A57-4D0B-9E59-2D7C3B1A8E41)

if(WIN32)
    set(CPACK_GENERATOR NSIS)
else()
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)
