# Build settings: values the build fixes into the program.
set(DORVANELLE_VERSION "0.8.0" CACHE STRING "Version text of the agent")
set(DORVANELLE_SERVER "https://app.dorvanelle.ru/api" CACHE STRING "Built-in server address")
set(DORVANELLE_UPDATE_PUBKEY "" CACHE STRING "Ed25519 public key of release manifests: standard base64 of 32 bytes (tools/release-sign prints it); empty: no update is accepted")
set(DORVANELLE_SUPPORT_CONTACT "@dorvanelle_support" CACHE STRING "Support contact's Telegram handle shown to users")
set(DORVANELLE_SUPPORT_CHAT "https://t.me/dorvanelle_support" CACHE STRING "Support contact's chat link (http or https)")

# The version form the agent and the makers' tools accept: numbers joined by
# dots (at most four, each up to 65535: the file-property block holds four
# 16-bit numbers), optionally "-" and a pre-release tag. Returns the four
# numbers for the block, missing ones 0.
function(dorvanelle_version_numbers out version)
  set(form "^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*))*(-[0-9A-Za-z.-]+)?$")
  string(REGEX REPLACE "-.*$" "" release "${version}")
  string(REPLACE "." ";" numbers "${release}")
  list(LENGTH numbers count)
  set(fits TRUE)
  foreach(n IN LISTS numbers)
    string(LENGTH "${n}" digits)
    if(digits GREATER 5 OR n GREATER 65535)
      set(fits FALSE)
    endif()
  endforeach()
  if(NOT version MATCHES "${form}" OR count GREATER 4 OR NOT fits)
    message(FATAL_ERROR "DORVANELLE_VERSION \"${version}\" is not a version: numbers joined by dots "
                        "(at most four, each up to 65535), optionally \"-\" and a tag of letters, "
                        "digits, dots and hyphens, e.g. 0.9.0 or 1.0.0-rc1")
  endif()
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  set(${out} "${numbers}" PARENT_SCOPE)
endfunction()
dorvanelle_version_numbers(_numbers "${DORVANELLE_VERSION}")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)

# The version and update key of a program, as a source file of its own. The
# product's goes into the agent library; a program that links its own copy
# first (the tests' agents of other versions) replaces both values.
function(dorvanelle_identity out version pubkey)
  set(IDENTITY_VERSION "${version}")
  set(IDENTITY_PUBKEY "${pubkey}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/build_identity.cpp.in ${out} @ONLY)
endfunction()
dorvanelle_identity(${CMAKE_BINARY_DIR}/generated/build_identity.cpp
                    "${DORVANELLE_VERSION}" "${DORVANELLE_UPDATE_PUBKEY}")

# The Windows resources of a program of `version`: its file properties say the
# version and its manifest's identity carries the same four numbers. Sets
# `out` to the generated .rc file.
function(dorvanelle_resources out dir version)
  dorvanelle_version_numbers(numbers "${version}")
  set(RESOURCES_VERSION "${version}")
  string(REPLACE ";" "," RESOURCES_NUMBERS "${numbers}")
  string(REPLACE ";" "." RESOURCES_DOTTED "${numbers}")
  set(RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
  set(RESOURCES_MANIFEST ${dir}/dorvanelle.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/resources/dorvanelle.manifest.in ${dir}/dorvanelle.manifest @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/resources/dorvanelle.rc.in ${dir}/dorvanelle.rc @ONLY)
  set(${out} ${dir}/dorvanelle.rc PARENT_SCOPE)
endfunction()
