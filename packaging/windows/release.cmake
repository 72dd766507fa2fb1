# Windows: the release zip and the NSIS installer (target `release`, not part of `all`).
find_program(VC_MAKENSIS makensis DOC "NSIS compiler (Debian package nsis)")

set(VC_RELEASE_BASE "${VC_PACKAGE_NAME}-${VC_SERVICE_VERSION}")
set(VC_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(VC_RELEASE_ZIP ${VC_RELEASE_DIR}/${VC_RELEASE_BASE}-win64.zip)
set(VC_RELEASE_SETUP ${VC_RELEASE_DIR}/${VC_RELEASE_BASE}-setup.exe)
set(VC_STAGE ${CMAKE_CURRENT_BINARY_DIR}/stage)

# Text files for Windows users get CRLF line ends.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/README.txt.in ${VC_STAGE}/README.txt
  @ONLY NEWLINE_STYLE CRLF)
file(READ ${CMAKE_SOURCE_DIR}/config.example.ini vc_example)
string(REPLACE "\r\n" "\n" vc_example "${vc_example}")
string(REPLACE "\n" "\r\n" vc_example "${vc_example}")
file(WRITE ${VC_STAGE}/config.example.ini.new "${vc_example}")
file(COPY_FILE ${VC_STAGE}/config.example.ini.new ${VC_STAGE}/config.example.ini ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/config.example.ini)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/installer.nsi.in ${VC_STAGE}/installer.nsi @ONLY)

set(vc_programs valdorin-client-service valdorin-client-thin)
set(vc_zip_root ${CMAKE_CURRENT_BINARY_DIR}/zip)
set(vc_zip_dir ${vc_zip_root}/${VC_RELEASE_BASE}-win64)
add_custom_command(OUTPUT ${VC_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${vc_zip_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${vc_zip_dir} ${VC_RELEASE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:valdorin-client-service> $<TARGET_FILE:valdorin-client-thin>
          ${VC_STAGE}/README.txt ${vc_zip_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${VC_STAGE}/config.example.ini ${vc_zip_dir}/config.ini
  COMMAND ${CMAKE_COMMAND} -E rm -f ${VC_RELEASE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${vc_zip_root}
          ${CMAKE_COMMAND} -E tar cf ${VC_RELEASE_ZIP} --format=zip ${VC_RELEASE_BASE}-win64
  DEPENDS ${vc_programs} ${VC_STAGE}/README.txt ${VC_STAGE}/config.example.ini
  COMMENT "Packing ${VC_RELEASE_BASE}-win64.zip"
  VERBATIM)

add_custom_command(OUTPUT ${VC_RELEASE_SETUP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VC_RELEASE_DIR}
  COMMAND ${VC_MAKENSIS} -V2 -INPUTCHARSET UTF8
          -DOUTFILE=${VC_RELEASE_SETUP}
          -DSTAGE_DIR=${VC_STAGE}
          -DSERVICE_SRC=$<TARGET_FILE:valdorin-client-service>
          -DTHIN_SRC=$<TARGET_FILE:valdorin-client-thin>
          -DSETUPCONFIG_SRC=$<TARGET_FILE:valdorin-client-setup-config>
          ${VC_STAGE}/installer.nsi
  DEPENDS ${vc_programs} valdorin-client-setup-config ${VC_STAGE}/installer.nsi
          ${VC_STAGE}/README.txt ${VC_STAGE}/config.example.ini
  COMMENT "Building ${VC_RELEASE_BASE}-setup.exe with makensis"
  VERBATIM)

if(VC_MAKENSIS)
  add_custom_target(release DEPENDS ${VC_RELEASE_ZIP} ${VC_RELEASE_SETUP})
else()
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "makensis was not found: install the Debian package nsis (scripts/setup.sh does)"
    COMMAND ${CMAKE_COMMAND} -E false)
endif()
