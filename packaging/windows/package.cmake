# Packs the Windows release: the zip, the NSIS installer and the MSI, each signed when a
# certificate is given. Run at build time by the release target:
#   cmake -DSETTINGS=<build>/packaging/package-settings.cmake -P package.cmake
# and by the tests with settings of their own before SETTINGS (-DOUT_DIR=, -DWORK_DIR=,
# -DPARTS=msi, -DVERSION= for an MSI of another version, -DSIGN_PKCS12=, -DSERVICE_EXE= for
# an MSI with another service program).
# With -DSIGN_FILE=<file> it only signs that one file in place (the NSIS uninstaller's
# finalize step calls it so).
#
# Signing: osslsigncode with the PKCS#12 file SIGN_PKCS12, its password from the environment
# variable VC_SIGN_PASSWORD, handed over in a file that only this user can read (never on a
# command line), and a time stamp from SIGN_TIMESTAMP_URL. Without a time-stamping server the
# signing fails, unless SIGN_NO_TIMESTAMP says that is wanted (test builds).
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
include(${CMAKE_CURRENT_LIST_DIR}/../sbom.cmake)
string(REPLACE "," ";" PARTS "${PARTS}")

# Runs a command; fails the build with its output when it fails.
function(vc_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${rc}):\n${out}")
  endif()
endfunction()

function(vc_sign file)
  if(NOT SIGN_PKCS12)
    return()
  endif()
  if(NOT EXISTS "${SIGN_PKCS12}")
    message(FATAL_ERROR "The signing certificate ${SIGN_PKCS12} (VC_SIGN_PKCS12) does not exist.")
  endif()
  string(RANDOM LENGTH 12 tag)
  set(private "${WORK_DIR}/sign-${tag}")
  file(MAKE_DIRECTORY "${private}")
  file(CHMOD "${private}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(WRITE "${private}/password" "$ENV{VC_SIGN_PASSWORD}")
  set(timestamp)
  if(SIGN_TIMESTAMP_URL)
    set(timestamp -ts "${SIGN_TIMESTAMP_URL}")
  endif()
  file(REMOVE "${file}.signed")
  execute_process(COMMAND "${OSSLSIGNCODE}" sign -pkcs12 "${SIGN_PKCS12}" -readpass "${private}/password"
                          -h sha256 -n "${NAME}" ${timestamp} -in "${file}" -out "${file}.signed"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE "${private}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Signing ${file} failed (check VC_SIGN_PKCS12, the password in VC_SIGN_PASSWORD"
                        " and VC_SIGN_TIMESTAMP_URL):\n${out}")
  endif()
  file(RENAME "${file}.signed" "${file}")
endfunction()

if(DEFINED SIGN_FILE)
  vc_sign("${SIGN_FILE}")
  return()
endif()

set(base "${NAME}-${VERSION}")
file(MAKE_DIRECTORY "${OUT_DIR}" "${WORK_DIR}")
if(SIGN_PKCS12 AND NOT SIGN_TIMESTAMP_URL AND NOT SIGN_NO_TIMESTAMP)
  message(FATAL_ERROR "VC_SIGN_PKCS12 is set but VC_SIGN_TIMESTAMP_URL is not: signatures without a time stamp "
                      "stop verifying when the certificate expires. Set VC_SIGN_TIMESTAMP_URL to your certificate "
                      "authority's RFC 3161 time-stamping server, or, for a test build only, -DVC_SIGN_NO_TIMESTAMP=ON")
endif()
if(NOT SIGN_PKCS12)
  message(STATUS "${base}: the release files are not signed (no certificate; see VC_SIGN_PKCS12 in packaging/README.md)")
endif()

# The programs as released: copied, then signed.
set(programs "${WORK_DIR}/programs")
file(REMOVE_RECURSE "${programs}")
file(MAKE_DIRECTORY "${programs}")
foreach(exe IN ITEMS SERVICE_EXE THIN_EXE CHECK_EXE SETUPCONFIG_EXE)
  get_filename_component(exe_name "${${exe}}" NAME)
  file(COPY_FILE "${${exe}}" "${programs}/${exe_name}")
  vc_sign("${programs}/${exe_name}")
  set(${exe} "${programs}/${exe_name}")
endforeach()

# The bill of materials of each artefact and the notices that go with every one of them;
# archive times from the commit (packaging/sbom.cmake).
vc_source_date_epoch(epoch "${SOURCE_DIR}")
string(REPLACE "|" ";" sbom_args "${SBOM_ARGS}")
string(REPLACE "|" ";" sbom_programs "${SBOM_PROGRAMS}")
set(sbom PYTHON "${PYTHON}" SCRIPT "${SBOM_SCRIPT}" ARGS ${sbom_args} EPOCH "${epoch}")
set(notices "${WORK_DIR}/THIRD-PARTY-NOTICES.txt")
vc_sbom(${sbom} PROGRAMS ${sbom_programs} NOTICES "${notices}" CRLF)
# makensis and wixl keep each packed file's time (the installer's files, the MSI's cabinet):
# the commit's in every build; the tools read the time they write themselves from
# SOURCE_DATE_EPOCH where they can (packaging/README.md, "Reproducible builds").
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
vc_run(touch -d "@${epoch}" "${SERVICE_EXE}" "${THIN_EXE}" "${CHECK_EXE}" "${SETUPCONFIG_EXE}" "${notices}"
       "${STAGE_DIR}/README.txt" "${STAGE_DIR}/config.example.ini")
file(COPY_FILE "${notices}" "${OUT_DIR}/THIRD-PARTY-NOTICES.txt")
# The programs of the zip: all but the installers' helper.
set(zip_programs ${sbom_programs})
list(FILTER zip_programs EXCLUDE REGEX "^valdorin-client-setup-config")

if("zip" IN_LIST PARTS)
  set(zip_root "${WORK_DIR}/zip")
  set(zip_dir "${zip_root}/${base}-win64")
  file(REMOVE_RECURSE "${zip_root}")
  file(MAKE_DIRECTORY "${zip_dir}")
  file(COPY "${SERVICE_EXE}" "${THIN_EXE}" "${CHECK_EXE}" "${STAGE_DIR}/README.txt" "${notices}" DESTINATION "${zip_dir}")
  file(COPY_FILE "${STAGE_DIR}/config.example.ini" "${zip_dir}/config.ini")
  vc_sbom(${sbom} PROGRAMS ${zip_programs} ARTEFACT "${base}-win64.zip" BOM "${zip_dir}/bom.cdx.json")
  file(COPY_FILE "${zip_dir}/bom.cdx.json" "${OUT_DIR}/${base}-win64.zip.cdx.json")
  file(REMOVE "${OUT_DIR}/${base}-win64.zip")
  # The same bytes from the same commit: members in name order, each with the commit's time.
  execute_process(COMMAND "${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/release_zip.py" "${OUT_DIR}/${base}-win64.zip"
                          "${zip_dir}" "${epoch}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "Packing ${base}-win64.zip failed")
  endif()
endif()

if("setup" IN_LIST PARTS)
  set(setup "${OUT_DIR}/${base}-setup.exe")
  set(finalize)
  if(SIGN_PKCS12)
    # makensis runs this on the uninstaller before it packs it (%1 is its file).
    set(finalize "-DSIGN_UNINSTALLER=\"${CMAKE_COMMAND}\" -DSETTINGS=\"${SETTINGS}\" -DWORK_DIR=\"${WORK_DIR}\" -DSIGN_PKCS12=\"${SIGN_PKCS12}\" -DSIGN_TIMESTAMP_URL=\"${SIGN_TIMESTAMP_URL}\" -DSIGN_FILE=\"%1\" -P \"${CMAKE_CURRENT_LIST_FILE}\"")
  endif()
  vc_run("${MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DOUTFILE=${setup}" "-DSTAGE_DIR=${STAGE_DIR}"
         "-DSERVICE_SRC=${SERVICE_EXE}" "-DTHIN_SRC=${THIN_EXE}" "-DCHECK_SRC=${CHECK_EXE}" "-DSETUPCONFIG_SRC=${SETUPCONFIG_EXE}"
         "-DPRODUCT_ICON=${PRODUCT_ICON}" "-DNOTICES_SRC=${notices}"
         ${finalize} "${STAGE_DIR}/installer.nsi")
  vc_sign("${setup}")
  vc_sbom(${sbom} PROGRAMS ${sbom_programs} ARTEFACT "${base}-setup.exe" BOM "${setup}.cdx.json")
endif()

# The same MSI from the same payload: wixl gives each build a random package code (the summary's
# revision number) and the clock's time as the summary's created and last-saved times. The
# package code becomes a function of what the MSI holds (the wxs and every file: another
# payload, another code, as Windows Installer wants), the times the commit's.
function(vc_msi_reproducible msi payload)
  file(GLOB files LIST_DIRECTORIES false "${payload}/*")
  list(SORT files)
  set(hashes "${NAME} ${VERSION}")
  foreach(file IN LISTS files)
    file(SHA256 "${file}" hash)
    get_filename_component(file_name "${file}" NAME)
    string(APPEND hashes " ${file_name}=${hash}")
  endforeach()
  string(UUID package_code NAMESPACE 8C1D7F0E-3B2A-4E55-9D61-2F4A7B9C0E13 NAME "${hashes}" TYPE SHA1 UPPER)
  execute_process(COMMAND "${MSIBUILD}" "${msi}" -s "${NAME}" "${PUBLISHER}" "x64;1033" "{${package_code}}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msibuild -s failed on ${msi} (${rc}):\n${out}")
  endif()
  vc_run("${PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/msi_summary_times.py" "${msi}" "$ENV{SOURCE_DATE_EPOCH}" "${MSIINFO}")
endfunction()

# The rows of one table of an MSI into the variable out, each a "|"-separated list of its
# fields, with "<semicolon>" for each ";" of a field (so that a row stays one list element).
function(vc_msi_rows msi table out)
  execute_process(COMMAND "${MSIINFO}" export "${msi}" ${table} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msiinfo export ${msi} ${table} failed (${rc}):\n${err}")
  endif()
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(SUBLIST lines 3 -1 lines) # the column names, types and key
  set(rows)
  foreach(line IN LISTS lines)
    if(NOT line STREQUAL "")
      string(REPLACE "\t" "|" line "${line}")
      list(APPEND rows "${line}")
    endif()
  endforeach()
  set(${out} "${rows}" PARENT_SCOPE)
endfunction()

if("msi" IN_LIST PARTS)
  set(msi "${OUT_DIR}/${base}-x64.msi")
  # One product code per version, the same in every build of it.
  string(UUID product_code NAMESPACE A70048D6-0F00-4848-BB08-4D618D23A941 NAME "${NAME} ${VERSION}" TYPE SHA1 UPPER)
  set(payload "${WORK_DIR}/msi")
  file(REMOVE_RECURSE "${payload}")
  file(MAKE_DIRECTORY "${payload}")
  file(COPY "${SERVICE_EXE}" "${THIN_EXE}" "${CHECK_EXE}" "${SETUPCONFIG_EXE}" "${STAGE_DIR}/README.txt" "${STAGE_DIR}/config.example.ini"
       "${notices}" DESTINATION "${payload}")
  # wixl warns about Secure="yes" and ignores it: the source it gets has none; the properties
  # marked so go into SecureCustomProperties below.
  file(READ "${STAGE_DIR}/valdorin-client.wxs" wxs)
  string(REGEX MATCHALL "<Property Id=\"[A-Z0-9_]+\" Secure=\"yes\"" secure_lines "${wxs}")
  set(secure)
  foreach(line IN LISTS secure_lines)
    string(REGEX REPLACE "<Property Id=\"([A-Z0-9_]+)\".*" "\\1" property "${line}")
    list(APPEND secure ${property})
  endforeach()
  string(REPLACE " Secure=\"yes\"" "" wxs "${wxs}")
  file(WRITE "${payload}/valdorin-client.wxs" "${wxs}")
  file(REMOVE "${msi}")
  execute_process(COMMAND "${WIXL}" -a x64 -o "${msi}" -D "Version=${VERSION}" -D "ProductCode=${product_code}"
                          valdorin-client.wxs
                  WORKING_DIRECTORY "${payload}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # wixl only warns about what it ignores (an attribute it does not know): that is an error here.
  if(NOT rc EQUAL 0 OR out MATCHES "WARNING|CRITICAL|[Ee]rror")
    file(REMOVE "${msi}")
    message(FATAL_ERROR "wixl failed on ${STAGE_DIR}/valdorin-client.wxs:\n${out}")
  endif()

  # What wixl cannot write, made here:
  # - custom actions named Rollback... become rollback actions and Commit... commit actions
  #   (run in the script as LocalSystem on rollback or commit only, the exit code ignored);
  # - every custom action that runs the installed helper (SetupConfigExe) runs the helper of
  #   the Binary table (SetupHelper) instead, so it can run before the files are installed;
  set(queries)
  vc_msi_rows("${msi}" CustomAction actions)
  foreach(row IN LISTS actions)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 action)
    list(GET fields 1 type)
    list(GET fields 2 source)
    if(action MATCHES "^Rollback")
      math(EXPR type "(${type} & ~0x300) | 0x140") # rollback, exit code ignored
    elseif(action MATCHES "^Commit")
      math(EXPR type "(${type} & ~0x300) | 0x240") # commit, exit code ignored
    endif()
    if(source STREQUAL "SetupConfigExe")
      math(EXPR type "(${type} & ~0x3F) | 2") # a program of the Binary table
      set(source SetupHelper)
    endif()
    list(APPEND queries -q "UPDATE `CustomAction` SET `Type` = ${type}, `Source` = '${source}' WHERE `Action` = '${action}'")
  endforeach()
  # - the public properties marked Secure="yes", added to SecureCustomProperties;
  set(custom_secure)
  vc_msi_rows("${msi}" Property properties)
  foreach(row IN LISTS properties)
    if(row MATCHES "^SecureCustomProperties\\|(.*)$")
      string(REPLACE "<semicolon>" ";" custom_secure "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(APPEND custom_secure ${secure})
  list(REMOVE_DUPLICATES custom_secure)
  list(SORT custom_secure)
  list(APPEND queries -q "DELETE FROM `Property` WHERE `Property` = 'SecureCustomProperties'")
  # - the service's environment as REG_MULTI_SZ ([~] ends each string) and the event source's
  #   message file as REG_EXPAND_SZ (#% before the value);
  vc_msi_rows("${msi}" Registry registry)
  foreach(row IN LISTS registry)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 id)
    list(GET fields 4 value)
    if(id STREQUAL "ServiceEnvironment")
      list(APPEND queries -q "UPDATE `Registry` SET `Value` = '[~]${value}[~]' WHERE `Registry` = '${id}'")
    elseif(id STREQUAL "EventSourceMessages")
      list(APPEND queries -q "UPDATE `Registry` SET `Value` = '#%${value}' WHERE `Registry` = '${id}'")
    endif()
  endforeach()
  # - the service vital (msidbServiceInstallErrorControlVital): a registration that fails
  #   fails the installation. SERVICE_ERROR_IGNORE is 0.
  list(APPEND queries -q "UPDATE `ServiceInstall` SET `ErrorControl` = 32768 WHERE `ServiceInstall` = 'Service'")
  vc_run("${MSIBUILD}" "${msi}" ${queries})
  # (The list's ";" is the property's separator: one quoted argument, not through vc_run.)
  execute_process(COMMAND "${MSIBUILD}" "${msi}"
                          -q "INSERT INTO `Property` (`Property`, `Value`) VALUES ('SecureCustomProperties', '${custom_secure}')"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "msibuild failed on SecureCustomProperties (${rc}):\n${out}")
  endif()
  vc_msi_reproducible("${msi}" "${payload}")
  vc_sign("${msi}")
  vc_sbom(${sbom} PROGRAMS ${sbom_programs} ARTEFACT "${base}-x64.msi" BOM "${msi}.cdx.json")
endif()
