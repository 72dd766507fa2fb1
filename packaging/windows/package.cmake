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
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/program_version.cmake)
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

# The file version of a Windows program (its VS_FIXEDFILEINFO, "1.0.1.0") into out; fails when
# the program has none.
function(vc_file_version exe out)
  file(READ "${exe}" hex HEX)
  # The resource's key L"VS_VERSION_INFO", then its fixed part, which begins with the
  # signature FEEF04BD (little-endian), at an even hex offset.
  string(FIND "${hex}" "560053005f00560045005200530049004f004e005f0049004e0046004f00" key)
  if(key EQUAL -1)
    message(FATAL_ERROR "${exe} has no version resource")
  endif()
  set(from ${key})
  while(TRUE)
    string(SUBSTRING "${hex}" ${from} -1 rest)
    string(FIND "${rest}" "bd04effe" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${exe} has no version resource")
    endif()
    math(EXPR at "${from} + ${at}")
    math(EXPR odd "${at} % 2")
    if(odd EQUAL 0)
      break()
    endif()
    math(EXPR from "${at} + 1")
  endwhile()
  # dwFileVersionMS and dwFileVersionLS follow the signature and the structure's version.
  set(parts)
  foreach(offset 16 24)
    math(EXPR start "${at} + ${offset}")
    string(SUBSTRING "${hex}" ${start} 8 dword)
    string(SUBSTRING "${dword}" 0 2 b0)
    string(SUBSTRING "${dword}" 2 2 b1)
    string(SUBSTRING "${dword}" 4 2 b2)
    string(SUBSTRING "${dword}" 6 2 b3)
    math(EXPR high "0x${b3}${b2}")
    math(EXPR low "0x${b1}${b0}")
    list(APPEND parts ${high} ${low})
  endforeach()
  list(JOIN parts "." version)
  set(${out} "${version}" PARENT_SCOPE)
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
  # - custom actions named Rollback... become rollback actions (run in the script as
  #   LocalSystem on rollback only, the exit code ignored: a rollback goes on whatever fails)
  #   and Commit... commit actions (on commit only, the exit code checked: a failed commit
  #   fails the installation rather than leave its undo state behind);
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
      math(EXPR type "(${type} & ~0x340) | 0x200") # commit, exit code checked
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
  # - the File table's Version of every program (wixl leaves it empty), so that an upgrade
  #   replaces each by Windows Installer's file-versioning rules: the service, check and
  #   setup programs carry the package's version (VERSION in four parts) in their version
  #   resource, checked here; the launcher's resource stays 1.0.0.0, so it is a companion
  #   file of the service program (its Version is the service program's File key), replaced
  #   whenever that one is (a companion file may not be its component's key path: the
  #   launcher's component has a registry value as key path, see the .wxs);
  vc_four_part_version(package_version "${VERSION}")
  foreach(pair IN ITEMS "ServiceExe|SERVICE_EXE" "CheckExe|CHECK_EXE" "SetupConfigExe|SETUPCONFIG_EXE")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 file_key)
    list(GET pair 1 variable)
    vc_file_version("${${variable}}" file_version)
    if(NOT file_version STREQUAL package_version)
      message(FATAL_ERROR "${${variable}} has the file version ${file_version}, the package is ${package_version}: "
                          "an upgrade would not replace it by version. Build the programs of this version.")
    endif()
    list(APPEND queries -q "UPDATE `File` SET `Version` = '${file_version}' WHERE `File` = '${file_key}'")
  endforeach()
  list(APPEND queries -q "UPDATE `File` SET `Version` = 'ServiceExe' WHERE `File` = 'ThinExe'")
  #   The launcher is also removed by name when its component is (RemoveFile, on removal):
  #   an implementation of msiexec without companion files (Wine's) reads its own 1.0.0.0 as
  #   newer than the version its row names and would leave it behind;
  list(APPEND queries -q "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) VALUES ('LauncherOnRemoval', 'Launcher', 'valdorin-client-thin.exe', 'InstallFolder', 2)")
  # - CONFIGINI, the search for a config.ini in the installation folder (a directory search,
  #   which wixl cannot write): an administrator's config.ini placed before the first
  #   installation satisfies its launch condition;
  list(APPEND queries
       -q "CREATE TABLE `DrLocator` (`Signature_` CHAR(72) NOT NULL, `Parent` CHAR(72), `Path` CHAR(255), `Depth` SHORT PRIMARY KEY `Signature_`, `Parent`, `Path`)"
       -q "INSERT INTO `DrLocator` (`Signature_`, `Path`, `Depth`) VALUES ('ConfigIniSearch', '[ProgramFiles64Folder]${NAME}', 0)"
       -q "INSERT INTO `Signature` (`Signature`, `FileName`) VALUES ('ConfigIniSearch', 'config.ini')"
       -q "INSERT INTO `AppSearch` (`Property`, `Signature_`) VALUES ('CONFIGINI', 'ConfigIniSearch')")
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
