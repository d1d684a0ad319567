# Build settings: values the build fixes into the program.
set(DORVANELLE_VERSION "0.8.0" CACHE STRING "Version text of the agent")
set(DORVANELLE_SERVER "https://app.dorvanelle.ru/api" CACHE STRING "Built-in server address")
set(DORVANELLE_UPDATE_PUBKEY "" CACHE STRING "Ed25519 public key of release manifests (64 hex digits)")
set(DORVANELLE_SUPPORT_CONTACT "@dorvanelle_support" CACHE STRING "Support contact's Telegram handle shown to users")
set(DORVANELLE_SUPPORT_CHAT "https://t.me/dorvanelle_support" CACHE STRING "Support contact's chat link (http or https)")

configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
