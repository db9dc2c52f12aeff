# Dashboards are authored as plain XML in the dashboard file layout and built
# into .zph files at build time by tools/zphtool, through the program's own
# reader and writer: a source with a structural error, an unknown object or
# an element the writer writes but the source lacks fails the build with the
# place of the fault.
#
# drivalto_build_dashboards(<target> SOURCES <file.xml>... OUTPUT_DIR <dir>)
#   Builds every source into <dir>/<name>.zph. <target> is a custom target
#   (part of ALL) that builds them all; a rule that packs or embeds the files
#   names it in its DEPENDS.
#     file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dashboards/*.xml)
#     drivalto_build_dashboards(sample_dashboards SOURCES ${sources}
#       OUTPUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/dashboards)

function(drivalto_build_dashboards target)
  cmake_parse_arguments(ARG "" "OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT ARG_OUTPUT_DIR)
    message(FATAL_ERROR "drivalto_build_dashboards(${target}): OUTPUT_DIR is required")
  endif()
  set(outputs)
  foreach(source ${ARG_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    set(output ${ARG_OUTPUT_DIR}/${name}.zph)
    add_custom_command(
      OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_OUTPUT_DIR}
      COMMAND zphtool build ${source} ${output}
      DEPENDS zphtool ${source}
      COMMENT "Building dashboard ${name}.zph"
      VERBATIM)
    list(APPEND outputs ${output})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
