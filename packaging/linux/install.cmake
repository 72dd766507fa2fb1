# Linux: `cmake --install` rules and the Debian package (CPack).
include(GNUInstallDirs)

set(VC_CONFIG_DIR "/etc/valdorin-client" CACHE PATH "Folder of the installed config.ini (absolute)")
# Prefix-relative: systemd and udev search <prefix>/lib/... for both /usr and /usr/local.
set(VC_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "systemd unit folder below the prefix")
set(VC_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules folder below the prefix")

install(TARGETS valdorin-client-service valdorin-client-thin valdorin-client-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# config.ini: installed from the example only when none exists, so a reinstall never
# overwrites an edited file. (The package marks it as a conffile: dpkg keeps edits too.)
install(CODE "
  set(vc_config \"\$ENV{DESTDIR}${VC_CONFIG_DIR}/config.ini\")
  if(EXISTS \"\${vc_config}\")
    message(STATUS \"Keeping: \${vc_config}\")
  else()
    file(INSTALL DESTINATION \"${VC_CONFIG_DIR}\" TYPE FILE RENAME config.ini
         FILES \"${CMAKE_SOURCE_DIR}/config.example.ini\")
  endif()")
install(FILES ${CMAKE_SOURCE_DIR}/config.example.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The unit names the program by its installed path, which is known only at install time
# (cmake --install --prefix, or the package's /usr).
set(VC_UNIT_TEMPLATE ${CMAKE_CURRENT_SOURCE_DIR}/linux/valdorin-client.service.in)
set(VC_UNIT_STAGED ${CMAKE_CURRENT_BINARY_DIR}/unit/valdorin-client.service)
install(CODE "
  set(VC_SERVICE_VERSION \"${VC_SERVICE_VERSION}\")
  set(VC_CONFIG_DIR \"${VC_CONFIG_DIR}\")
  set(VC_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${VC_UNIT_TEMPLATE}\" \"${VC_UNIT_STAGED}\" @ONLY)")
install(FILES ${VC_UNIT_STAGED} DESTINATION ${VC_SYSTEMD_UNIT_DIR})
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/linux/70-valdorin-client.rules DESTINATION ${VC_UDEV_RULES_DIR})

# The Debian package.
set(VC_DEB_CONTROL ${CMAKE_CURRENT_BINARY_DIR}/deb)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.in ${VC_DEB_CONTROL}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
file(WRITE ${VC_DEB_CONTROL}/conffiles "${VC_CONFIG_DIR}/config.ini\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VC_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VC_SERVICE_VERSION})
set(CPACK_PACKAGE_VENDOR ${VC_PUBLISHER})
set(CPACK_PACKAGE_CONTACT "valdorin-client maintainers <valdorin-client@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workstation client of the Valdorin identification system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "valdorin-client-service watches a USB identity-document reader, a code scanner and an
infrared thermometer on serial ports and posts every document, code and measurement, with
periodic health reports, to the Valdorin server (systemd unit valdorin-client).
valdorin-client-thin opens the server's web front-end for this workstation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ca-certificates: the roots the service checks the server's certificate against
# (/etc/ssl/certs, compiled into the project's own libcurl); the shared libraries are found by
# the dependency scan.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser | passwd, ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${VC_DEB_CONTROL}/conffiles ${VC_DEB_CONTROL}/postinst ${VC_DEB_CONTROL}/prerm ${VC_DEB_CONTROL}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)

# The bill of materials and the third-party notices (packaging/sbom.py), made with the programs
# from their link lines: the package's documentation, the notices as its copyright file.
if(VC_SANITIZE STREQUAL "" AND NOT VC_FUZZ)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(VC_SBOM_DIR ${CMAKE_CURRENT_BINARY_DIR}/sbom)
  set(vc_sbom_programs)
  foreach(program valdorin-client-service valdorin-client-thin valdorin-client-check)
    list(APPEND vc_sbom_programs
      "${program}=$<TARGET_PROPERTY:${program},BINARY_DIR>/CMakeFiles/${program}.dir/link.txt")
  endforeach()
  list(JOIN vc_sbom_programs "|" vc_sbom_programs)
  set(vc_sbom_args --platform linux --name ${VC_PACKAGE_NAME} --version ${VC_SERVICE_VERSION} --publisher ${VC_PUBLISHER}
    --cxx ${CMAKE_CXX_COMPILER} --deps-prefix ${VC_DEPS_DIR}/linux --build-dir ${CMAKE_BINARY_DIR})
  list(JOIN vc_sbom_args "|" vc_sbom_args)
  add_custom_command(OUTPUT ${VC_SBOM_DIR}/bom.cdx.json ${VC_SBOM_DIR}/copyright
    COMMAND ${CMAKE_COMMAND} -DVC_SBOM_RUN=ON -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DPYTHON=${Python3_EXECUTABLE}
            -DSCRIPT=${CMAKE_CURRENT_SOURCE_DIR}/sbom.py "-DARGS=${vc_sbom_args}" "-DPROGRAMS=${vc_sbom_programs}"
            -DARTEFACT=${VC_PACKAGE_NAME}.deb -DBOM=${VC_SBOM_DIR}/bom.cdx.json -DNOTICES=${VC_SBOM_DIR}/copyright
            -P ${CMAKE_CURRENT_SOURCE_DIR}/sbom.cmake
    DEPENDS valdorin-client-service valdorin-client-thin valdorin-client-check
            ${CMAKE_CURRENT_SOURCE_DIR}/sbom.py ${CMAKE_CURRENT_SOURCE_DIR}/sbom.cmake
    COMMENT "Bill of materials and third-party notices of the Linux programs"
    VERBATIM)
  add_custom_target(vc_sbom ALL DEPENDS ${VC_SBOM_DIR}/bom.cdx.json ${VC_SBOM_DIR}/copyright)
  install(FILES ${VC_SBOM_DIR}/bom.cdx.json ${VC_SBOM_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The package's times from the commit (SOURCE_DATE_EPOCH, which CPack's DEB generator reads),
# set when cpack runs.
set(VC_CPACK_PROJECT_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/cpack-project-config.cmake)
file(WRITE ${VC_CPACK_PROJECT_CONFIG}
  "include(\"${CMAKE_CURRENT_SOURCE_DIR}/sbom.cmake\")\n"
  "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
  "  vc_source_date_epoch(vc_epoch \"${CMAKE_SOURCE_DIR}\")\n"
  "  set(ENV{SOURCE_DATE_EPOCH} \"\${vc_epoch}\")\n"
  "endif()\n")
set(CPACK_PROJECT_CONFIG_FILE ${VC_CPACK_PROJECT_CONFIG})
include(CPack)
