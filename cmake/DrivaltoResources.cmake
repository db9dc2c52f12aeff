# Built-in content. One packer and one embedder serve everything the program
# carries inside itself (the built-in fonts, the calculated-PID archive, the
# user-interface and editor pictures, the default skin set): both are small
# programs in tools/ run at build time.
#
# drivalto_pack_resources(<target> FOLDER <dir> OUTPUT <file.zip> [STORED])
#   Packs every file below <dir> into <file.zip> (tools/resourcepack): entry
#   names are the paths relative to <dir> with "/", sorted by their bytes, and
#   every entry has the time 1980-01-01 00:00 and the same attributes, so the
#   same files always give the same archive. Entries are deflated unless
#   STORED is given. <target> is a custom target that builds the archive; the
#   folder is globbed again at build time, so an added file repacks too.
#     drivalto_pack_resources(calcpid_archive
#       FOLDER ${CMAKE_SOURCE_DIR}/data/calcpids
#       OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/calcpids.zip)
#
# drivalto_pack_resources(<target> FOLDER <dir> OUTPUT <file.zip> ... STORE <entries>...)
#   STORE keeps the named entries stored (method 0) while the rest follow the
#   default; an entry that the folder does not hold fails the build.
#
# drivalto_pack_resources(<target> FOLDER <dir> OUTPUT <file.zip> DEPENDS <files/targets>...)
#   The same for a folder that another rule fills at build time: DEPENDS
#   names that rule's output files (and its target) in place of the glob,
#   which would see the folder only as it was when CMake last ran.
#
# drivalto_embed_resource(<library> SYMBOL <Name> FILE <path> [DEPENDS <targets>...])
#   Links the bytes of <path> into <library> (tools/resourceembed) as
#     extern const uint8_t Name[];     // the bytes and one zero byte after them
#     extern const uint32_t NameSize;  // the byte count, without that zero
#   declared in the generated header "Name.h" on the library's private include
#   path. Call it in the folder that defines <library>. A FILE made by another
#   rule (an archive of drivalto_pack_resources) names that rule's target in
#   DEPENDS:
#     drivalto_embed_resource(obdii SYMBOL ObdiiCalcPidArchive
#       FILE ${CMAKE_CURRENT_BINARY_DIR}/calcpids.zip DEPENDS calcpid_archive)

function(drivalto_pack_resources target)
  cmake_parse_arguments(ARG "STORED" "FOLDER;OUTPUT" "DEPENDS;STORE" ${ARGN})
  if(NOT ARG_FOLDER OR NOT ARG_OUTPUT)
    message(FATAL_ERROR "drivalto_pack_resources(${target}): FOLDER and OUTPUT are required")
  endif()
  if(ARG_DEPENDS)
    set(inputs ${ARG_DEPENDS})
  else()
    file(GLOB_RECURSE inputs CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ARG_FOLDER}/*)
  endif()
  if(ARG_STORED)
    set(mode --stored)
  else()
    set(mode --deflated)
  endif()
  foreach(entry ${ARG_STORE})
    list(APPEND mode --store ${entry})
  endforeach()
  get_filename_component(output_dir ${ARG_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND resourcepack ${mode} ${ARG_FOLDER} ${ARG_OUTPUT}
    DEPENDS resourcepack ${inputs}
    COMMENT "Packing ${ARG_FOLDER}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${ARG_OUTPUT})
endfunction()

function(drivalto_embed_resource library)
  cmake_parse_arguments(ARG "" "SYMBOL;FILE" "DEPENDS" ${ARGN})
  if(NOT ARG_SYMBOL OR NOT ARG_FILE)
    message(FATAL_ERROR "drivalto_embed_resource(${library}): SYMBOL and FILE are required")
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(source ${dir}/${ARG_SYMBOL}.cpp)
  set(header ${dir}/${ARG_SYMBOL}.h)
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND resourceembed ${ARG_FILE} ${source} ${header} ${ARG_SYMBOL}
    DEPENDS resourceembed ${ARG_FILE} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_FILE} as ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${library} PRIVATE ${source} ${header})
  target_include_directories(${library} PRIVATE ${dir})
endfunction()

# drivalto_draw_image_list(<list> <dir> <comment> <files_var> <stored_var>)
#   Draws the pictures of an image list (data/uiimages, see tools/uiimages)
#   into <dir> at build time: <files_var> receives their paths and
#   <stored_var> the entry names the list marks "stored".
function(drivalto_draw_image_list list dir comment files_var stored_var)
  file(STRINGS ${list} lines REGEX "^images/")
  set(files)
  set(stored)
  foreach(line ${lines})
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 4 method)
    list(APPEND files ${dir}/${name})
    if(method STREQUAL "stored")
      list(APPEND stored ${name})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${files}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND uiimages ${list} ${dir}
    DEPENDS uiimages ${list}
    COMMENT "${comment}"
    VERBATIM)
  set(${files_var} ${files} PARENT_SCOPE)
  set(${stored_var} ${stored} PARENT_SCOPE)
endfunction()

# drivalto_embed_image_archive(<library> <target> LIST <list> DIR <dir> OUTPUT <file.zip> SYMBOL <Name> COMMENT <text>)
#   The pictures of an image list drawn into <dir>, packed into <file.zip>
#   (the entries the list marks stored are kept stored; <target> builds it)
#   and linked into <library> as <Name> (see drivalto_embed_resource).
function(drivalto_embed_image_archive library target)
  cmake_parse_arguments(ARG "" "LIST;DIR;OUTPUT;SYMBOL;COMMENT" "" ${ARGN})
  drivalto_draw_image_list(${ARG_LIST} ${ARG_DIR} "${ARG_COMMENT}" files stored)
  drivalto_pack_resources(${target} FOLDER ${ARG_DIR} OUTPUT ${ARG_OUTPUT} DEPENDS ${files} STORE ${stored})
  drivalto_embed_resource(${library} SYMBOL ${ARG_SYMBOL} FILE ${ARG_OUTPUT} DEPENDS ${target})
endfunction()
