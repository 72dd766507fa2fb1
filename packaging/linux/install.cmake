# Linux: `cmake --install` rules and the Debian package (CPack).
include(GNUInstallDirs)

set(VC_CONFIG_DIR "/etc/valdorin-client" CACHE PATH "Folder of the installed config.ini (absolute)")
# Prefix-relative: systemd and udev search <prefix>/lib/... for both /usr and /usr/local.
set(VC_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING "systemd unit folder below the prefix")
set(VC_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "udev rules folder below the prefix")

install(TARGETS valdorin-client-service valdorin-client-thin valdorin-client-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# config.ini: installed from the example only when none exists, so a reinstall never
# overwrites an edited file. (The package does not carry it: its postinst makes it from the
# example and the debconf answers, below.)
install(CODE "
  set(vc_config \"\$ENV{DESTDIR}${VC_CONFIG_DIR}/config.ini\")
  if(EXISTS \"\${vc_config}\")
    message(STATUS \"Keeping: \${vc_config}\")
  else()
    file(INSTALL DESTINATION \"${VC_CONFIG_DIR}\" TYPE FILE RENAME config.ini
         FILES \"${CMAKE_SOURCE_DIR}/config.example.ini\")
  endif()")
install(FILES ${CMAKE_SOURCE_DIR}/config.example.ini DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The package's postinst makes config.ini from this copy (a system may leave out
# /usr/share/doc).
install(FILES ${CMAKE_SOURCE_DIR}/config.example.ini DESTINATION ${CMAKE_INSTALL_DATADIR}/${VC_PACKAGE_NAME})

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

# The Debian package. config.ini is no conffile: the config script asks for its settings
# (debconf), the postinst writes them into it and ucf keeps it registered to the package.
set(VC_DEB_CONTROL ${CMAKE_CURRENT_BINARY_DIR}/deb)
set(VC_DEB_PREFIX /usr)
set(VC_CONFIG_EXAMPLE ${VC_DEB_PREFIX}/${CMAKE_INSTALL_DATADIR}/${VC_PACKAGE_NAME}/config.example.ini)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/linux/config-ini.sh VC_CONFIG_INI_FUNCTIONS)
string(STRIP "${VC_CONFIG_INI_FUNCTIONS}" VC_CONFIG_INI_FUNCTIONS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/linux/config-ini.sh)
foreach(script config postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/${script}.in ${VC_DEB_CONTROL}/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/templates.in ${VC_DEB_CONTROL}/templates @ONLY)
# The staged config.ini stays out of the package; its changelog and lintian overrides go in
# (cpack-pre-build.cmake.in).
get_filename_component(VC_CONFIG_PARENT ${VC_CONFIG_DIR} DIRECTORY)
set(VC_LINTIAN_OVERRIDES ${CMAKE_CURRENT_SOURCE_DIR}/linux/lintian-overrides)
set(VC_SYSTEM_CURL_BOOL OFF)
if(VC_SYSTEM_CURL)
  set(VC_SYSTEM_CURL_BOOL ON)
endif()
set(VC_CPACK_PRE_BUILD ${CMAKE_CURRENT_BINARY_DIR}/cpack-pre-build.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${VC_CPACK_PRE_BUILD})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VC_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${VC_SERVICE_VERSION})
set(CPACK_PACKAGE_VENDOR ${VC_PUBLISHER})
set(CPACK_PACKAGE_CONTACT "valdorin-client maintainers <valdorin-client@example.org>" CACHE STRING
  "Maintainer field of the Debian package")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/linux/cpack-pre-build.cmake.in ${VC_CPACK_PRE_BUILD} @ONLY)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workstation client of the Valdorin identification system")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "valdorin-client-service watches a USB identity-document reader, a code scanner and an
infrared thermometer on serial ports and posts every document, code and measurement, with
periodic health reports, to the Valdorin server (systemd unit valdorin-client).
valdorin-client-thin opens the server's web front-end for this workstation.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${VC_DEB_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ca-certificates: the roots the service checks the server's certificate against
# (/etc/ssl/certs, compiled into the project's own libcurl); debconf and ucf: the settings
# asked at installation and config.ini; the shared libraries are found by the dependency scan.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser | passwd, ca-certificates, debconf (>= 0.5) | debconf-2.0, ucf")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${VC_DEB_CONTROL}/config ${VC_DEB_CONTROL}/templates ${VC_DEB_CONTROL}/postinst ${VC_DEB_CONTROL}/prerm
  ${VC_DEB_CONTROL}/postrm)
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
