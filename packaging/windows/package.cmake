# Packs the Windows release: the zip, the NSIS installer and the MSI, each signed when a
# certificate is given. Run at build time by the release target:
#   cmake -DSETTINGS=<build>/packaging/package-settings.cmake -P package.cmake
# and by the tests with settings of their own before SETTINGS (-DOUT_DIR=, -DWORK_DIR=,
# -DPARTS=msi, -DVERSION= for an MSI of another version, -DSIGN_PKCS12=).
# With -DSIGN_FILE=<file> it only signs that one file in place (the NSIS uninstaller's
# finalize step calls it so).
#
# Signing: osslsigncode with the PKCS#12 file SIGN_PKCS12, its password from the environment
# variable VC_SIGN_PASSWORD, handed over in a file that only this user can read (never on a
# command line), and a time stamp from SIGN_TIMESTAMP_URL when one is given.
cmake_minimum_required(VERSION 3.25)
include(${SETTINGS})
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

if("zip" IN_LIST PARTS)
  set(zip_root "${WORK_DIR}/zip")
  set(zip_dir "${zip_root}/${base}-win64")
  file(REMOVE_RECURSE "${zip_root}")
  file(MAKE_DIRECTORY "${zip_dir}")
  file(COPY "${SERVICE_EXE}" "${THIN_EXE}" "${CHECK_EXE}" "${STAGE_DIR}/README.txt" DESTINATION "${zip_dir}")
  file(COPY_FILE "${STAGE_DIR}/config.example.ini" "${zip_dir}/config.ini")
  file(REMOVE "${OUT_DIR}/${base}-win64.zip")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${OUT_DIR}/${base}-win64.zip" --format=zip "${base}-win64"
                  WORKING_DIRECTORY "${zip_root}" RESULT_VARIABLE rc)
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
         "-DPRODUCT_ICON=${PRODUCT_ICON}"
         ${finalize} "${STAGE_DIR}/installer.nsi")
  vc_sign("${setup}")
endif()

if("msi" IN_LIST PARTS)
  set(msi "${OUT_DIR}/${base}-x64.msi")
  # One product code per version, the same in every build of it.
  string(UUID product_code NAMESPACE A70048D6-0F00-4848-BB08-4D618D23A941 NAME "${NAME} ${VERSION}" TYPE SHA1 UPPER)
  set(payload "${WORK_DIR}/msi")
  file(REMOVE_RECURSE "${payload}")
  file(MAKE_DIRECTORY "${payload}")
  file(COPY "${SERVICE_EXE}" "${THIN_EXE}" "${CHECK_EXE}" "${SETUPCONFIG_EXE}" "${STAGE_DIR}/README.txt" "${STAGE_DIR}/config.example.ini"
       DESTINATION "${payload}")
  file(REMOVE "${msi}")
  execute_process(COMMAND "${WIXL}" -a x64 -o "${msi}" -D "Version=${VERSION}" -D "ProductCode=${product_code}"
                          "${STAGE_DIR}/valdorin-client.wxs"
                  WORKING_DIRECTORY "${payload}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  # wixl only warns about what it ignores (an attribute it does not know): that is an error here.
  if(NOT rc EQUAL 0 OR out MATCHES "WARNING|[Ee]rror")
    file(REMOVE "${msi}")
    message(FATAL_ERROR "wixl failed on ${STAGE_DIR}/valdorin-client.wxs:\n${out}")
  endif()
  # wixl cannot write rollback custom actions: those named Rollback... are written as
  # deferred ones and made rollback actions here (type 3410: an installed program, run in the
  # script as LocalSystem on rollback only, its exit code ignored).
  file(STRINGS "${STAGE_DIR}/valdorin-client.wxs" rollbacks REGEX "<CustomAction Id=\"Rollback[A-Za-z]*\"")
  set(queries)
  foreach(line IN LISTS rollbacks)
    string(REGEX MATCH "Rollback[A-Za-z]*" action "${line}")
    list(APPEND queries -q "UPDATE `CustomAction` SET `Type` = 3410 WHERE `Action` = '${action}'")
  endforeach()
  if(queries)
    vc_run("${MSIBUILD}" "${msi}" ${queries})
  endif()
  vc_sign("${msi}")
endif()
