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
  target_link_libraries(dorvanelle_deps INTERFACE
    ${GCRYPT_LIB} ${GPGERROR_LIB} ${ZLIB_LIB}
    winhttp winspool cfgmgr32 setupapi ws2_32 comctl32 shell32 ole32 uuid
    shlwapi advapi32 user32 gdi32 version normaliz Threads::Threads)
else()
  find_package(ZLIB REQUIRED)
  find_package(CURL REQUIRED)
  find_library(GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(GPGERROR_LIB NAMES gpg-error REQUIRED)
  target_link_libraries(dorvanelle_deps INTERFACE
    ${GCRYPT_LIB} ${GPGERROR_LIB} ZLIB::ZLIB CURL::libcurl Threads::Threads ${CMAKE_DL_LIBS})
endif()
