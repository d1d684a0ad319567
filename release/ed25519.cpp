// Ed25519 verification through libgcrypt's s-expressions: "eddsa" flags make
// it plain RFC 8032 (SHA-512 inside, no pre-hashing, no context).
#include <gcrypt.h>

#include "base/sha256.h"
#include "release/manifest.h"

namespace dv::release {

namespace {
// Owns one s-expression. The pointer starts null, so an early return in verifyEd25519 releases
// just the ones built by then.
struct Sexp {
  gcry_sexp_t s = nullptr;
  ~Sexp() {
    if (s) gcry_sexp_release(s);
  }
};
}  // namespace

bool verifyEd25519(const PublicKey& key, std::string_view message, std::string_view signature) {
  // Checked first because the signature is read below as two 32-byte halves, r at offset 0 and s
  // at offset 32, straight from its pointer.
  if (signature.size() != 64) return false;
  initGcrypt();
  Sexp pub, data, sig;
  if (gcry_sexp_build(&pub.s, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                      static_cast<int>(key.size()), key.data()) != 0)
    return false;
  if (gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(message.size()), message.data()) != 0)
    return false;
  if (gcry_sexp_build(&sig.s, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0)
    return false;
  // Zero means the signature holds; an error of another kind also comes out as false.
  return gcry_pk_verify(sig.s, data.s, pub.s) == 0;
}

}  // namespace dv::release
