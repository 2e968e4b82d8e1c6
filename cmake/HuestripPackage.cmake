# What `cmake --install` puts where beyond the programs, and the packages
# CPack makes of it (scripts/package runs both):
#   - on Linux a .deb: both programs in /usr/bin, the desktop entry and icon
#     (src/platform/gtk), the AppStream metadata, the man pages huestrip(1) and
#     huestrip-studio(1) (kept in data/) and
#     huestrip-cli(1) (made by help2man from --help and --version, with the
#     sections of data/huestrip-cli.h2m), the
#     copyright file from LICENSE and a changelog; dependencies from
#     dpkg-shlibdeps;
#   - for Windows a .zip: the three .exe and a README.txt.
# The version is project(VERSION) alone.

include(GNUInstallDirs)

set(HUESTRIP_MAINTAINER "huestrip authors <huestrip@example.org>")
set(CPACK_PACKAGE_NAME huestrip)
set(CPACK_PACKAGE_VENDOR "the huestrip authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn one pixel row of a picture into POV-Ray colour maps")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

# The Windows download's README, made in every build so that the Linux tests
# check its help against the program's too (tests/app/option_docs_test.cpp
# checks the template's against the option table).
set(HUESTRIP_WINDOWS_README ${CMAKE_BINARY_DIR}/README-windows.txt)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-windows.txt.in ${HUESTRIP_WINDOWS_README} @ONLY
               NEWLINE_STYLE CRLF)

if(WIN32)
  install(TARGETS huestrip huestrip-cli huestrip-studio RUNTIME DESTINATION .)
  install(FILES ${HUESTRIP_WINDOWS_README} DESTINATION . RENAME README.txt)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME huestrip-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(huestrip_man1 ${CMAKE_INSTALL_MANDIR}/man1)
set(huestrip_doc ${CMAKE_INSTALL_DATADIR}/doc/huestrip)
set(huestrip_package_files ${CMAKE_BINARY_DIR}/package-files)
find_program(GZIP_PROGRAM gzip)
find_program(HELP2MAN_PROGRAM help2man)

# Man pages and the changelog go in compressed, as Debian wants them; -n
# keeps the file's name and time out, so that the same text gives the same
# bytes.
if(GZIP_PROGRAM)
  file(MAKE_DIRECTORY ${huestrip_package_files})
  add_custom_command(OUTPUT ${huestrip_package_files}/huestrip.1.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/huestrip.1 huestrip.1
                     COMMAND ${GZIP_PROGRAM} -9nf huestrip.1
                     WORKING_DIRECTORY ${huestrip_package_files}
                     DEPENDS ${PROJECT_SOURCE_DIR}/data/huestrip.1
                     COMMENT "Compressing the huestrip(1) page" VERBATIM)
  set(huestrip_package_outputs ${huestrip_package_files}/huestrip.1.gz)
  install(FILES ${huestrip_package_files}/huestrip.1.gz DESTINATION ${huestrip_man1})

  if(TARGET huestrip-studio)
    add_custom_command(OUTPUT ${huestrip_package_files}/huestrip-studio.1.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/data/huestrip-studio.1 huestrip-studio.1
                       COMMAND ${GZIP_PROGRAM} -9nf huestrip-studio.1
                       WORKING_DIRECTORY ${huestrip_package_files}
                       DEPENDS ${PROJECT_SOURCE_DIR}/data/huestrip-studio.1
                       COMMENT "Compressing the huestrip-studio(1) page" VERBATIM)
    list(APPEND huestrip_package_outputs ${huestrip_package_files}/huestrip-studio.1.gz)
    install(FILES ${huestrip_package_files}/huestrip-studio.1.gz DESTINATION ${huestrip_man1})
  endif()

  if(HELP2MAN_PROGRAM AND TARGET huestrip-cli)
    add_custom_command(OUTPUT ${huestrip_package_files}/huestrip-cli.1.gz
                       COMMAND ${HELP2MAN_PROGRAM} --no-info --no-discard-stderr --section=1
                               --name=${CPACK_PACKAGE_DESCRIPTION_SUMMARY}
                               --include=${PROJECT_SOURCE_DIR}/data/huestrip-cli.h2m
                               --output=huestrip-cli.1 $<TARGET_FILE:huestrip-cli>
                       COMMAND ${GZIP_PROGRAM} -9nf huestrip-cli.1
                       WORKING_DIRECTORY ${huestrip_package_files}
                       DEPENDS huestrip-cli ${PROJECT_SOURCE_DIR}/data/huestrip-cli.h2m
                       COMMENT "Making the huestrip-cli(1) page from --help, --version and data/huestrip-cli.h2m"
                       VERBATIM)
    list(APPEND huestrip_package_outputs ${huestrip_package_files}/huestrip-cli.1.gz)
    install(FILES ${huestrip_package_files}/huestrip-cli.1.gz DESTINATION ${huestrip_man1})
  else()
    message(STATUS "help2man not found: the huestrip-cli(1) page is not made")
  endif()

  string(TIMESTAMP HUESTRIP_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${huestrip_package_files}/changelog @ONLY)
  add_custom_command(OUTPUT ${huestrip_package_files}/changelog.gz
                     COMMAND ${GZIP_PROGRAM} -9nkf changelog
                     WORKING_DIRECTORY ${huestrip_package_files}
                     DEPENDS ${huestrip_package_files}/changelog VERBATIM)
  list(APPEND huestrip_package_outputs ${huestrip_package_files}/changelog.gz)
  install(FILES ${huestrip_package_files}/changelog.gz DESTINATION ${huestrip_doc})
  add_custom_target(huestrip_package_files ALL DEPENDS ${huestrip_package_outputs})
endif()

# The desktop programs' AppStream metadata, where software centres look for
# it; the release is this version, dated like the changelog. HUESTRIP_METAINFO
# lists the files, for the tests.
string(TIMESTAMP HUESTRIP_RELEASE_DATE "%Y-%m-%d" UTC)
set(HUESTRIP_METAINFO "")
foreach(program IN ITEMS huestrip:org.example.huestrip huestrip-studio:org.example.huestrip.studio)
  string(REPLACE ":" ";" program ${program})
  list(GET program 0 target)
  list(GET program 1 id)
  if(TARGET ${target})
    configure_file(${PROJECT_SOURCE_DIR}/data/${id}.metainfo.xml.in ${huestrip_package_files}/${id}.metainfo.xml @ONLY)
    install(FILES ${huestrip_package_files}/${id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    list(APPEND HUESTRIP_METAINFO ${huestrip_package_files}/${id}.metainfo.xml)
  endif()
endforeach()

# The copyright file in Debian's machine-readable form, the licence text
# taken from LICENSE, each line indented and blank lines as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE huestrip_license_lines)
set(huestrip_copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: huestrip\n\n"
    "Files: *\n"
    "Copyright: 2026 the huestrip authors\n"
    "Comment: The MIT licence, as in the file LICENSE of huestrip's source.\n"
    "License: Expat\n")
foreach(line IN LISTS huestrip_license_lines)
  if(line STREQUAL "")
    list(APPEND huestrip_copyright " .\n")
  else()
    list(APPEND huestrip_copyright " ${line}\n")
  endif()
endforeach()
string(JOIN "" huestrip_copyright ${huestrip_copyright})
file(WRITE ${huestrip_package_files}/copyright "${huestrip_copyright}")
install(FILES ${huestrip_package_files}/copyright DESTINATION ${huestrip_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${HUESTRIP_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS povray)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION [[
huestrip reads pixel row 1 (the second row from the top) of a picture, left
to right, and writes three files for the POV-Ray ray tracer beside it: the
colours as an array, as a color_map spread evenly from 0 to 1, and a small
demo scene that shows the colour map on a panel. It reads PNG pictures;
JPEG, BMP, TIFF, WebP and Windows icon files are recognised by their content.

The package holds the desktop program huestrip, which asks for the picture
in a file dialog, the desktop program huestrip-studio, which shows the
picture, the chosen line and the colour map POV-Ray will render from it, and
the command-line program huestrip-cli.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
