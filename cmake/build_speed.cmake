# Build speed: a compiler cache and a fast linker when the machine has them; neither is required.
include(CheckLinkerFlag)

option(QM_USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(QM_CCACHE_PROGRAM ccache)
if(QM_USE_CCACHE AND QM_CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  # Paths under the source folder are hashed relative to it, so a clone elsewhere hits the same
  # entries; the precompiled headers need the sloppiness settings to be cached at all.
  set(QM_CCACHE_LAUNCHER ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${QM_CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${QM_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${QM_CCACHE_LAUNCHER})
  message(STATUS "Compiling through ${QM_CCACHE_PROGRAM}")
endif()

# The sanitized test executables are large; mold (or lld) links them several times faster than ld.bfd.
option(QM_FAST_LINKER "Link with mold or lld when one is installed" ON)
if(QM_FAST_LINKER AND NOT WIN32 AND NOT CMAKE_LINKER_TYPE)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" QM_HAVE_LD_${linker})
    if(QM_HAVE_LD_${linker})
      add_link_options(-fuse-ld=${linker})
      message(STATUS "Linking with ${linker}")
      break()
    endif()
  endforeach()
endif()
