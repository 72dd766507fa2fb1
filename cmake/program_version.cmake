# The version resource of a Windows program whose file version is the project's version
# (VC_SERVICE_VERSION, four parts: 1.0.1 is 1.0.1.0). Windows Installer compares it with the
# installed file's to decide whether an upgrade replaces the program, and the MSI's File table
# names the same version (packaging/windows/package.cmake). The launcher keeps a fixed
# resource of its own (thin/thin.rc).

# Sets out to version in four parts, as Windows' version resources and Windows Installer write
# it (1.0.1 becomes 1.0.1.0). Also used by packaging/windows/package.cmake (script mode).
function(vc_four_part_version out version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    string(APPEND version ".0")
    math(EXPR count "${count} + 1")
  endwhile()
  set(${out} "${version}" PARENT_SCOPE)
endfunction()

function(vc_program_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  vc_four_part_version(VC_RC_VERSION "${VC_SERVICE_VERSION}")
  string(REPLACE "." "," VC_RC_VERSION_COMMAS "${VC_RC_VERSION}")
  set(VC_RC_TARGET "${target}")
  set(VC_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_version.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
