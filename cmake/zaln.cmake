# Build helpers shared by the subsystem folders.
#
# Every subsystem folder is compiled once per program flavour into an object
# library (zaln_<folder>_<flavour>); the flavour's definition reaches the code
# through common/flavour.h. zaln_engine_<flavour> gathers them all, so the
# programs and the tests link one target and the cross-calls between
# subsystems need no link order.

set(ZALN_FLAVOURS mp sp ded)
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
# The single-player program has every subsystem; its variants in
# singleplayer/ each go to the object library of the subsystem they vary
# (they may include that subsystem's local headers and need its include
# folders and libraries, the renderer's OpenGL loader for one).
set(ZALN_FLAVOUR_VARIANTS_sp singleplayer)
set(ZALN_FLAVOUR_VARIANTS_PER_SUBSYSTEM_sp ON)

# Which subsystem a variant file without a shared file of the same name
# belongs to, by the prefix of its name; anything else is the common core's.
set(ZALN_SUBSYSTEM_PREFIXES_platform "sys_" "in_" "conwin")
set(ZALN_SUBSYSTEM_PREFIXES_server "sv_")
set(ZALN_SUBSYSTEM_PREFIXES_client "cl_" "cg_" "ui_" "cin_" "con_" "scr_" "key_")
set(ZALN_SUBSYSTEM_PREFIXES_renderer "tr_" "glw_")
set(ZALN_SUBSYSTEM_PREFIXES_sound "snd_")
set(ZALN_SUBSYSTEM_PREFIXES_botlib "be_" "aas_" "ai_" "l_")
set(ZALN_SUBSYSTEM_PREFIXES_cameras "cam_")

# Seams: small files of the client that a tool or a test replaces with its
# own definitions of the same functions, by linking
# zaln_engine_<flavour>_own_<seam> (the whole engine but that file) and
# defining them itself. Nothing else is replaceable: a program that lacks a
# definition does not link.
#  - entry: the client's start-up, frame and shutdown (client/cl_entry.cpp),
#    which the renderer viewer and the sound tool put their own in place of;
#  - modcalls: the calls into the client game and the user interface and
#    the demo-playing query (client/cl_modcalls.cpp), which the key layer's
#    tests answer with modules of their own.
set(ZALN_SEAMS entry modcalls)
set(ZALN_SEAM_FILE_entry client/cl_entry.cpp)
set(ZALN_SEAM_FILE_modcalls client/cl_modcalls.cpp)

# zaln_core_<flavour> is every object of the flavour but its seams; the
# test shim links it, so that a test links whichever engine target it needs.
foreach(fl IN LISTS ZALN_FLAVOURS)
  add_library(zaln_core_${fl} INTERFACE)
  target_include_directories(zaln_core_${fl} INTERFACE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(zaln_core_${fl} INTERFACE ${ZALN_FLAVOUR_DEFINES_${fl}})
  target_link_libraries(zaln_core_${fl} INTERFACE
    PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP ${CMAKE_DL_LIBS})
  add_library(zaln_engine_${fl} INTERFACE)
  target_link_libraries(zaln_engine_${fl} INTERFACE zaln_core_${fl})
  foreach(seam IN LISTS ZALN_SEAMS)
    add_library(zaln_engine_${fl}_own_${seam} INTERFACE)
    target_link_libraries(zaln_engine_${fl}_own_${seam} INTERFACE zaln_core_${fl})
  endforeach()
endforeach()

# One object library of a flavour from a list of sources.
function(zaln_add_objects target fl)
  add_library(${target} OBJECT ${ARGN})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${target} PUBLIC ${ZALN_FLAVOUR_DEFINES_${fl}})
  target_link_libraries(${target} PUBLIC PkgConfig::SDL2 PkgConfig::SDL2NET PkgConfig::IMGUI PkgConfig::LIBZIP)
endfunction()

function(zaln_add_flavour_objects target fl)
  zaln_add_objects(${target} ${fl} ${ARGN})
  target_link_libraries(zaln_core_${fl} INTERFACE ${target} $<TARGET_OBJECTS:${target}>)
endfunction()

# A seam's file of a flavour: in the whole engine and in every engine that
# replaces another seam.
function(zaln_add_seam_objects seam fl src)
  set(target zaln_seam_${seam}_${fl})
  zaln_add_objects(${target} ${fl} ${src})
  target_link_libraries(zaln_engine_${fl} INTERFACE ${target} $<TARGET_OBJECTS:${target}>)
  foreach(other IN LISTS ZALN_SEAMS)
    if(NOT other STREQUAL seam)
      target_link_libraries(zaln_engine_${fl}_own_${other} INTERFACE ${target} $<TARGET_OBJECTS:${target}>)
    endif()
  endforeach()
endfunction()

# The subsystem folder a flavour's variant file belongs to: the folder that
# holds a shared file of the same name, else the one its prefix names, else
# the common core.
function(zaln_variant_subsystem name out)
  foreach(sub IN LISTS ZALN_SUBSYSTEMS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${sub}/${name})
      set(${out} ${sub} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  foreach(sub IN LISTS ZALN_SUBSYSTEMS)
    foreach(prefix IN LISTS ZALN_SUBSYSTEM_PREFIXES_${sub})
      string(FIND "${name}" "${prefix}" at)
      if(at EQUAL 0)
        set(${out} ${sub} PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} common PARENT_SCOPE)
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
      set(seam_of_src "")
      foreach(seam IN LISTS ZALN_SEAMS)
        if(rel STREQUAL ZALN_SEAM_FILE_${seam})
          set(seam_of_src ${seam})
        endif()
      endforeach()
      if(seam_of_src)
        zaln_add_seam_objects(${seam_of_src} ${fl} ${src})
        continue()
      endif()
      list(APPEND srcs ${src})
    endforeach()
    if(ZALN_FLAVOUR_VARIANTS_PER_SUBSYSTEM_${fl})
      file(GLOB variants CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ZALN_FLAVOUR_VARIANTS_${fl}}/*.cpp)
      foreach(src IN LISTS variants)
        get_filename_component(name ${src} NAME)
        zaln_variant_subsystem(${name} sub)
        if(sub STREQUAL folder)
          list(APPEND srcs ${src})
        endif()
      endforeach()
    endif()
    if(srcs)
      zaln_add_flavour_objects(zaln_${folder}_${fl} ${fl} ${srcs})
    endif()
  endforeach()
endfunction()

# A flavour's own folder of variants, compiled into that flavour only as one
# library (a flavour whose variants go to their subsystems' libraries has
# them compiled there).
function(zaln_add_variants fl)
  if(ZALN_FLAVOUR_VARIANTS_PER_SUBSYSTEM_${fl})
    return()
  endif()
  set(folder ${ZALN_FLAVOUR_VARIANTS_${fl}})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  if(srcs)
    zaln_add_flavour_objects(zaln_${folder}_${fl} ${fl} ${srcs})
  endif()
endfunction()

foreach(fl IN LISTS ZALN_FLAVOURS)
  add_library(zaln_sysmain_${fl} OBJECT ${CMAKE_SOURCE_DIR}/platform/sys_main.cpp)
  target_link_libraries(zaln_sysmain_${fl} PUBLIC zaln_core_${fl})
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
