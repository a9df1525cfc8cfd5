# The Debian package, velmora-quillmere_<version>_<arch>.deb: what the install
# step places under /usr (both programs, their manual pages, the bash
# completion, the desktop entry, the icon, the help page) and the copyright
# and changelog Debian asks for. Depends is what dpkg-shlibdeps finds the
# binaries link, never a list kept by hand. `cpack -G DEB` in the build tree
# makes it from the build that is there.
include(GNUInstallDirs)

set(QM_PACKAGE_NAME velmora-quillmere)
set(QM_PACKAGE_MAINTAINER "Velmora Quillmere developers <developers@velmora-quillmere.example.org>")
set(QM_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${QM_PACKAGE_NAME})

set(QM_PACKAGE_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${QM_PACKAGE_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${QM_PACKAGE_CHANGELOG}.gz
  COMMAND ${CMAKE_COMMAND} -DGZIP=${QM_GZIP} -DINPUT=${QM_PACKAGE_CHANGELOG} -DOUTPUT=${QM_PACKAGE_CHANGELOG}.gz
          -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
  DEPENDS ${QM_PACKAGE_CHANGELOG} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${QM_PACKAGE_CHANGELOG}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${QM_PACKAGE_CHANGELOG}.gz DESTINATION ${QM_PACKAGE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QM_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora Quillmere")
set(CPACK_PACKAGE_CONTACT ${QM_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find duplicate items in Outlook PST and OST files")
# Debian shows the long description as it is: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Velmora Quillmere looks through the PST files of a mail client, and the"
  "offline files (OST) with 4 KB pages, and counts the items that duplicate"
  "another: within each folder or across the whole file, optionally only items"
  "sent in a period, by the fields you choose. It reports per folder and per"
  "file, on screen and in a log file, and only ever opens the files for reading."
  ""
  "It comes as a desktop wizard (quillmere) and a command-line tool"
  "(quillmere-cli) over one engine.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QM_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
