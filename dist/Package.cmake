# SPDX-License-Identifier: GPL-3.0-or-later
# `make package`: a Debian package of the installed files, through CPack.
# The package's dependencies come from the libraries the programs link
# (dpkg-shlibdeps). The description's first line, the synopsis, is the
# summary.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vodrak)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vodrak developers")
set(CPACK_PACKAGE_CONTACT "The Vodrak developers <vodrak@vodrak.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copy whole removable disks to and from image files")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# udisks2 and polkit let a user without root reach a disk after asking; the
# window's Japanese face and the dialogs' translations are loaded when found.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, polkitd, fonts-ipafont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vodrak copies whole removable disks, such as SD cards and USB sticks, sector
by sector to and from raw image files, and shows the MD5 digest of the data
it moved. Besides Backup and Restore it verifies an image against a disk and
fills a disk with 00 or FF.
.
The package holds the desktop program vodrak and the command-line program
vodrak-cli. Both run as the user: a disk the user may not open is asked for
through udisks2, and polkit asks for a password.")

include(CPack)
