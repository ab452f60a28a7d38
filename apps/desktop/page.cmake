# The page: built with npm from web/ into the build tree, then packed into a C++ source by
# vova_embed_page. The npm packages come from `npm ci` (scripts/setup.sh).

set(page_dir ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(page_out ${CMAKE_CURRENT_BINARY_DIR}/page)
if(NOT EXISTS ${page_dir}/node_modules)
  message(FATAL_ERROR "Page packages missing: run `npm ci` in ${page_dir}")
endif()
find_program(NPM npm REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${page_dir}/src/*)
list(FILTER page_sources EXCLUDE REGEX "\\.test\\.tsx?$")

add_executable(vova_embed_page tools/embed_page.cc)
target_link_libraries(vova_embed_page PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/page_assets_data.cc
  COMMAND ${CMAKE_COMMAND} -E env VOVA_SERVER_ORIGIN=${VOVA_SERVER_ORIGIN}
          ${NPM} run --silent build -- --outDir ${page_out} --emptyOutDir --logLevel warn
  COMMAND vova_embed_page ${page_out} ${CMAKE_CURRENT_BINARY_DIR}/page_assets_data.cc
  DEPENDS ${page_sources} ${page_dir}/index.html ${page_dir}/vite.config.ts
          ${page_dir}/package-lock.json ${page_dir}/tsconfig.json vova_embed_page
  WORKING_DIRECTORY ${page_dir}
  COMMENT "Building and embedding the page"
  VERBATIM)

add_library(vova_desktop_page STATIC ${CMAKE_CURRENT_BINARY_DIR}/page_assets_data.cc)
target_link_libraries(vova_desktop_page PUBLIC vova_desktop_lib)

if(VOVA_BUILD_TESTS)
  add_test(NAME desktop_page_vitest COMMAND ${NPM} exec --offline -- vitest run
           WORKING_DIRECTORY ${page_dir})
  # The whole page suite, each worker running its files in turn (vite.config.ts): about 15 s on
  # a two-core machine; the time-out leaves room for a busy one.
  set_tests_properties(desktop_page_vitest PROPERTIES TIMEOUT 300)
endif()

if(VOVA_BUILD_TESTS)
  find_program(NODE node REQUIRED)
  add_test(NAME desktop_page_devbridge_chromium
           COMMAND ${NODE} tests/devbridge.browser.mjs $<TARGET_FILE:vova_devbridge> ${page_out}
           WORKING_DIRECTORY ${page_dir})
  foreach(journey onboarding add_device update_notice files shell messages call)
    add_test(NAME desktop_page_${journey}_chromium
             COMMAND ${NODE} tests/${journey}.browser.mjs $<TARGET_FILE:vova_devbridge>
                     $<TARGET_FILE:vova_test_server_program> ${page_out}
             WORKING_DIRECTORY ${page_dir})
    # The bridges and servers take free ports, so these tests run beside any other.
    set_tests_properties(desktop_page_${journey}_chromium PROPERTIES TIMEOUT 300)
  endforeach()
  # A test stopped by a wait that ran out saves its pages' screenshots there.
  set_tests_properties(desktop_page_devbridge_chromium desktop_page_onboarding_chromium
    desktop_page_add_device_chromium desktop_page_update_notice_chromium desktop_page_files_chromium
    desktop_page_shell_chromium desktop_page_messages_chromium desktop_page_call_chromium
    PROPERTIES ENVIRONMENT VOVA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output)
  # 300 sends and a 10 000-message thread: near four minutes on a busy two-core machine.
  set_tests_properties(desktop_page_messages_chromium PROPERTIES TIMEOUT 600)
  set_tests_properties(desktop_page_devbridge_chromium PROPERTIES TIMEOUT 300)
  # The whole product in one run: five clients, the first in the real window offscreen (this
  # file is read only when the window is built), three accounts made through Argon2id.
  add_test(NAME desktop_page_journey
           COMMAND ${NODE} tests/journey.browser.mjs $<TARGET_FILE:vova_devbridge>
                   $<TARGET_FILE:vova_test_server_program> ${page_out} $<TARGET_FILE:vova_desktop>
           WORKING_DIRECTORY ${page_dir})
  set_tests_properties(desktop_page_journey PROPERTIES TIMEOUT 900
                       ENVIRONMENT VOVA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output)
endif()

if(VOVA_BUILD_TESTS)
  # The real window, offscreen, driven by the same browser-test harness.
  add_test(NAME desktop_page_window_offscreen
           COMMAND ${NODE} tests/desktop_window.browser.mjs $<TARGET_FILE:vova_desktop>
                   $<TARGET_FILE:vova_test_server_program>
           WORKING_DIRECTORY ${page_dir})
  set_tests_properties(desktop_page_window_offscreen PROPERTIES TIMEOUT 300
                       ENVIRONMENT VOVA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output)
  # Closing the window while commands run: the program ends at once, the profile survives.
  add_test(NAME desktop_page_window_close
           COMMAND ${NODE} tests/close.browser.mjs $<TARGET_FILE:vova_desktop>
                   $<TARGET_FILE:vova_test_server_program>
           WORKING_DIRECTORY ${page_dir})
  set_tests_properties(desktop_page_window_close PROPERTIES TIMEOUT 300
                       ENVIRONMENT VOVA_TEST_OUTPUT=${CMAKE_BINARY_DIR}/test-output)
endif()

if(VOVA_BUILD_TESTS)
  # The longest tests start first (their seconds on a two-core machine), so that a parallel
  # run does not end with one of them running alone.
  set_tests_properties(desktop_page_messages_chromium PROPERTIES COST 132)
  set_tests_properties(desktop_page_journey PROPERTIES COST 77)
  set_tests_properties(desktop_page_shell_chromium desktop_page_add_device_chromium PROPERTIES COST 35)
endif()
