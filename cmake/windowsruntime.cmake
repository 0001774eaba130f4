# Where a program built here for Windows finds its DLLs: Qt's own folder and the folders of the
# compiler's runtime (libstdc++ and the others beside it, winpthread), asked of the compiler and
# of Qt, so no path is kept by hand. The tests give them to wine; the install resolves the
# program's DLLs against them.
function(tavelkorn_windows_dll_dirs out)
  get_target_property(qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
  if(NOT qt_core)
    get_target_property(qt_core Qt6::Core IMPORTED_LOCATION)
  endif()
  get_filename_component(dirs "${qt_core}" DIRECTORY)
  foreach(dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${dll} is")
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(dir "${dir}" REALPATH)
    list(APPEND dirs ${dir})
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()
