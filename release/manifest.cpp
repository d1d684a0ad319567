/*
 * Turns manifest JSON into a Manifest and back, and decides whether that manifest may replace the
 * installed version. Check rebuilds the signed text from the parsed fields with Canonical, so the
 * layout of the JSON itself does not matter to the signature. Platform and version are compared
 * only after the signature holds, on signed values. Compare orders versions by way of split, first
 * by their numbers and then by the pre-release text.
 */
#include "release/manifest.h"

#include <charconv>

#include "base/encoding.h"
#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "build_settings.h"

namespace dv::release {

const Error errNotNewer("обновление не новее установленной версии");

namespace {
std::string_view trimSpace(std::string_view s) {
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

Result<Manifest> parseManifest(std::string_view text) {
  auto j = parseJson(text);
  if (!j) return fail(j.error());
  if (!j->is_object()) return fail("обновление описано не объектом JSON");
  Manifest m;
  readString(*j, "platform", m.Platform);
  readString(*j, "version", m.Version);
  readString(*j, "url", m.URL);
  readString(*j, "sha256", m.SHA256);
  readInt(*j, "size", m.Size);
  readString(*j, "sig", m.Sig);
  return m;
}

std::string manifestJson(const Manifest& m) {
  Json j = Json::object();
  j["platform"] = m.Platform;
  j["version"] = m.Version;
  j["url"] = m.URL;
  j["sha256"] = m.SHA256;
  j["size"] = m.Size;
  j["sig"] = m.Sig;
  return dumpJson(j, "  ") + "\n";
}

std::string Canonical(std::string_view platform, std::string_view version, std::string_view sha256,
                      int64_t size) {
  // Wording, order and line feeds must match what was signed byte for byte; a change here makes
  // existing signatures fail. The digest is lower-cased so that both spellings of the same hex
  // digits give one text.
  std::string out = "dorvanelle-update-v1\n";
  out += "platform=" + std::string(platform) + "\n";
  out += "version=" + std::string(version) + "\n";
  out += "sha256=" + asciiLower(sha256) + "\n";
  out += "size=" + std::to_string(size) + "\n";
  return out;
}

Result<PublicKey> ParsePublicKey(std::string_view text) {
  auto raw = base64Decode(trimSpace(text));
  if (!raw || raw->size() != 32) return fail("открытый ключ обновлений: нужен base64 от 32 байт");
  PublicKey key;
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

std::optional<PublicKey> updatePub() {
  auto key = ParsePublicKey(build::kUpdatePublicKey);
  if (!key) return std::nullopt;
  return *key;
}

Result<> Check(const std::optional<PublicKey>& key, std::string_view platform,
               std::string_view version, const Manifest& m) {
  if (!key) return fail("в программу не вшит ключ обновлений");
  if (m.Sig.empty()) return fail("у обновления нет подписи");
  auto digest = hexDecode(m.SHA256);
  // A size of 0, which is also what an absent field leaves, is refused here; the digest must
  // decode to 32 bytes, that is 64 hex digits.
  if (m.Version.empty() || m.Size <= 0 || m.Size > kMaxSize || !digest || digest->size() != 32)
    return fail("в обновлении нет версии, sha256 или размера");
  auto sig = base64Decode(m.Sig);
  if (!sig || sig->size() != 64) return fail("подпись обновления не сходится с нашим ключом");
  if (!verifyEd25519(*key, Canonical(m.Platform, m.Version, m.SHA256, m.Size), *sig))
    return fail("подпись обновления не сходится с нашим ключом");
  if (m.Platform != platform) return fail("обновление собрано для другой системы");
  // Zero is refused too: an installed 1.2 does not take 1.2.0.
  if (Compare(m.Version, version) <= 0)
    return fail(errorf("%w: %s, а стоит %s", errNotNewer, m.Version, version));
  return ok();
}

// "v1.4.0-rc1" gives the numbers 1, 4, 0 and the pre-release text "rc1". The result has at least
// one number, since even an empty text yields a single 0.
SplitVersion split(std::string_view v) {
  v = trimSpace(v);
  if (v.starts_with('v')) v.remove_prefix(1);
  SplitVersion out;
  std::string_view rel = v;
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    rel = v.substr(0, dash);
    out.pre = std::string(v.substr(dash + 1));
  }
  for (;;) {
    size_t dot = rel.find('.');
    std::string_view piece = rel.substr(0, dot);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // A piece that is empty, too large for int64_t or not wholly digits counts as 0, so 1.x.3
    // reads as 1, 0, 3 and the later numbers keep their places.
    if (ec != std::errc() || end != piece.data() + piece.size() || n < 0) n = 0;
    out.numbers.push_back(n);
    if (dot == std::string_view::npos) break;
    rel.remove_prefix(dot + 1);
  }
  return out;
}

int Compare(std::string_view a, std::string_view b) {
  SplitVersion x = split(a), y = split(b);
  size_t n = std::max(x.numbers.size(), y.numbers.size());
  for (size_t i = 0; i < n; ++i) {
    // The shorter version is filled up with zeros, which makes 1.2 equal to 1.2.0.
    int64_t p = i < x.numbers.size() ? x.numbers[i] : 0;
    int64_t q = i < y.numbers.size() ? y.numbers[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  if (x.pre == y.pre) return 0;
  // With equal numbers a release is newer than its pre-releases: 1.2.0 beats 1.2.0-rc1. Two
  // pre-release texts are ordered as plain strings, beta before rc.
  if (x.pre.empty()) return 1;
  if (y.pre.empty()) return -1;
  return x.pre < y.pre ? -1 : 1;
}

}  // namespace dv::release
