# Windows: the system DLLs that are not on the KnownDLLs list are loaded late, on the first
# call into them, rather than by the loader before main runs. The loader looks for such a DLL
# in the program's own folder first; a call made after main has limited the search to System32
# (platform::loadLibrariesFromSystemOnly, SetDefaultDllDirectories) loads it from there only.
#
# For each DLL in VC_DELAY_LOADED_DLLS a delay-load import library of the same name
# (lib<name>.a, made by dlltool from the names MinGW's own import library exports) is put in a
# folder that vc_delay_load_system_dlls puts first on a program's library search path, so every
# -l<name> of the program's link line (curl's -lbcrypt -lcrypt32 among them) takes it. MinGW's
# delay-load helper (__delayLoadHelper2) is in libmingwex, which every program links last.
# The integration test imports reads the built programs' import tables.
set(VC_DELAY_LOADED_DLLS bcrypt crypt32 secur32 iphlpapi userenv)

function(vc_make_delay_libraries out_dir)
  find_program(VC_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
  find_program(VC_MINGW_NM NAMES x86_64-w64-mingw32-nm REQUIRED)
  file(MAKE_DIRECTORY "${out_dir}")
  foreach(dll IN LISTS VC_DELAY_LOADED_DLLS)
    find_file(VC_IMPORT_LIB_${dll} NAMES lib${dll}.a PATHS /usr/x86_64-w64-mingw32/lib NO_CMAKE_FIND_ROOT_PATH
              NO_DEFAULT_PATH REQUIRED)
    set(import_lib "${VC_IMPORT_LIB_${dll}}")
    set(delay_lib "${out_dir}/lib${dll}.a")
    if(EXISTS "${delay_lib}" AND NOT "${import_lib}" IS_NEWER_THAN "${delay_lib}")
      continue()
    endif()
    execute_process(COMMAND "${VC_MINGW_NM}" -g --defined-only "${import_lib}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "nm ${import_lib} failed: ${err}")
    endif()
    # "I __imp_Name": an export; one with a code thunk ("T Name") is a function, the rest data.
    string(REGEX MATCHALL "I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    string(REGEX MATCHALL "T [A-Za-z0-9_@?$]+" thunks "${symbols}")
    set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
    set(names)
    foreach(entry IN LISTS imports)
      string(REGEX REPLACE "^I __imp_" "" name "${entry}")
      list(APPEND names "${name}")
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(SORT names)
    foreach(name IN LISTS names)
      if("T ${name}" IN_LIST thunks)
        string(APPEND def "${name}\n")
      else()
        string(APPEND def "${name} DATA\n")
      endif()
    endforeach()
    file(WRITE "${out_dir}/${dll}.def" "${def}")
    execute_process(COMMAND "${VC_DLLTOOL}" --input-def "${out_dir}/${dll}.def" --dllname "${dll}.dll"
                            --output-delaylib "${delay_lib}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dlltool --output-delaylib for ${dll}.dll failed: ${out}")
    endif()
  endforeach()
endfunction()

if(WIN32)
  set(VC_DELAY_LIB_DIR "${CMAKE_BINARY_DIR}/delay-load")
  vc_make_delay_libraries("${VC_DELAY_LIB_DIR}")
endif()

# The shipped program target loads the DLLs of VC_DELAY_LOADED_DLLS late (Windows only).
function(vc_delay_load_system_dlls target)
  if(WIN32)
    target_link_options(${target} PRIVATE "-L${VC_DELAY_LIB_DIR}")
  endif()
endfunction()
