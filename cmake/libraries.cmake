# The program's code as one library per layer. Each library compiles against a
# "view" of its own: a folder of links to its own headers and those of the
# libraries below it, and nothing else. An include of a layer above (or beside)
# does not resolve, so a wrong dependency fails to build.
#
#   dorvanelle_library(NAME GLOBS <patterns> [EXCLUDE <regex>] [DEPENDS <libraries>])
#
# GLOBS are relative to the source root (headers and sources); DEPENDS are
# libraries declared before, whose views this one inherits.
set(DORVANELLE_VIEWS ${CMAKE_BINARY_DIR}/views)

function(dorvanelle_view name)
  set(view ${DORVANELLE_VIEWS}/${name})
  file(REMOVE_RECURSE ${view})
  foreach(h IN LISTS ARGN)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${h})
    get_filename_component(dir ${view}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${h} ${view}/${rel} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${view})
endfunction()

function(dorvanelle_library name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "EXCLUDE" "GLOBS;DEPENDS")
  set(files)
  foreach(g IN LISTS L_GLOBS)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${g})
    list(APPEND files ${found})
  endforeach()
  if(L_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${L_EXCLUDE}")
  endif()
  set(headers ${files})
  list(FILTER headers INCLUDE REGEX "\\.h$")
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.(c|cpp)$")
  dorvanelle_filter_platform(sources ${sources})

  set(visible ${headers})
  foreach(dep IN LISTS L_DEPENDS)
    get_property(dep_headers GLOBAL PROPERTY DORVANELLE_HEADERS_${dep})
    list(APPEND visible ${dep_headers})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY DORVANELLE_HEADERS_${name} ${visible})
  set_property(GLOBAL APPEND PROPERTY DORVANELLE_LIBRARIES ${name})
  dorvanelle_view(${name} ${visible})

  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PRIVATE ${DORVANELLE_VIEWS}/${name}
                                               ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} dorvanelle_deps)
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${L_DEPENDS} dorvanelle_deps)
  endif()
endfunction()

# The composition root: entry, command words, start-up and the wiring of the
# hooks; the rest of core/ is the lower core, below printers/ and server/.
set(APP_FILES core/entry* core/commands* core/run_single* core/wiring*)
set(APP_EXCLUDE "/core/(entry|commands|run_single|wiring|main)[._]")

dorvanelle_library(base GLOBS base/*)
dorvanelle_library(core GLOBS core/* EXCLUDE "${APP_EXCLUDE}" DEPENDS base)
dorvanelle_library(printers GLOBS printers/* DEPENDS core)
dorvanelle_library(render GLOBS render/* DEPENDS core)
dorvanelle_library(release GLOBS release/* DEPENDS base)
dorvanelle_library(server GLOBS server/* DEPENDS printers)
dorvanelle_library(drop GLOBS drop/* EXCLUDE "/drop/panel" DEPENDS server render)
dorvanelle_library(update GLOBS update/* DEPENDS release server)
dorvanelle_library(backup GLOBS backup/* DEPENDS update)
dorvanelle_library(support GLOBS support/* DEPENDS drop)
# The window holds the drop panel (drop/panel*), which needs the window's record.
dorvanelle_library(ui GLOBS ui/* drop/panel* DEPENDS support update)
dorvanelle_library(app GLOBS ${APP_FILES} DEPENDS ui backup)
