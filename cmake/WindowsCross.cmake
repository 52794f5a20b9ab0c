# What the Windows cross build takes from the build machine: the header-only JSON library of
# /usr/include (without the rest of that folder, whose headers are the Linux C library's), and
# GoogleTest built from Debian's source under /usr/src/googletest.
set(ORVELLE_JSON_HEADERS /usr/include/nlohmann CACHE PATH "Folder of nlohmann/json.hpp")
set(ORVELLE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source folder")

if(NOT EXISTS ${ORVELLE_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "No ${ORVELLE_JSON_HEADERS}/json.hpp (nlohmann-json3-dev)")
endif()
set(orvelle_json_root ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${orvelle_json_root})
file(CREATE_LINK ${ORVELLE_JSON_HEADERS} ${orvelle_json_root}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${orvelle_json_root})

if(ORVELLE_BUILD_TESTS)
  if(NOT EXISTS ${ORVELLE_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest source in ${ORVELLE_GTEST_SOURCE} (googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ORVELLE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # Every test program runs under Wine, in the build's own Wine prefix, with a display.
  set(ORVELLE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The tests' Wine prefix")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_SOURCE_DIR}/tests/windows/wine-run.sh --prefix ${ORVELLE_WINEPREFIX})
endif()
