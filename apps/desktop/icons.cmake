# The program's icons and desktop entry. One source, vozero.svg (the mark the page draws),
# is rendered at build time into the bundle icons (32x32.png, 128x128.png, 128x128@2x.png)
# and the application icon's six sizes (16 to 256 pixels), which the window carries as
# resources. `cmake --install` puts the program, the icons (hicolor theme sizes) and the
# desktop entry under the prefix it is given.
# Windows-only resources (.ico, .icns, the version resource, the manifest) are not made.
find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
include(GNUInstallDirs)

# The identity fields come from the C++ configuration, where the program reads them too.
set(app_config_header ${CMAKE_CURRENT_SOURCE_DIR}/lib/include/vova/desktop/app_config.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${app_config_header})
file(READ ${app_config_header} app_config_text)
foreach(field ProductName AppVersion AppIdentifier CompanyName)
  if(NOT app_config_text MATCHES "k${field} = \"([^\"]+)\"")
    message(FATAL_ERROR "k${field} not found in ${app_config_header}")
  endif()
  set(vova_${field} ${CMAKE_MATCH_1})
endforeach()

set(icon_source ${CMAKE_CURRENT_SOURCE_DIR}/icons/vozero.svg)
set(icon_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(vova_app_icon_sizes 16 24 32 48 64 256)
set(icon_outputs)
set(icon_args)
foreach(size ${vova_app_icon_sizes} 128)
  list(APPEND icon_outputs ${icon_dir}/${size}x${size}.png)
  list(APPEND icon_args ${icon_dir}/${size}x${size}.png=${size})
endforeach()
list(APPEND icon_outputs ${icon_dir}/128x128@2x.png)
list(APPEND icon_args ${icon_dir}/128x128@2x.png=256)

add_executable(vova_render_icons icons/render_icons.cc)
target_link_libraries(vova_render_icons PRIVATE Qt6::Gui Qt6::Svg)
add_custom_command(
  OUTPUT ${icon_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  COMMAND vova_render_icons ${icon_source} ${icon_args}
  DEPENDS ${icon_source} vova_render_icons
  COMMENT "Rendering the program's icons"
  VERBATIM)

# The desktop entry of the build tree, pointing at the program there: what the tests check.
set(desktop_entry_template ${CMAKE_CURRENT_SOURCE_DIR}/icons/vozero.desktop.in)
set(desktop_entry_script ${CMAKE_CURRENT_SOURCE_DIR}/icons/desktop_entry.cmake)
set(desktop_entry_name ${vova_AppIdentifier}.desktop)
set(desktop_entry_fields -DNAME=${vova_ProductName} -DVERSION=${vova_AppVersion}
    -DIDENTIFIER=${vova_AppIdentifier} -DCOMPANY=${vova_CompanyName})
add_custom_command(
  OUTPUT ${icon_dir}/${desktop_entry_name}
  COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${desktop_entry_template} -DOUTPUT=${icon_dir}/${desktop_entry_name}
          -DEXEC=$<TARGET_FILE:vova_desktop> ${desktop_entry_fields} -P ${desktop_entry_script}
  DEPENDS ${desktop_entry_template} ${desktop_entry_script} ${app_config_header}
  VERBATIM)
add_custom_target(vova_desktop_entry ALL DEPENDS ${icon_dir}/${desktop_entry_name})

# The application icon's sizes as resources of the program, for its window.
add_library(vova_desktop_icons STATIC icons/app_icon.cc)
target_include_directories(vova_desktop_icons PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/icons)
target_link_libraries(vova_desktop_icons PUBLIC Qt6::Gui)
list(JOIN vova_app_icon_sizes "," icon_size_list)
target_compile_definitions(vova_desktop_icons PRIVATE "VOVA_APP_ICON_SIZES=${icon_size_list}")
set(app_icon_files)
foreach(size ${vova_app_icon_sizes})
  list(APPEND app_icon_files ${icon_dir}/${size}x${size}.png)
endforeach()
qt_add_resources(vova_desktop_icons "app_icons" PREFIX "/icons" BASE ${icon_dir} FILES ${app_icon_files})

# With the program (shell/CMakeLists.txt): its installed files.
foreach(size ${vova_app_icon_sizes} 128)
  install(FILES ${icon_dir}/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${vova_AppIdentifier}.png)
endforeach()
install(FILES ${icon_dir}/128x128@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128@2/apps
        RENAME ${vova_AppIdentifier}.png)
# Written at install time: only then is the prefix known.
install(CODE "
  set(entry \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${desktop_entry_name}\")
  message(STATUS \"Installing: \${entry}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" -DTEMPLATE=${desktop_entry_template} \"-DOUTPUT=\${entry}\"
                  \"-DEXEC=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/vova_desktop\"
                  \"-DNAME=${vova_ProductName}\" -DVERSION=${vova_AppVersion}
                  -DIDENTIFIER=${vova_AppIdentifier} \"-DCOMPANY=${vova_CompanyName}\"
                  -P ${desktop_entry_script} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR \"the desktop entry could not be written\")
  endif()")

if(VOVA_BUILD_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  add_test(NAME vova_desktop_install
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/install-test
                   -DVALIDATE=${DESKTOP_FILE_VALIDATE} -DIDENTIFIER=${vova_AppIdentifier}
                   "-DVERSION_TEXT=${vova_ProductName} ${vova_AppVersion}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/icons/install_test.cmake)
endif()
