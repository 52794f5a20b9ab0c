# The two Debian packages (make package, scripts/build-packages.sh): orvelle-cli holds the
# command-line program, its manual page and the sample log, and needs no toolkit; orvelle holds
# the desktop dialog, its manual page, desktop entry, icons and AppStream metadata. Their files
# are the install rules' components "cli" and "desktop".
#
# The Debian version is the project's first three numbers as the upstream version and its fourth
# as the Debian revision: 1.1.0.1 gives 1.1.0-1.
set(ORVELLE_DEBIAN_VERSION
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}-${PROJECT_VERSION_TWEAK})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvelle)
set(CPACK_PACKAGE_VENDOR "The Orvelle developers")
set(CPACK_PACKAGE_CONTACT "The Orvelle developers <orvelle@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_VERSION
    ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PROJECT_VERSION_TWEAK})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli desktop)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME orvelle-cli)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME orvelle)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dialog and the command line share no files and call each other never: the dialog only
# suggests the command line, for scripts.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SUGGESTS orvelle-cli)

# The synopsis is the first line, the rest the long description (CPack indents
# it and writes the empty line between paragraphs as " .").
set(about
  "Orvelle reads the text log of an FTP server and writes a traffic report:\n"
  "per site the megabytes sent and received, the named and anonymous visitors\n"
  "and, on request, how often each file was downloaded, restricted to one site\n"
  "and to a range of days when asked.\n\n")
string(CONCAT CPACK_DEBIAN_CLI_DESCRIPTION
  "per-site traffic report of an FTP server log (command line)\n" ${about}
  "This package holds orvelle-cli, which writes the report as text, JSON, CSV\n"
  "or HTML, for servers and scripts; it needs no graphical toolkit.")
string(CONCAT CPACK_DEBIAN_DESKTOP_DESCRIPTION
  "per-site traffic report of an FTP server log (desktop dialog)\n" ${about}
  "This package holds orvelle, a dialog in which the log, the report, the site\n"
  "and the days are chosen and the run is followed as it goes.")
unset(about)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The programs are stripped as Debian strips them, with the compiler's notes left out.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripPrograms.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_SOURCE_DIR}/dist)
include(CPack)
