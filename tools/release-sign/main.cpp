// release-sign: the makers' side of release manifests.
//
//   release-sign keygen KEYFILE            new key pair; KEYFILE (owner-only) holds
//                                          the private key; prints the public key
//   release-sign pubkey KEYFILE            prints the public key (DORVANELLE_UPDATE_PUBKEY)
//   release-sign sign KEYFILE PROGRAM VERSION URL [PLATFORM]
//                                          prints the signed manifest JSON of PROGRAM
//   release-sign check VERSION URL         only the checks of VERSION and URL
//
// The key file is standard base64 of the 32-byte seed followed by the 32-byte
// public key, on one line. What the tool prints is its product (a manifest
// goes straight into a file): a write that fails, a full disk included, is a
// failure of the tool and never an empty success.
#include <gcrypt.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/utf.h"
#include "build_settings.h"
#include "release/manifest.h"

namespace {

using namespace dv;

struct Sexp {
  gcry_sexp_t s = nullptr;
  ~Sexp() {
    if (s) gcry_sexp_release(s);
  }
};

// The bytes of token `name`'s value inside `s`.
std::string tokenData(gcry_sexp_t s, const char* name) {
  Sexp t;
  t.s = gcry_sexp_find_token(s, name, 0);
  if (!t.s) return {};
  size_t n = 0;
  const char* d = gcry_sexp_nth_data(t.s, 1, &n);
  return d ? std::string(d, n) : std::string();
}

// Ed25519 points and scalars from libgcrypt may carry a 0x40 prefix (compressed
// point marker) or lose leading zeros; both become exactly 32 bytes here.
std::string fixed32(std::string v) {
  if (v.size() == 33 && static_cast<unsigned char>(v[0]) == 0x40) v.erase(0, 1);
  if (v.size() < 32) v.insert(0, 32 - v.size(), '\0');
  return v;
}

int die(const std::string& message) {
  std::fprintf(stderr, "release-sign: %s\n", message.c_str());
  return 1;
}

// Writes `text` to standard output and closes it, so that the data is known
// to be with the file (or pipe) before the tool says it succeeded.
int emit(const std::string& text) {
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  written = std::fflush(stdout) == 0 && written;
  int err = errno;
  if (std::fclose(stdout) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) return die("вывод не записан: " + systemErrorText(err));
  return 0;
}

bool asciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The version form the build accepts (cmake/settings.cmake): numbers joined
// by dots, at most four and each up to 65535 (the file-property block holds
// four 16-bit numbers), no leading zeros, then optionally "-" and a tag.
bool versionForm(std::string_view v) {
  size_t dash = v.find('-');
  if (dash != std::string_view::npos) {
    std::string_view tag = v.substr(dash + 1);
    if (tag.empty()) return false;
    for (char c : tag)
      if (!asciiAlnum(c) && c != '.' && c != '-') return false;
    v = v.substr(0, dash);
  }
  int count = 0;
  while (true) {
    size_t dot = v.find('.');
    std::string_view n = v.substr(0, dot);
    if (n.empty() || n.size() > 5 || (n.size() > 1 && n[0] == '0')) return false;
    long value = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 65535 || ++count > 4) return false;
    if (dot == std::string_view::npos) return true;
    v = v.substr(dot + 1);
  }
}

// Where agents download the program: an http(s) address with a host, or a
// path on the agent's server. No white space or control characters, which a
// download would trip over.
bool urlForm(std::string_view u) {
  for (unsigned char c : u)
    if (c <= 0x20 || c == 0x7f) return false;
  for (std::string_view scheme : {"https://", "http://"})
    if (u.starts_with(scheme)) return u.size() > scheme.size() && u[scheme.size()] != '/';
  return u.starts_with("/");
}

std::string checkVersionAndUrl(const std::string& version, const std::string& url) {
  if (!versionForm(version))
    return "версия \"" + version +
           "\" не годится: нужны числа через точку (не больше четырёх, каждое до 65535, без "
           "ведущих нулей), после них можно \"-\" и метку из латинских букв, цифр, точек и "
           "дефисов, например 0.9.0 или 1.0.0-rc1";
  if (!urlForm(url))
    return "адрес \"" + url +
           "\" не годится: нужен адрес http:// или https:// или путь на сервере помощника, "
           "начинающийся с \"/\", без пробелов";
  return {};
}

struct Key {
  std::string seed, pub;
};

Result<Key> readKey(const std::string& path) {
  auto text = readFile(pathFromUtf8(path), 4096);
  if (!text) return fail(text.error());
  std::string t = *text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
  auto raw = base64Decode(t);
  if (!raw || raw->size() != 64) return fail("в файле ключа не base64 от 64 байт: " + path);
  return Key{raw->substr(0, 32), raw->substr(32)};
}

int keygen(const std::string& path) {
  if (fileExists(pathFromUtf8(path))) return die("файл ключа уже есть, не перезаписываю: " + path);
  Sexp params, pair;
  if (gcry_sexp_build(&params.s, nullptr, "(genkey (ecc (curve Ed25519) (flags eddsa)))") != 0 ||
      gcry_pk_genkey(&pair.s, params.s) != 0)
    return die("ключ не создан");
  Sexp priv;
  priv.s = gcry_sexp_find_token(pair.s, "private-key", 0);
  Key k{fixed32(tokenData(priv.s, "d")), fixed32(tokenData(priv.s, "q"))};
  if (k.seed.size() != 32 || k.pub.size() != 32) return die("ключ не создан");
  if (auto w = writeFileAtomic(pathFromUtf8(path), base64Encode(k.seed + k.pub) + "\n", 0600); !w)
    return die(w.error().message());
  return emit(base64Encode(k.pub) + "\n");
}

Result<std::string> signText(const Key& k, const std::string& text) {
  Sexp key, data, sig;
  if (gcry_sexp_build(&key.s, nullptr,
                      "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))", 32,
                      k.pub.data(), 32, k.seed.data()) != 0 ||
      gcry_sexp_build(&data.s, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                      static_cast<int>(text.size()), text.data()) != 0 ||
      gcry_pk_sign(&sig.s, data.s, key.s) != 0)
    return fail("подпись не получилась");
  std::string r = fixed32(tokenData(sig.s, "r")), s = fixed32(tokenData(sig.s, "s"));
  if (r.size() != 32 || s.size() != 32) return fail("подпись не получилась");
  return r + s;
}

int sign(const std::vector<std::string>& a) {
  if (auto bad = checkVersionAndUrl(a[2], a[3]); !bad.empty()) return die(bad);
  // The agents check the platform for exact equality with their own.
  std::string platform = a.size() > 4 ? a[4] : build::kPlatform;
  if (platform != build::kPlatform)
    return die("платформа \"" + platform +
               "\" не годится: помощник принимает обновления только для " + build::kPlatform);
  auto k = readKey(a[0]);
  if (!k) return die(k.error().message());
  std::error_code ec;
  auto size = std::filesystem::file_size(pathFromUtf8(a[1]), ec);
  if (ec) return die("файл программы не прочитан: " + a[1]);
  // An agent refuses an update of size 0.
  if (size == 0) return die("файл программы пуст: " + a[1]);
  auto digest = fileSHA256(pathFromUtf8(a[1]));
  if (!digest) return die(digest.error().message());
  release::Manifest m;
  m.Platform = platform;
  m.Version = a[2];
  m.URL = a[3];
  m.SHA256 = *digest;
  m.Size = static_cast<int64_t>(size);
  auto sig = signText(*k, release::Canonical(m.Platform, m.Version, m.SHA256, m.Size));
  if (!sig) return die(sig.error().message());
  m.Sig = base64Encode(*sig);
  release::PublicKey pub;
  std::copy(k->pub.begin(), k->pub.end(), pub.begin());
  // The check the agent makes, before anyone relies on the manifest.
  if (!release::verifyEd25519(pub, release::Canonical(m.Platform, m.Version, m.SHA256, m.Size),
                              *sig))
    return die("подпись не проверяется открытым ключом из файла ключа");
  return emit(release::manifestJson(m));
}

const char* kUsage =
    "release-sign keygen KEYFILE\n"
    "release-sign pubkey KEYFILE\n"
    "release-sign sign KEYFILE PROGRAM VERSION URL [PLATFORM]\n"
    "release-sign check VERSION URL\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  dv::initGcrypt();
  if (args.size() == 2 && args[0] == "keygen") return keygen(args[1]);
  if (args.size() == 2 && args[0] == "pubkey") {
    auto k = readKey(args[1]);
    if (!k) return die(k.error().message());
    return emit(dv::base64Encode(k->pub) + "\n");
  }
  if (args.size() == 3 && args[0] == "check") {
    if (auto bad = checkVersionAndUrl(args[1], args[2]); !bad.empty()) return die(bad);
    return 0;
  }
  if ((args.size() == 5 || args.size() == 6) && args[0] == "sign")
    return sign(std::vector<std::string>(args.begin() + 1, args.end()));
  std::fputs(kUsage, stderr);
  return 2;
}
