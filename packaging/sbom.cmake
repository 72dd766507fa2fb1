# The bill of materials, the third-party notices and the release time, shared by the Windows
# packing (windows/package.cmake, script mode) and the Linux package (linux/install.cmake).

# The release's time: SOURCE_DATE_EPOCH when the caller sets it, else the time of the commit
# the source is at, so that two builds of one commit write the same times into archives and
# documents. Outside a git checkout, without SOURCE_DATE_EPOCH: 1980-01-01, the zip format's
# first day.
function(vc_source_date_epoch out source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  else()
    execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct
                    RESULT_VARIABLE rc OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
      set(epoch 315532800)
    endif()
  endif()
  set(${out} "${epoch}" PARENT_SCOPE)
endfunction()

# vc_sbom(PYTHON <python> SCRIPT <sbom.py> ARGS <sbom.py's shared arguments...>
#         PROGRAMS <name=link.txt...> EPOCH <seconds> [ARTEFACT <name>] [BOM <file>] [NOTICES <file>] [CRLF])
function(vc_sbom)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CRLF" "PYTHON;SCRIPT;EPOCH;ARTEFACT;BOM;NOTICES" "ARGS;PROGRAMS")
  set(command "${arg_PYTHON}" "${arg_SCRIPT}" ${arg_ARGS} --epoch "${arg_EPOCH}")
  foreach(program IN LISTS arg_PROGRAMS)
    list(APPEND command --program "${program}")
  endforeach()
  if(arg_ARTEFACT)
    list(APPEND command --artefact "${arg_ARTEFACT}")
  endif()
  if(arg_BOM)
    list(APPEND command --bom "${arg_BOM}")
  endif()
  if(arg_NOTICES)
    list(APPEND command --notices "${arg_NOTICES}")
  endif()
  if(arg_CRLF)
    list(APPEND command --crlf)
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The bill of materials or the notices could not be made:\n${out}")
  endif()
endfunction()

# Script mode, from a build (linux/install.cmake):
#   cmake -DVC_SBOM_RUN=ON -DSOURCE_DIR= -DPYTHON= -DSCRIPT= -DARGS=a|b -DPROGRAMS=n=l|... -DBOM= -DNOTICES= -P sbom.cmake
if(VC_SBOM_RUN)
  vc_source_date_epoch(epoch "${SOURCE_DIR}")
  string(REPLACE "|" ";" args "${ARGS}")
  string(REPLACE "|" ";" programs "${PROGRAMS}")
  vc_sbom(PYTHON "${PYTHON}" SCRIPT "${SCRIPT}" ARGS ${args} EPOCH "${epoch}" PROGRAMS ${programs}
          ARTEFACT "${ARTEFACT}" BOM "${BOM}" NOTICES "${NOTICES}")
endif()
