# Windows: the release zip, the NSIS installer and the MSI (target `release`, not part of `all`),
# signed when a certificate is given. The work is done at build time by package.cmake, which
# the tests run too (with a throwaway certificate, or another version for an upgrade).
find_program(VC_MAKENSIS makensis DOC "NSIS compiler (Debian package nsis)")
find_program(VC_WIXL wixl DOC "MSI compiler (Debian package wixl)")
find_program(VC_MSIBUILD msibuild DOC "MSI table editor (Debian package msitools)")
find_program(VC_MSIINFO msiinfo DOC "MSI table reader (Debian package msitools)")
find_program(VC_OSSLSIGNCODE osslsigncode DOC "Authenticode signing tool (Debian package osslsigncode)")
set(VC_SIGN_PKCS12 "" CACHE FILEPATH
  "PKCS#12 file (certificate and key) that signs the release files; its password is read from the environment variable VC_SIGN_PASSWORD at build time. Empty: unsigned.")
set(VC_SIGN_TIMESTAMP_URL "" CACHE STRING
  "RFC 3161 time-stamping server for the signatures; needed with VC_SIGN_PKCS12 unless VC_SIGN_NO_TIMESTAMP is ON")
option(VC_SIGN_NO_TIMESTAMP
  "Sign without a time stamp (test builds only: such signatures stop verifying when the certificate expires)" OFF)

# package.cmake says the same when it is run with these settings.
set(VC_SIGN_NO_TIMESTAMP_TEXT
  "VC_SIGN_PKCS12 is set but VC_SIGN_TIMESTAMP_URL is not: signatures without a time stamp stop verifying when the certificate expires. Set VC_SIGN_TIMESTAMP_URL to your certificate authority's RFC 3161 time-stamping server, or, for a test build only, -DVC_SIGN_NO_TIMESTAMP=ON")
set(VC_RELEASE_BASE "${VC_PACKAGE_NAME}-${VC_SERVICE_VERSION}")
set(VC_RELEASE_DIR ${CMAKE_BINARY_DIR}/release)
set(VC_RELEASE_ZIP ${VC_RELEASE_DIR}/${VC_RELEASE_BASE}-win64.zip)
set(VC_RELEASE_SETUP ${VC_RELEASE_DIR}/${VC_RELEASE_BASE}-setup.exe)
set(VC_RELEASE_MSI ${VC_RELEASE_DIR}/${VC_RELEASE_BASE}-x64.msi)
set(VC_STAGE ${CMAKE_CURRENT_BINARY_DIR}/stage)
# The MSI's UpgradeCode never changes: every version of the package upgrades every other.
set(VC_MSI_UPGRADE_CODE "6FE4892D-4637-4C29-B538-BBB00004D293")
set(VC_MSI_MISSING_VALUES
  "A new installation needs the server address and the workstation id: msiexec /i ${VC_PACKAGE_NAME}-VERSION-x64.msi SERVERURL=https://... CLIENTID=... (or CLIENTIDFROM=COMPUTERNAME)")
# Why CLIENTIDFROM is refused; like the text above, also set as a property so the log shows it.
set(VC_MSI_CLIENTIDFROM_BOTH "Give either CLIENTID or CLIENTIDFROM, not both.")
set(VC_MSI_CLIENTIDFROM_VALUE "CLIENTIDFROM takes only COMPUTERNAME (this computer's name as the workstation id).")
# The MSI's own refusals (launch conditions), each with what to do.
set(VC_MSI_NOT_PRIVILEGED
  "${VC_PACKAGE_NAME} installs for all users and needs an administrator: run msiexec from an elevated command prompt, or deploy it with a tool that installs as SYSTEM.")
set(VC_MSI_PER_USER
  "${VC_PACKAGE_NAME} installs only for all users (per machine): leave out ALLUSERS and MSIINSTALLPERUSER.")
set(VC_MSI_ROLLBACK_DISABLED
  "Windows Installer's rollback is disabled on this computer (DisableRollback policy), and ${VC_PACKAGE_NAME} needs it to keep config.ini safe: enable rollback, then run the installation again.")
set(VC_MSI_MAINTENANCE_SETTINGS
  "${VC_PACKAGE_NAME} is installed already: only an administrator may change its settings (SERVERURL, CLIENTID, CLIENTIDFROM, CHECKCERTIFICATE, CLIENTCERTIFICATE, DESKO, CODEREADERPORT, IRTEMPPORT). Run msiexec from an elevated command prompt as an administrator, or leave the settings out.")
set(VC_MSI_NSIS_PRESENT
  "${VC_PACKAGE_NAME} is installed on this workstation by its setup program (setup.exe): remove that installation first (Apps and Features, which keeps config.ini), then install the MSI.")
set(VC_MSI_FOREIGN_SERVICE
  "A service named ${VC_PACKAGE_NAME} is registered for a program outside the folder C:\\Program Files\\${VC_PACKAGE_NAME} (sc qc ${VC_PACKAGE_NAME} shows it): remove that service first (the program's -service uninstall, or the installation that registered it), then install the MSI.")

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
# The service's registration as "-service install" writes it (service/winsvc/registration.hpp); the
# MSI's test compares the two.
set(VC_SERVICE_ENVIRONMENT "installed=true")
set(VC_EVENT_SOURCE_KEY "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\${VC_PACKAGE_NAME}")
set(VC_EVENT_MESSAGE_FILE "%SystemRoot%\\System32\\EventCreate.exe")
set(VC_EVENT_TYPES_SUPPORTED 7)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/windows/valdorin-client.wxs.in ${VC_STAGE}/valdorin-client.wxs @ONLY)

# The product's icon (the launcher's, built with it) for the setup, its uninstaller and window.
get_property(VC_PRODUCT_ICON GLOBAL PROPERTY VC_PRODUCT_ICON)

# The bill of materials and notices: sbom.py reads each program's link line (this build
# tree's link.txt) and the versions the dependency scripts recorded (packaging/sbom.cmake).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(vc_sbom_programs)
foreach(program valdorin-client-service valdorin-client-thin valdorin-client-check valdorin-client-setup-config)
  list(APPEND vc_sbom_programs
    "${program}.exe=$<TARGET_PROPERTY:${program},BINARY_DIR>/CMakeFiles/${program}.dir/link.txt")
endforeach()
set(vc_sbom_args --platform windows --name "${VC_PACKAGE_NAME}" --version "${VC_SERVICE_VERSION}" --publisher "${VC_PUBLISHER}"
  --cxx "${CMAKE_CXX_COMPILER}" --deps-prefix "${VC_DEPS_PREFIX}" --build-dir "${CMAKE_BINARY_DIR}")
# As settings: "|" between the items (a ";" would split the settings' own list).
list(JOIN vc_sbom_args "|" vc_sbom_args)
list(JOIN vc_sbom_programs "|" vc_sbom_programs)

# Everything package.cmake needs, as settings that a caller's -D comes before.
set(vc_settings
  NAME "${VC_PACKAGE_NAME}"
  VERSION "${VC_SERVICE_VERSION}"
  PUBLISHER "${VC_PUBLISHER}"
  PARTS "zip,setup,msi"
  OUT_DIR "${VC_RELEASE_DIR}"
  WORK_DIR "${CMAKE_CURRENT_BINARY_DIR}/work"
  STAGE_DIR "${VC_STAGE}"
  SERVICE_EXE "$<TARGET_FILE:valdorin-client-service>"
  THIN_EXE "$<TARGET_FILE:valdorin-client-thin>"
  CHECK_EXE "$<TARGET_FILE:valdorin-client-check>"
  SETUPCONFIG_EXE "$<TARGET_FILE:valdorin-client-setup-config>"
  PRODUCT_ICON "${VC_PRODUCT_ICON}"
  MAKENSIS "${VC_MAKENSIS}"
  WIXL "${VC_WIXL}"
  MSIBUILD "${VC_MSIBUILD}"
  MSIINFO "${VC_MSIINFO}"
  OSSLSIGNCODE "${VC_OSSLSIGNCODE}"
  SIGN_PKCS12 "${VC_SIGN_PKCS12}"
  SIGN_TIMESTAMP_URL "${VC_SIGN_TIMESTAMP_URL}"
  SIGN_NO_TIMESTAMP "${VC_SIGN_NO_TIMESTAMP}"
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  PYTHON "${Python3_EXECUTABLE}"
  SBOM_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/sbom.py"
  SBOM_ARGS "${vc_sbom_args}"
  SBOM_PROGRAMS "${vc_sbom_programs}")
set(vc_settings_text "# Written by release.cmake: what package.cmake builds from.\n")
while(vc_settings)
  list(POP_FRONT vc_settings vc_name vc_value)
  string(APPEND vc_settings_text "if(NOT DEFINED ${vc_name})\n  set(${vc_name} \"${vc_value}\")\nendif()\n")
endwhile()
set(VC_PACKAGE_SETTINGS ${CMAKE_CURRENT_BINARY_DIR}/package-settings.cmake)
file(GENERATE OUTPUT ${VC_PACKAGE_SETTINGS} CONTENT "${vc_settings_text}")

set(vc_programs valdorin-client-service valdorin-client-thin valdorin-client-check valdorin-client-setup-config)
add_custom_command(OUTPUT ${VC_RELEASE_ZIP} ${VC_RELEASE_SETUP} ${VC_RELEASE_MSI}
  COMMAND ${CMAKE_COMMAND} -DSETTINGS=${VC_PACKAGE_SETTINGS} -P ${CMAKE_CURRENT_SOURCE_DIR}/windows/package.cmake
  DEPENDS ${vc_programs} ${VC_PRODUCT_ICON} ${VC_PACKAGE_SETTINGS} ${CMAKE_CURRENT_SOURCE_DIR}/windows/package.cmake
          ${PROJECT_SOURCE_DIR}/cmake/program_version.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/sbom.py ${CMAKE_CURRENT_SOURCE_DIR}/sbom.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/windows/release_zip.py ${CMAKE_CURRENT_SOURCE_DIR}/windows/msi_summary_times.py
          ${VC_STAGE}/installer.nsi ${VC_STAGE}/valdorin-client.wxs ${VC_STAGE}/README.txt ${VC_STAGE}/config.example.ini
  COMMENT "Packing ${VC_RELEASE_BASE}: zip, setup.exe (makensis), x64.msi (wixl)"
  VERBATIM)

if(NOT VC_MAKENSIS OR NOT VC_WIXL OR NOT VC_MSIBUILD OR NOT VC_MSIINFO)
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "makensis, wixl, msibuild or msiinfo was not found: install the Debian packages nsis, wixl and msitools (scripts/setup.sh does)"
    COMMAND ${CMAKE_COMMAND} -E false)
elseif(VC_SIGN_PKCS12 AND NOT VC_OSSLSIGNCODE)
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "VC_SIGN_PKCS12 is set but osslsigncode was not found: install the Debian package osslsigncode"
    COMMAND ${CMAKE_COMMAND} -E false)
elseif(VC_SIGN_PKCS12 AND NOT VC_SIGN_TIMESTAMP_URL AND NOT VC_SIGN_NO_TIMESTAMP)
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "${VC_SIGN_NO_TIMESTAMP_TEXT}"
    COMMAND ${CMAKE_COMMAND} -E false)
else()
  add_custom_target(release DEPENDS ${VC_RELEASE_ZIP} ${VC_RELEASE_SETUP} ${VC_RELEASE_MSI})
endif()
