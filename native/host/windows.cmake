# The Windows host: Win32 + WebView2, linked into Velinor.exe as a static library. WebView2's
# header comes from the SDK that scripts/webview2-sdk.sh restores from NuGet (never committed);
# its loader DLL is loaded at run time from beside the program, so nothing of WebView2 is
# linked in and a missing loader is a dialog, not a loader error.
set(VELINOR_WEBVIEW2_SDK "" CACHE PATH "Folder printed by scripts/webview2-sdk.sh")
if(NOT EXISTS "${VELINOR_WEBVIEW2_SDK}/include/WebView2.h")
  message(FATAL_ERROR "VELINOR_WEBVIEW2_SDK must name the folder scripts/webview2-sdk.sh prints")
endif()
find_library(VELINOR_BROTLI_DEC brotlidec REQUIRED)

# The engine-free rules both hosts share: asset table, content policy, bridge protocol,
# window-state store.
add_library(velinor_host_rules STATIC
  src/page_assets.cpp src/bridge_protocol.cpp src/window_state.cpp)
target_include_directories(velinor_host_rules PUBLIC src include ${CMAKE_SOURCE_DIR}/native/core/include)
target_include_directories(velinor_host_rules SYSTEM PUBLIC "${VELINOR_CROSS_INCLUDE}")
target_link_libraries(velinor_host_rules PUBLIC velinor_base nlohmann_json::nlohmann_json
                      "${VELINOR_BROTLI_DEC}")
velinor_strict(velinor_host_rules)

# The WebView2 SDK's header (with the one-line EventToken.h it expects) as a system include:
# its MSVC pragmas and style are not ours to warn about.
add_library(velinor_webview2_sdk INTERFACE)
target_include_directories(velinor_webview2_sdk SYSTEM INTERFACE "${VELINOR_WEBVIEW2_SDK}/include")

add_library(velinor_host STATIC
  src/win32_host.cpp src/win32_window.cpp src/win32_main_thread.cpp src/win32_session.cpp
  src/win32_services.cpp src/win32_notice.cpp src/webview2_loader.cpp
  src/webview2_resources.cpp src/webview2_policies.cpp src/webview2_edit_history_menu.cpp "${asset_out}/asset_table.cpp")
target_link_libraries(velinor_host PUBLIC velinor_host_rules velinor_platform
                      PRIVATE velinor_webview2_sdk ole32 shell32 shlwapi user32 uuid)
velinor_strict(velinor_host)

# The program's resources: icon (from the page's icon), manifest, version information.
set(icon_svg "${page_dir}/icon.svg")
if(NOT EXISTS "${icon_svg}")
  set(icon_svg "${CMAKE_CURRENT_SOURCE_DIR}/placeholder/icon.svg")
endif()
set(VELINOR_ICON "${CMAKE_CURRENT_BINARY_DIR}/velinor.ico")
add_custom_command(
  OUTPUT "${VELINOR_ICON}"
  COMMAND ${CMAKE_COMMAND} -DSVG=${icon_svg} -DOUT=${VELINOR_ICON}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/icon -P "${CMAKE_CURRENT_SOURCE_DIR}/windows/make_icon.cmake"
  DEPENDS "${icon_svg}" "${CMAKE_CURRENT_SOURCE_DIR}/windows/make_icon.cmake"
  COMMENT "Making Velinor.exe's icon from ${icon_svg}"
  VERBATIM)
set(VELINOR_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/windows/velinor.manifest")
configure_file(windows/velinor.rc.in "${CMAKE_CURRENT_BINARY_DIR}/velinor.rc" @ONLY)
set(VELINOR_RESOURCES "${CMAKE_CURRENT_BINARY_DIR}/velinor.rc" PARENT_SCOPE)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/velinor.rc" PROPERTIES
  OBJECT_DEPENDS "${VELINOR_ICON};${VELINOR_MANIFEST}")
add_custom_target(velinor_icon DEPENDS "${VELINOR_ICON}")
set(VELINOR_WEBVIEW2_LOADER "${VELINOR_WEBVIEW2_SDK}/bin/WebView2Loader.dll" PARENT_SCOPE)

velinor_host_rule_tests()

# The program started as a user starts it, under Wine: without the runtime, without the loader,
# with a loader whose environment fails, and with a stand-in loader whose doubles of the
# environment, controller and webview let the host's wiring run (tests/windows/).
add_library(webview2_stand_in SHARED tests/windows/webview2_stand_in.c)
target_link_libraries(webview2_stand_in PRIVATE velinor_webview2_sdk shlwapi ole32 user32)
target_compile_options(webview2_stand_in PRIVATE -Wall)
target_link_options(webview2_stand_in PRIVATE -static-libgcc)
set_target_properties(webview2_stand_in PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/stand-in")

# The browser the shell hands addresses to in the tests' Wine prefix: writes them down.
set(url_log "${CMAKE_CURRENT_BINARY_DIR}/opened-urls.log")
file(CONFIGURE OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/log-url.sh"
     CONTENT "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '${url_log}'\n")
file(CHMOD "${CMAKE_CURRENT_BINARY_DIR}/log-url.sh" PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

add_executable(windows_start_tests tests/windows/windows_start_tests.cpp)
target_link_libraries(windows_start_tests PRIVATE nlohmann_json::nlohmann_json GTest::gtest_main
                      velinor_windows_test_support shell32 ole32 advapi32)
target_compile_definitions(windows_start_tests PRIVATE
  VELINOR_EXE="$<TARGET_FILE:velinor>"
  VELINOR_REAL_LOADER="${VELINOR_WEBVIEW2_SDK}/bin/WebView2Loader.dll"
  VELINOR_STAND_IN_LOADER="$<TARGET_FILE:webview2_stand_in>"
  VELINOR_URL_SCRIPT="${CMAKE_CURRENT_BINARY_DIR}/log-url.sh"
  VELINOR_URL_LOG="${url_log}"
  VELINOR_PAGE_DIR="${page_dir}")
add_dependencies(windows_start_tests velinor webview2_stand_in)
velinor_strict(windows_start_tests)
# One test of CTest: its cases share the prefix's browser setting and window-state file, so
# they run one after the other, and the wiring's run serves all of its checks.
add_test(NAME windows_start_tests COMMAND windows_start_tests)
set_tests_properties(windows_start_tests PROPERTIES TIMEOUT 900)
