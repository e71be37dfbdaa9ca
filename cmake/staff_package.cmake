# A Debian package for staff machines: the staff tools with their manual
# pages and the staff guide, and the program they run by default (beside
# them, in the same bin folder), so that the tools work as installed.
# Built by `cpack --preset staff` after the default build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quizmaze-staff)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Quizmaze staff tools: answer keys, grading and office-hours diagnoses")
set(CPACK_PACKAGE_CONTACT "Quizmaze developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program staff)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The default build has debug information; staff machines do not need it.
set(CPACK_STRIP_FILES ON)
# The libraries the tools link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qemu-user")
include(CPack)
