# Build settings: values the build fixes into the program.
set(DORVANELLE_VERSION "0.8.0" CACHE STRING "Version text of the agent")
set(DORVANELLE_SERVER "https://app.dorvanelle.ru/api" CACHE STRING "Built-in server address")
set(DORVANELLE_UPDATE_PUBKEY "" CACHE STRING "Ed25519 public key of release manifests: standard base64 of 32 bytes (tools/release-sign prints it); empty: no update is accepted")
set(DORVANELLE_SUPPORT_CONTACT "@dorvanelle_support" CACHE STRING "Support contact's Telegram handle shown to users")
set(DORVANELLE_SUPPORT_CHAT "https://t.me/dorvanelle_support" CACHE STRING "Support contact's chat link (http or https)")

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
