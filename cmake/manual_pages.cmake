# Manual pages are written in roff beside the program they describe and
# installed gzip-compressed (-9n: no name or time stamp, so the same page
# makes the same bytes) under share/man/manN.
include(GNUInstallDirs)
find_program(QM_GZIP gzip REQUIRED)

# qm_install_manual_page(PAGE): PAGE is a roff file named NAME.SECTION.
function(qm_install_manual_page page)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(compressed ${CMAKE_BINARY_DIR}/man/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -DGZIP=${QM_GZIP} -DINPUT=${page} -DOUTPUT=${compressed}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${page} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing the manual page ${name}")
  add_custom_target(manual_page_${name} ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
