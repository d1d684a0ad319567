# The program's code: each folder is one library. A library compiles against a
# "view" of its own: a folder of links to its own headers and those of the
# libraries below it, and nothing else. An include of a layer above (or beside)
# does not resolve, and an include written with "../" stops the build, so a
# wrong dependency fails to build.
#
#   dorvanelle_library(FOLDER [DEPENDS <libraries>])
#
# The library is every header and source of FOLDER/ except main.cpp, which is a
# program's entry; DEPENDS are libraries declared before, whose views this one
# inherits.
set(DORVANELLE_VIEWS ${CMAKE_BINARY_DIR}/views)
include(${CMAKE_SOURCE_DIR}/cmake/unity.cmake)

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
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "DEPENDS")
  file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${name}/*.h
       ${CMAKE_SOURCE_DIR}/${name}/*.cpp ${CMAKE_SOURCE_DIR}/${name}/*.c)
  list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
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
  dorvanelle_view(${name} ${visible})

  # The compiler looks for a quoted include next to the including file first,
  # where "../" reaches the whole source tree: such includes stop the build.
  set(checked ${CMAKE_BINARY_DIR}/include-check/${name}.ok)
  add_custom_command(OUTPUT ${checked}
    COMMAND ${CMAKE_COMMAND} -DFOLDER=${CMAKE_SOURCE_DIR}/${name} -DSTAMP=${checked}
            -P ${CMAKE_SOURCE_DIR}/cmake/include_check.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/include_check.cmake
    COMMENT "Includes of ${name}/" VERBATIM)

  add_library(${name} STATIC ${sources} ${checked})
  target_include_directories(${name} PRIVATE ${DORVANELLE_VIEWS}/${name}
                                             ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} dorvanelle_deps)
  dorvanelle_unity(${name} ${name} ${name})
endfunction()

dorvanelle_library(base)
dorvanelle_library(core DEPENDS base)
dorvanelle_library(printers DEPENDS core)
dorvanelle_library(render DEPENDS core)
dorvanelle_library(release DEPENDS base)
dorvanelle_library(server DEPENDS printers)
dorvanelle_library(drop DEPENDS server render)
dorvanelle_library(update DEPENDS release server)
dorvanelle_library(backup DEPENDS server)
dorvanelle_library(support DEPENDS drop)
dorvanelle_library(ui DEPENDS support)
dorvanelle_library(app DEPENDS ui update backup)
