# Third-party libraries from Debian's packages, for both builds.
add_library(dorvanelle_deps INTERFACE)

# Header-only libraries. The cross build must never see /usr/include as a whole,
# so it gets a folder holding only links to the two header trees it needs.
set(HEADER_LINKS ${CMAKE_BINARY_DIR}/header-links)
file(MAKE_DIRECTORY ${HEADER_LINKS})
foreach(dir nlohmann stb)
  if(NOT EXISTS ${HEADER_LINKS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${HEADER_LINKS}/${dir} SYMBOLIC)
  endif()
endforeach()
target_include_directories(dorvanelle_deps SYSTEM INTERFACE ${HEADER_LINKS})

find_package(Threads REQUIRED)
if(DORVANELLE_WINDOWS)
  find_library(GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(GPGERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
  find_library(ZLIB_LIB NAMES libz.a z REQUIRED)
  # winhttp, winspool and cfgmgr32 are not KnownDLLs: imported the usual way, a
  # file of that name planted beside the downloaded program would be loaded
  # first, before main. They are delay-loaded instead (bound at their first
  # call, by mingw's __delayLoadHelper2), after start-up has limited the DLL
  # search to the system folder (hardenDllSearch, base/dynlib.h).
  # Made at build time, from inside their folder: dlltool names the symbols
  # of a library after the output path it is given (__DLL_HANDLE_lib…), and a
  # path with the build folder in it would reach the program's bytes.
  find_program(DORVANELLE_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool REQUIRED)
  set(DELAY_LIBS)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/delayload)
  foreach(dll IN ITEMS winhttp winspool cfgmgr32)
    set(def ${CMAKE_SOURCE_DIR}/cmake/delayload/${dll}.def)
    set(lib ${CMAKE_BINARY_DIR}/delayload/lib${dll}-delay.a)
    add_custom_command(OUTPUT ${lib}
      COMMAND ${DORVANELLE_DLLTOOL} --input-def ${def} --output-delaylib lib${dll}-delay.a
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/delayload
      DEPENDS ${def}
      COMMENT "Delay-load library of ${dll}"
      VERBATIM)
    list(APPEND DELAY_LIBS ${lib})
  endforeach()
  add_custom_target(delayload_libs DEPENDS ${DELAY_LIBS})
  # Whatever links the dependencies waits for the libraries.
  add_dependencies(dorvanelle_deps delayload_libs)
  target_link_libraries(dorvanelle_deps INTERFACE
    ${GCRYPT_LIB} ${GPGERROR_LIB} ${ZLIB_LIB}
    ${DELAY_LIBS} setupapi ws2_32 comctl32 shell32 ole32 uuid
    shlwapi advapi32 user32 gdi32 version normaliz Threads::Threads)
else()
  find_package(ZLIB REQUIRED)
  find_package(CURL REQUIRED)
  find_library(GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(GPGERROR_LIB NAMES gpg-error REQUIRED)
  # libcurl is loaded when the first request is made (base/http_posix.cpp):
  # only its headers are needed here.
  target_include_directories(dorvanelle_deps INTERFACE
    $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(dorvanelle_deps INTERFACE
    ${GCRYPT_LIB} ${GPGERROR_LIB} ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS})
endif()
