// Release manifests: what a release is (platform, version, file digest and
// size), the canonical text its Ed25519 signature covers, the check that
// decides whether this agent may use it, and the order of version texts.
// Needs nothing of the agent but base/.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dv::release {

struct Manifest {
  std::string Platform;
  std::string Version;
  std::string URL;  // not signed: the digest binds the file, wherever it comes from
  std::string SHA256;
  int64_t Size = 0;
  std::string Sig;  // standard base64 of 64 bytes
};

// Reads the JSON object of a manifest. A field of the wrong JSON type counts
// as absent, so Check refuses the manifest with its own message; a text that
// is not a JSON object fails here.
Result<Manifest> parseManifest(std::string_view json);
std::string manifestJson(const Manifest& m);

// The signed text: five lines, each ended by a line feed.
std::string Canonical(std::string_view platform, std::string_view version, std::string_view sha256,
                      int64_t size);

using PublicKey = std::array<unsigned char, 32>;

// Standard base64 of exactly 32 bytes, white space around it ignored; else
// "открытый ключ обновлений: нужен base64 от 32 байт".
Result<PublicKey> ParsePublicKey(std::string_view text);
// The key built into this program (DORVANELLE_UPDATE_PUBKEY); none when the
// build has none or it does not parse: then no update is ever accepted.
std::optional<PublicKey> updatePub();

// "обновление не новее установленной версии": Check wraps it, callers test
// for it with Error::is.
extern const Error errNotNewer;

// The largest program file a manifest may announce; more is taken for a
// broken manifest rather than downloaded.
inline constexpr int64_t kMaxSize = 256ll << 20;

// Empty when the manifest may be used by an agent of `platform` and
// `version`; otherwise the first failing step's error.
Result<> Check(const std::optional<PublicKey>& key, std::string_view platform,
               std::string_view version, const Manifest& m);

// Plain Ed25519 (RFC 8032) of `message`.
bool verifyEd25519(const PublicKey& key, std::string_view message, std::string_view signature);

struct SplitVersion {
  std::vector<int64_t> numbers;
  std::string pre;  // after the first "-"; empty when none
};
SplitVersion split(std::string_view version);
// −1 when a is older than b, 0 when equal, 1 when newer.
int Compare(std::string_view a, std::string_view b);

}  // namespace dv::release
