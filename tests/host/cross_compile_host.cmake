# Compiles the host as a Windows build would: every host/*.cpp with the MinGW-w64 cross compiler
# against the real Windows headers, with our own layer (host/win32/) off the include path, and the
# resource script with the cross windres. Fails on any error. Run by CTest as
#   cmake -DSOURCE_DIR=<repository> -DRC_FILE=<configured runner.rc> -DWORK_DIR=<scratch folder> -P <this file>
# Without the cross compiler it prints a line starting with "SKIP:" and CTest reports a skip.

foreach(var SOURCE_DIR RC_FILE WORK_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

find_program(CROSS_CXX x86_64-w64-mingw32-g++)
find_program(CROSS_WINDRES x86_64-w64-mingw32-windres)
if(NOT CROSS_CXX OR NOT CROSS_WINDRES)
  message("SKIP: the MinGW-w64 cross compiler (x86_64-w64-mingw32-g++ and -windres) is not installed; "
          "tools/setup.sh installs it")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# What a Windows build of the host sees: the host, the engine's C interface and the plugins'
# registration headers. Neither host/win32/ nor Qt.
set(include_flags -I${SOURCE_DIR}/host -I${SOURCE_DIR}/engine/include)
file(GLOB plugin_headers ${SOURCE_DIR}/plugins/*/*_plugin.h)
foreach(header ${plugin_headers})
  get_filename_component(folder ${header} DIRECTORY)
  list(APPEND include_flags -I${folder})
endforeach()
list(REMOVE_DUPLICATES include_flags)

set(failures)
file(GLOB sources ${SOURCE_DIR}/host/*.cpp)
if(NOT sources)
  message(FATAL_ERROR "no host sources under ${SOURCE_DIR}/host")
endif()
foreach(source ${sources})
  get_filename_component(name ${source} NAME_WE)
  execute_process(
    COMMAND ${CROSS_CXX} -std=c++20 -DUNICODE -D_UNICODE -Wall ${include_flags}
            -MMD -MF ${WORK_DIR}/${name}.d -c ${source} -o ${WORK_DIR}/${name}.o
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(APPEND failures ${name}.cpp)
    message("${name}.cpp does not compile against the Windows headers:\n${output}")
    continue()
  endif()
  if(output)
    message("${name}.cpp:\n${output}")
  endif()
  # A quoted include can still reach our layer through the source's own folder.
  file(READ ${WORK_DIR}/${name}.d depends)
  string(FIND "${depends}" "${SOURCE_DIR}/host/win32/" layer_used)
  if(NOT layer_used EQUAL -1)
    list(APPEND failures ${name}.cpp)
    message("${name}.cpp includes host/win32/ in a Windows build")
  endif()
  message("compiled ${name}.cpp")
endforeach()

execute_process(
  COMMAND ${CROSS_WINDRES} -DUNICODE -D_UNICODE -I${SOURCE_DIR}/host -i ${RC_FILE} -o ${WORK_DIR}/runner.res.o -O coff
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  list(APPEND failures runner.rc)
  message("the resource script does not compile:\n${output}")
else()
  message("compiled runner.rc")
endif()

if(failures)
  list(JOIN failures ", " failed)
  message(FATAL_ERROR "cross compile failed: ${failed}")
endif()
