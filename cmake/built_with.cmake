# The Debian source versions of curl, the TLS library and hidapi that the programs link, as
# compile definitions of one source file (check/built_with.cpp):
# - a library the dependency scripts built: the version they recorded in <prefix>/sources/;
# - a library from an installed Debian package: that package's source version (dpkg-query).
# A record that changes (a dependency built again) configures the build again.

function(vc_recorded_version out prefix name)
  set(record "${prefix}/sources/${name}.version")
  if(EXISTS "${record}")
    file(STRINGS "${record}" version LIMIT_COUNT 1)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${record}")
  else()
    set(version "unknown (no ${record}: run scripts/setup.sh)")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(vc_debian_version out package)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Version}" ${package}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE version ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0 OR version STREQUAL "")
    set(version "unknown (${package} is not installed)")
  endif()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(vc_built_with_definitions source)
  if(WIN32)
    vc_recorded_version(curl "${VC_DEPS_PREFIX}" curl)
    vc_recorded_version(hidapi "${VC_DEPS_PREFIX}" hidapi)
    set(tls_name "Schannel")
    set(tls "Windows")
  else()
    if(VC_SYSTEM_CURL)
      vc_debian_version(curl libcurl4-openssl-dev)
    else()
      vc_recorded_version(curl "${VC_DEPS_DIR}/linux" curl)
    endif()
    vc_debian_version(hidapi libhidapi-dev)
    set(tls_name "openssl")
    vc_debian_version(tls libssl-dev)
  endif()
  set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
    "VC_BUILT_WITH_CURL=\"${curl}\"" "VC_BUILT_WITH_TLS_NAME=\"${tls_name}\""
    "VC_BUILT_WITH_TLS=\"${tls}\"" "VC_BUILT_WITH_HIDAPI=\"${hidapi}\"")
endfunction()
