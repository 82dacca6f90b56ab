# Build helpers shared by the subsystem folders.
#
# Every subsystem folder is compiled once per program flavour into an object
# library (zaln_<folder>_<flavour>); the flavour's definition reaches the code
# through common/flavour.h. zaln_engine_<flavour> gathers them all, so the
# programs and the tests link one target and the cross-calls between
# subsystems need no link order.

set(ZALN_FLAVOURS mp ded)
set(ZALN_FLAVOUR_DEFINES_mp "")
set(ZALN_FLAVOUR_DEFINES_sp ZALN_FLAVOUR_SP)
set(ZALN_FLAVOUR_DEFINES_ded ZALN_FLAVOUR_DED)

# What a flavour leaves out of the shared code, by rule rather than by file
# list, so that files added to those folders stay out by themselves:
#  - OMIT_FOLDERS: whole subsystem folders it does not have;
#  - OMIT_FILES: a regular expression over "<folder>/<file>" of further
#    files it does not compile;
#  - VARIANTS: its own folder, whose every file is compiled into it, and
#    whose file names replace the shared files of the same name.
# The dedicated server has no client, renderer, sound or camera paths, and
# none of the platform's input layer (platform/in_*.cpp).
set(ZALN_FLAVOUR_OMIT_FOLDERS_ded client renderer sound cameras)
set(ZALN_FLAVOUR_OMIT_FILES_ded "^platform/in_[^/]*\\.cpp$")
set(ZALN_FLAVOUR_VARIANTS_ded dedicated)

foreach(fl IN LISTS ZALN_FLAVOURS)
  add_library(zaln_engine_${fl} INTERFACE)
  target_include_directories(zaln_engine_${fl} INTERFACE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(zaln_engine_${fl} INTERFACE ${ZALN_FLAVOUR_DEFINES_${fl}})
  target_link_libraries(zaln_engine_${fl} INTERFACE
    PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP ${CMAKE_DL_LIBS})
endforeach()

# One object library of a flavour from a list of sources.
function(zaln_add_flavour_objects target fl)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC ${ZALN_FLAVOUR_DEFINES_${fl}})
  target_link_libraries(${target} PUBLIC PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP)
  target_link_libraries(zaln_engine_${fl} INTERFACE ${target} $<TARGET_OBJECTS:${target}>)
endfunction()

# Sources of a folder: every .cpp in it except the program entry (main.cpp)
# and the platform's real system services (sys_main.cpp), which only the
# programs link; the tests link their own shim in their place.
function(zaln_add_subsystem folder)
  file(GLOB all_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER all_srcs EXCLUDE REGEX "/(main|sys_main)\\.cpp$")
  foreach(fl IN LISTS ZALN_FLAVOURS)
    if(folder IN_LIST ZALN_FLAVOUR_OMIT_FOLDERS_${fl})
      continue()
    endif()
    set(srcs)
    foreach(src IN LISTS all_srcs)
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
      get_filename_component(name ${src} NAME)
      if(DEFINED ZALN_FLAVOUR_OMIT_FILES_${fl} AND rel MATCHES "${ZALN_FLAVOUR_OMIT_FILES_${fl}}")
        continue()
      endif()
      if(DEFINED ZALN_FLAVOUR_VARIANTS_${fl}
         AND EXISTS ${CMAKE_SOURCE_DIR}/${ZALN_FLAVOUR_VARIANTS_${fl}}/${name})
        continue()
      endif()
      list(APPEND srcs ${src})
    endforeach()
    if(srcs)
      zaln_add_flavour_objects(zaln_${folder}_${fl} ${fl} ${srcs})
    endif()
  endforeach()
endfunction()

# A flavour's own folder of variants: compiled into that flavour only.
function(zaln_add_variants fl)
  set(folder ${ZALN_FLAVOUR_VARIANTS_${fl}})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    zaln_add_flavour_objects(zaln_${folder}_${fl} ${fl} ${srcs})
  endif()
endfunction()

foreach(fl IN LISTS ZALN_FLAVOURS)
  add_library(zaln_sysmain_${fl} OBJECT ${CMAKE_SOURCE_DIR}/platform/sys_main.cpp)
  target_link_libraries(zaln_sysmain_${fl} PUBLIC zaln_engine_${fl})
endforeach()

# Game modules and test modules: unloading a module must really unload it,
# so that loading it again starts from fresh globals. GCC marks some symbols
# (static locals of inline functions, template statics) as GNU unique, which
# keeps a library resident for good once loaded; tell it not to.
function(zaln_module_options target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -fno-gnu-unique)
  endif()
endfunction()
