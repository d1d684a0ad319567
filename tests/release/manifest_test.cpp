// Release manifests: the signed text, the key, every step of the check, the
// version order. The fixture manifest was signed by tools/release-sign with
// the tests' key (tests/fixtures/release).
#include "release/manifest.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/encoding.h"
#include "base/files.h"
#include "base/strings.h"

namespace dv::release {
namespace {

// The 44 base64 characters decode to 32 bytes. The signature in the fixture manifest verifies only
// against this key, so a new key here needs the fixture signed again.
const char kTestPub[] = "V1/h2GF51z+L/roPItI6FTcTTvdJoMPep5fJs4torMY=";

// The path starts at the source directory compiled in as DORVANELLE_SOURCE_DIR, so the tests don't
// depend on the working directory.
std::string fixture(const std::string& name) {
  return readFile(std::string(DORVANELLE_SOURCE_DIR) + "/tests/fixtures/release/" + name).value();
}

// Parses the file anew on each call, so a test can change its copy without touching another case.
Manifest signedManifest() { return parseManifest(fixture("manifest-0.9.0.json")).value(); }

PublicKey testKey() { return ParsePublicKey(kTestPub).value(); }

// The signature covers these exact bytes, so field order, lower-case digest and the newline after
// the last line all have to stay: a change to any of them makes manifests signed earlier fail.
TEST(Canonical, FiveLinesWithTheDigestLowered) {
  EXPECT_EQ(Canonical("windows-amd64", "0.9.0",
                      "4DD064377681F43835ECFD7FF65E5421B939293EA58CBC50B75FFC80BD6825E0", 12345678),
            "dorvanelle-update-v1\n"
            "platform=windows-amd64\n"
            "version=0.9.0\n"
            "sha256=4dd064377681f43835ecfd7ff65e5421b939293ea58cbc50b75ffc80bd6825e0\n"
            "size=12345678\n");
}

TEST(PublicKeyText, Base64OfExactly32Bytes) {
  // Blanks and a newline around the key are accepted, as when it is read from a text file.
  auto key = ParsePublicKey(std::string("  ") + kTestPub + "\n");
  ASSERT_TRUE(key);
  EXPECT_EQ(base64Encode(std::string(key->begin(), key->end())), kTestPub);
  // Beside the empty text, these are 41 characters (no whole base64 groups), 31 bytes, 33 bytes,
  // 64 characters that would be 32 bytes in hex but are 48 in base64, and a key whose final '='
  // became '*'.
  for (std::string bad : {std::string(""), std::string("V1/h2GF51z+L/roPItI6FTcTTvdJoMPep5fJs4tor"),
                          base64Encode(std::string(31, 'k')), base64Encode(std::string(33, 'k')),
                          std::string(64, 'a'), std::string(kTestPub).substr(0, 43) + "*"}) {
    auto r = ParsePublicKey(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "открытый ключ обновлений: нужен base64 от 32 байт");
  }
}

TEST(Ed25519, RfcVectors) {
  // The hex has to be 64 digits: the copy writes as many bytes into k as raw holds.
  auto key = [](const char* hex) {
    PublicKey k;
    std::string raw = hexDecode(hex).value();
    std::copy(raw.begin(), raw.end(), k.begin());
    return k;
  };
  PublicKey k1 = key("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  std::string s1 = hexDecode(
                       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a"
                       "33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")
                       .value();
  // This signature is over the empty message, so a single added byte must make it fail.
  EXPECT_TRUE(verifyEd25519(k1, "", s1));
  EXPECT_FALSE(verifyEd25519(k1, "x", s1));
  PublicKey k2 = key("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  std::string s2 = hexDecode(
                       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e1"
                       "5996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")
                       .value();
  EXPECT_TRUE(verifyEd25519(k2, "\x72", s2));
  // The right message and signature under another key: a signature counts only with its own key.
  EXPECT_FALSE(verifyEd25519(k1, "\x72", s2));
}

// The expected error shows which step stops a manifest: a missing signature first, then missing or
// out-of-range fields, then the signature itself. A changed platform therefore reports a bad
// signature, not a wrong system. The address is not part of the signed text, so changing it
// passes.
TEST(Check, ASignedManifestPassesAndEveryChangeIsCaughtInOrder) {
  const std::string bad = "подпись обновления не сходится с нашим ключом";
  const std::string incomplete = "в обновлении нет версии, sha256 или размера";
  struct Case {
    std::string name;
    std::function<void(Manifest&)> change;
    std::string error;  // empty: accepted
  } cases[] = {
      {"as signed", [](Manifest&) {}, ""},
      {"other address", [](Manifest& m) { m.URL = "https://mirror.example/x.exe"; }, ""},
      {"digest in upper case", [](Manifest& m) { m.SHA256 = asciiUpper(m.SHA256); }, ""},
      {"no signature", [](Manifest& m) { m.Sig.clear(); }, "у обновления нет подписи"},
      {"no signature and no version",
       [](Manifest& m) {
         // Both faults at once pin the order: the missing signature is reported, not the missing
         // version.
         m.Sig.clear();
         m.Version.clear();
       },
       "у обновления нет подписи"},
      {"no version", [](Manifest& m) { m.Version.clear(); }, incomplete},
      {"size 0", [](Manifest& m) { m.Size = 0; }, incomplete},
      {"negative size", [](Manifest& m) { m.Size = -22; }, incomplete},
      {"10 GB", [](Manifest& m) { m.Size = 10'000'000'000; }, incomplete},
      {"digest not hex", [](Manifest& m) { m.SHA256[5] = 'g'; }, incomplete},
      {"digest too short", [](Manifest& m) { m.SHA256.resize(62); }, incomplete},
      {"sig not base64", [](Manifest& m) { m.Sig[3] = '*'; }, bad},
      {"sig too short", [](Manifest& m) { m.Sig = base64Encode(std::string(63, 's')); }, bad},
      {"size changed", [](Manifest& m) { m.Size += 1; }, bad},
      {"digest changed", [](Manifest& m) { m.SHA256[0] = m.SHA256[0] == 'a' ? 'b' : 'a'; }, bad},
      {"version changed", [](Manifest& m) { m.Version = "0.9.1"; }, bad},
      {"platform changed", [](Manifest& m) { m.Platform = "windows-arm64"; }, bad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest m = signedManifest();
    c.change(m);
    // The installed 0.8.0 is older than the manifest's 0.9.0, so the version step cannot be what
    // refuses a case.
    auto r = Check(testKey(), "windows-amd64", "0.8.0", m);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(Check, KeyPlatformAndVersion) {
  Manifest m = signedManifest();
  auto noKey = Check(std::nullopt, "windows-amd64", "0.8.0", m);
  ASSERT_FALSE(noKey);
  EXPECT_EQ(noKey.error().message(), "в программу не вшит ключ обновлений");

  PublicKey other = testKey();
  // One flipped bit keeps the length right, so the refusal comes from verification and not from
  // the key's format.
  other[0] ^= 1;
  auto wrongKey = Check(other, "windows-amd64", "0.8.0", m);
  ASSERT_FALSE(wrongKey);
  EXPECT_EQ(wrongKey.error().message(), "подпись обновления не сходится с нашим ключом");

  // Signed for windows-amd64: an agent of another system refuses it after the signature.
  auto platform = Check(testKey(), "windows-arm64", "0.8.0", m);
  ASSERT_FALSE(platform);
  EXPECT_EQ(platform.error().message(), "обновление собрано для другой системы");

  // Equal, newer and equal again: 0.10.0 beats 0.9.0 because 10 > 9 as numbers, and v0.9 reads as
  // 0.9.0. The message repeats the installed version as it was written, with its v.
  for (const char* own : {"0.9.0", "0.10.0", "v0.9"}) {
    auto same = Check(testKey(), "windows-amd64", own, m);
    ASSERT_FALSE(same) << own;
    EXPECT_TRUE(same.error().is(errNotNewer));
    EXPECT_EQ(same.error().message(),
              std::string("обновление не новее установленной версии: 0.9.0, а стоит ") + own);
  }
}

// Parsing looks at types, not at content: the two-character digest gets through here and is left
// for Check to refuse. Only text that is not a JSON object fails.
TEST(Manifest, FieldsOfTheWrongTypeCountAsAbsent) {
  auto m = parseManifest(
      R"({"Platform":"windows-amd64","version":9,"url":"/f","sha256":"ab","size":"22","sig":null})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Platform, "windows-amd64");
  EXPECT_EQ(m->Version, "");
  EXPECT_EQ(m->Size, 0);
  EXPECT_EQ(m->Sig, "");
  EXPECT_FALSE(parseManifest("[1,2]"));
  EXPECT_FALSE(parseManifest("{\"version\":"));
  // Written and read back, a manifest stays the same and still verifies.
  auto again = parseManifest(manifestJson(signedManifest()));
  ASSERT_TRUE(again);
  EXPECT_TRUE(Check(testKey(), "windows-amd64", "0.8.0", *again));
}

// Parts compare as numbers, and missing or non-numeric ones count as 0, so "3+abc" makes 1.2.3+abc
// equal to 1.2.0. With equal numbers, a version without a suffix is the higher one, and suffixes
// compare as text: rc.10 sorts before rc.9 because '1' < '9'.
TEST(Versions, OrderAsTheReleasesAreNumbered) {
  struct Case {
    const char *a, *b;
    int want;
  } cases[] = {
      {"0.8.1", "0.8.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"v1.0", "1.0.0", 0},
      {"1.2", "1.2.0", 0},
      {" 1.2.0 ", "1.2", 0},
      {"1.0.0", "1.0.0-rc1", 1},
      {"1.0.0-rc2", "1.0.0-rc1", 1},
      {"1.0.0-rc.10", "1.0.0-rc.9", -1},
      {"1.0.0-beta", "1.0.0-rc", -1},
      {"1.2.x", "1.2.0", 0},
      {"1.2.3+abc", "1.2.0", 0},
      {"0.8.0", "0.9.0", -1},
      {"V1.0", "1.0", -1},  // only a lower-case v is dropped: V1 reads as 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Compare(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign exactly, since the results are compared with 1, 0 and
    // -1.
    EXPECT_EQ(Compare(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // Only the first hyphen separates the suffix; later dots and hyphens stay inside it.
  SplitVersion s = split("v1.2.3-rc.1-x");
  EXPECT_EQ(s.numbers, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(s.pre, "rc.1-x");
}

}  // namespace
}  // namespace dv::release
