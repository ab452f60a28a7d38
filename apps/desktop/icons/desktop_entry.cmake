# Writes the desktop entry from its template, in script mode (cmake -P) during the build
# and from the install step, where the prefix is the one `cmake --install` was given.
# In: TEMPLATE, OUTPUT, EXEC (the program's absolute path), NAME, VERSION, IDENTIFIER, COMPANY.
if(EXEC MATCHES "[\"`$\\\\]")
  message(FATAL_ERROR "the program's path cannot hold \" ` $ or \\ in a desktop entry: ${EXEC}")
endif()
set(VOVA_DESKTOP_EXEC "${EXEC}")
set(VOVA_PRODUCT_NAME "${NAME}")
set(VOVA_APP_VERSION "${VERSION}")
set(VOVA_APP_IDENTIFIER "${IDENTIFIER}")
set(VOVA_COMPANY_NAME "${COMPANY}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
