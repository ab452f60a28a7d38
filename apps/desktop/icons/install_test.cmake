# `cmake --install` into a fresh prefix, then what a Linux desktop finds there: the program
# (its --version), the desktop entry (valid, pointing at the installed program) and the mark
# in every hicolor size, each a 32-bit RGBA PNG of its size. The prefix is removed after.
# In: BUILD_DIR, PREFIX, VALIDATE (desktop-file-validate), IDENTIFIER, VERSION_TEXT.
function(fail what)
  file(REMOVE_RECURSE "${PREFIX}")
  message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed)
  fail("cmake --install failed:\n${log}")
endif()

set(program "${PREFIX}/bin/vova_desktop")
execute_process(COMMAND "${program}" --version RESULT_VARIABLE failed OUTPUT_VARIABLE printed)
if(failed OR NOT printed STREQUAL "${VERSION_TEXT}\n")
  fail("${program} --version printed '${printed}', not '${VERSION_TEXT}'")
endif()

set(entry "${PREFIX}/share/applications/${IDENTIFIER}.desktop")
execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE failed OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(failed OR NOT log STREQUAL "")
  fail("desktop-file-validate ${entry}:\n${log}")
endif()
file(STRINGS "${entry}" exec_line REGEX "^Exec=")
if(NOT exec_line STREQUAL "Exec=\"${program}\"")
  fail("the entry runs '${exec_line}', not the installed program")
endif()

foreach(dir_size 16x16:16 24x24:24 32x32:32 48x48:48 64x64:64 128x128:128 256x256:256 128x128@2:256)
  string(REPLACE ":" ";" pair "${dir_size}")
  list(GET pair 0 dir)
  list(GET pair 1 size)
  set(icon "${PREFIX}/share/icons/hicolor/${dir}/apps/${IDENTIFIER}.png")
  if(NOT EXISTS "${icon}")
    fail("no icon ${icon}")
  endif()
  # The PNG header: width and height (4 bytes each), bit depth 8 and colour type 6 (RGBA).
  file(READ "${icon}" header OFFSET 16 LIMIT 10 HEX)
  math(EXPR want_hex "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${want_hex}" 2 -1 want_hex)
  string(LENGTH "${want_hex}" digits)
  math(EXPR pad "8 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  string(TOLOWER "${zeros}${want_hex}" side)
  if(NOT header STREQUAL "${side}${side}0806")
    fail("${icon} is not a ${size}-pixel 32-bit PNG (header ${header})")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
