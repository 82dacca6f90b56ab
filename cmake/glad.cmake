# The OpenGL function loader of the renderer, generated at build time by
# glad 2 from its packaged registry (no download): a compatibility-profile
# loader for OpenGL 2.1 with every extension the renderer asks for. Nothing
# generated is committed.

# Debian's glad module belongs to the system's Python; a Python earlier on
# the PATH may not have it.
find_program(ZALN_GLAD_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ZALN_GLAD_PYTHON)
  find_program(ZALN_GLAD_PYTHON NAMES python3 REQUIRED)
endif()
execute_process(COMMAND ${ZALN_GLAD_PYTHON} -c "import glad" RESULT_VARIABLE glad_missing OUTPUT_QUIET ERROR_QUIET)
if(glad_missing)
  message(FATAL_ERROR "${ZALN_GLAD_PYTHON} cannot import glad: install python3-glad (scripts/install-deps.sh)")
endif()

set(ZALN_GL_EXTENSIONS
  GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_S3_s3tc
  GL_EXT_texture_env_add GL_ARB_multitexture GL_EXT_compiled_vertex_array
  GL_NV_fog_distance GL_EXT_texture_filter_anisotropic
  GL_ARB_framebuffer_object GL_ARB_draw_elements_base_vertex
  GL_ARB_shader_objects GL_ARB_vertex_buffer_object GL_ARB_vertex_program
  GL_ARB_vertex_shader)
list(JOIN ZALN_GL_EXTENSIONS "," glad_extensions)

set(ZALN_GLAD_DIR ${CMAKE_BINARY_DIR}/glad)
add_custom_command(
  OUTPUT ${ZALN_GLAD_DIR}/src/gl.c ${ZALN_GLAD_DIR}/include/glad/gl.h
  COMMAND ${ZALN_GLAD_PYTHON} -m glad --quiet --reproducible --api gl:compatibility=2.1
          --extensions ${glad_extensions} --out-path ${ZALN_GLAD_DIR} c
  COMMENT "Generating the OpenGL loader (glad)"
  VERBATIM)
add_library(zaln_glad STATIC ${ZALN_GLAD_DIR}/src/gl.c)
target_include_directories(zaln_glad SYSTEM PUBLIC ${ZALN_GLAD_DIR}/include)
foreach(fl IN LISTS ZALN_FLAVOURS)
  if(TARGET zaln_renderer_${fl})
    target_link_libraries(zaln_renderer_${fl} PUBLIC zaln_glad)
    target_link_libraries(zaln_core_${fl} INTERFACE zaln_glad)
  endif()
endforeach()

# JPEG decoding and encoding of the renderer (libjpeg-turbo).
find_package(JPEG REQUIRED)
foreach(fl IN LISTS ZALN_FLAVOURS)
  if(TARGET zaln_renderer_${fl})
    target_link_libraries(zaln_renderer_${fl} PUBLIC JPEG::JPEG)
    target_link_libraries(zaln_core_${fl} INTERFACE JPEG::JPEG)
  endif()
endforeach()
