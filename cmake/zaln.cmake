# Build helpers shared by the subsystem folders.
#
# Every subsystem folder is compiled once per program flavour into an object
# library (zaln_<folder>_<flavour>); the flavour's definition reaches the code
# through common/flavour.h. zaln_engine_<flavour> gathers them all, so the
# programs and the tests link one target and the cross-calls between
# subsystems need no link order.

set(ZALN_FLAVOURS mp)
set(ZALN_FLAVOUR_DEFINES_mp "")
set(ZALN_FLAVOUR_DEFINES_sp ZALN_FLAVOUR_SP)
set(ZALN_FLAVOUR_DEFINES_ded ZALN_FLAVOUR_DED)

foreach(fl IN LISTS ZALN_FLAVOURS)
  add_library(zaln_engine_${fl} INTERFACE)
  target_include_directories(zaln_engine_${fl} INTERFACE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(zaln_engine_${fl} INTERFACE ${ZALN_FLAVOUR_DEFINES_${fl}})
  target_link_libraries(zaln_engine_${fl} INTERFACE
    PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP ${CMAKE_DL_LIBS})
endforeach()

# Sources of a folder: every .cpp in it except the program entry (main.cpp)
# and the platform's real system services (sys_main.cpp), which only the
# programs link; the tests link their own shim in their place.
function(zaln_add_subsystem folder)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/(main|sys_main)\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  foreach(fl IN LISTS ZALN_FLAVOURS)
    set(t zaln_${folder}_${fl})
    add_library(${t} OBJECT ${srcs})
    target_include_directories(${t} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${t} PUBLIC ${ZALN_FLAVOUR_DEFINES_${fl}})
    target_link_libraries(${t} PUBLIC PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP)
    target_link_libraries(zaln_engine_${fl} INTERFACE ${t} $<TARGET_OBJECTS:${t}>)
  endforeach()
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
