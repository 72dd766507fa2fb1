# The version resource of a Windows program whose file version is the project's version
# (VC_SERVICE_VERSION, four parts: 1.0.1 is 1.0.1.0). Windows Installer compares it with the
# installed file's to decide whether an upgrade replaces the program, and the MSI's File table
# names the same version (packaging/windows/package.cmake). The launcher keeps a fixed
# resource of its own (thin/thin.rc).
function(vc_program_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(VC_RC_VERSION "${VC_SERVICE_VERSION}")
  string(REPLACE "." ";" parts "${VC_RC_VERSION}")
  list(LENGTH parts count)
  while(count LESS 4)
    string(APPEND VC_RC_VERSION ".0")
    math(EXPR count "${count} + 1")
  endwhile()
  string(REPLACE "." "," VC_RC_VERSION_COMMAS "${VC_RC_VERSION}")
  set(VC_RC_TARGET "${target}")
  set(VC_RC_DESCRIPTION "${description}")
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program_version.rc.in "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
