# Where the tests find their pictures; the build and every test script take
# their answer from here.
#
#   HUESTRIP_TEST_PICTURES  tests/data of this checkout (PngSuite and BMP
#                           Suite pictures): always there.
#   HUESTRIP_TESTDATA       a folder of further third-party suites (icons,
#                           the BMP Suite's reference renderings), or empty:
#                           the folder the environment variable
#                           HUESTRIP_TESTDATA names (empty: none); without
#                           it, ../shared/testdata beside the checkout when
#                           that exists; else none. Tests that need it are
#                           skipped without it.
#
# Read on every configure and never cached, so that a changed environment
# counts at the next configure. Included from the build; run as a script
# (cmake -P cmake/HuestripTestData.cmake) it prints both as NAME=VALUE lines.

get_filename_component(huestrip_checkout ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(HUESTRIP_TEST_PICTURES ${huestrip_checkout}/tests/data)

if(DEFINED ENV{HUESTRIP_TESTDATA})
  set(huestrip_suites "$ENV{HUESTRIP_TESTDATA}")
  if(NOT huestrip_suites STREQUAL "")
    get_filename_component(huestrip_suites "${huestrip_suites}" ABSOLUTE)
    if(NOT IS_DIRECTORY "${huestrip_suites}")
      message(FATAL_ERROR "HUESTRIP_TESTDATA names ${huestrip_suites}, which is no folder; "
                          "unset it or set it empty to test without the third-party suites")
    endif()
  endif()
elseif(IS_DIRECTORY ${huestrip_checkout}/../shared/testdata)
  get_filename_component(huestrip_suites ${huestrip_checkout}/../shared/testdata ABSOLUTE)
else()
  set(huestrip_suites "")
endif()

if(CMAKE_SCRIPT_MODE_FILE)
  message(NOTICE "HUESTRIP_TEST_PICTURES=${HUESTRIP_TEST_PICTURES}")
  message(NOTICE "HUESTRIP_TESTDATA=${huestrip_suites}")
else()
  # A path cached by an earlier build tree would hide the rule above.
  unset(HUESTRIP_TESTDATA CACHE)
  set(HUESTRIP_TESTDATA "${huestrip_suites}")
  if(HUESTRIP_TESTDATA STREQUAL "")
    message(STATUS "Test pictures: ${HUESTRIP_TEST_PICTURES}; no third-party suites (HUESTRIP_TESTDATA): "
                   "the tests of icon samples and BMP reference renderings are skipped")
  else()
    message(STATUS "Test pictures: ${HUESTRIP_TEST_PICTURES}; third-party suites: ${HUESTRIP_TESTDATA}")
  endif()
endif()
