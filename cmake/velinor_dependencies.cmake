# The third-party libraries, as the same targets on both platforms:
#   nlohmann_json::nlohmann_json, velinor_icu (ICU's common library), GTest::*.
# Linux takes Debian's packages; the Windows build takes what scripts/cross-deps.sh built
# from Debian's sources into VELINOR_CROSS_PREFIX (header-only libraries are copied there,
# so no glibc header is ever on a Windows include path).
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
add_library(velinor_icu INTERFACE)
if(VELINOR_PLATFORM STREQUAL "windows")
  # Test programs list their cases when ctest runs (in the run's own Wine prefix, with its
  # wineserver), not after each link.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  find_path(VELINOR_CROSS_INCLUDE nlohmann/json.hpp REQUIRED)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                             "${VELINOR_CROSS_INCLUDE}")
  find_library(VELINOR_ICU_UC icuuc REQUIRED)
  find_library(VELINOR_ICU_DATA icudata REQUIRED)
  target_include_directories(velinor_icu SYSTEM INTERFACE "${VELINOR_CROSS_INCLUDE}")
  target_compile_definitions(velinor_icu INTERFACE U_STATIC_IMPLEMENTATION)
  target_link_libraries(velinor_icu INTERFACE "${VELINOR_ICU_UC}" "${VELINOR_ICU_DATA}" advapi32)
else()
  find_package(PkgConfig REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
  target_link_libraries(velinor_icu INTERFACE PkgConfig::ICU)
endif()
