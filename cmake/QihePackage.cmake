# The Debian package: `cpack -G DEB` in a build folder (scripts/package does it)
# makes qihe-splitter_<version>_<arch>.deb from what `cmake --install` puts
# under /usr. The version is the project version; Depends is worked out by
# dpkg-shlibdeps from the executables.
set(QIHE_PACKAGE_MAINTAINER
    "Qihe Splitter maintainers <maintainers@users.noreply.c-seed-e9fe338c.example>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qihe-splitter)
set(CPACK_PACKAGE_VENDOR "Qihe Splitter maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QIHE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a file into numbered parts and merge them back")
set(CPACK_PACKAGE_DESCRIPTION
    "Qihe Splitter cuts a large file into numbered part files, either into a
number of parts or into parts of a given size, and joins such parts back into
the whole file. The parts are plain byte ranges of the source, with no header
of their own.

The package holds the window, qihe-splitter, with its menu entry (and the
split and merge actions that file managers show for a file), and the command
line program qihe-split, with its manual page and bash completion.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QIHE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a Qt platform plugin (xcb or wayland); plugins are loaded
# at run time, so dpkg-shlibdeps cannot see them.
# Qt's own texts (the text fields' context menus) come in Chinese from Qt's
# translations, where they are installed.
if(QIHE_BUILD_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
