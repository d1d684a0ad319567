#include "core/config.h"

#include <mutex>

#include "base/env.h"
#include "base/files.h"
#include "base/json.h"
#include "base/secrets.h"
#include "build_settings.h"
#include "core/paths.h"

namespace dv {

std::shared_mutex& configLock() {
  static std::shared_mutex mu;
  return mu;
}

std::string Config::token() const {
  std::shared_lock lock(configLock());
  return Token;
}

std::string Config::device() const {
  std::shared_lock lock(configLock());
  return Device;
}

void Config::setAuth(std::string token, std::string device) {
  std::unique_lock lock(configLock());
  Token = std::move(token);
  Device = std::move(device);
  holdSecret(SecretKind::Pairing, Token);
}

std::string configJson(const Config& cfg) {
  Json j = Json::object();
  j["server"] = cfg.Server;
  j["token"] = cfg.Token;
  j["device"] = cfg.Device;
  if (cfg.Network) {
    j["network"] = Json::array();
    for (const auto& n : *cfg.Network) j["network"].push_back(n);
  } else {
    j["network"] = nullptr;
  }
  j["baud"] = cfg.Baud;
  if (!cfg.Settings.empty()) {
    Json s = Json::object();
    for (const auto& [id, size] : cfg.Settings) {  // std::map: ascending keys
      Json e = Json::object();
      e["w"] = size.W;
      e["h"] = size.H;
      e["gap"] = size.Gap;
      appendMember(s, id, std::move(e));
    }
    j["settings"] = std::move(s);
  }
  if (!cfg.BackupDir.empty()) j["backup_dir"] = cfg.BackupDir;
  return dumpJson(j, "  ");
}

void applyConfigJson(Config& cfg, std::string_view text) {
  auto parsed = parseJson(text);
  if (!parsed || !parsed->is_object()) return;  // the whole file is ignored
  const Json& j = *parsed;
  readString(j, "server", cfg.Server);
  readString(j, "token", cfg.Token);
  readString(j, "device", cfg.Device);
  if (const Json* n = jsonField(j, "network")) {
    if (n->is_null()) {
      cfg.Network.reset();
    } else {
      std::vector<std::string> list;
      if (readStrings(j, "network", list)) cfg.Network = std::move(list);
    }
  }
  readInt(j, "baud", cfg.Baud);
  if (const Json* s = jsonField(j, "settings"); s && s->is_object()) {
    std::map<std::string, LabelSize> settings;
    for (auto it = s->begin(); it != s->end(); ++it) {
      LabelSize size;
      readDouble(it.value(), "w", size.W);
      readDouble(it.value(), "h", size.H);
      readDouble(it.value(), "gap", size.Gap);
      settings[it.key()] = size;
    }
    cfg.Settings = std::move(settings);
  }
  readString(j, "backup_dir", cfg.BackupDir);
}

Config loadConfig() {
  Config cfg;
  cfg.Server = build::kServer;
  if (auto text = readFile(configPath(), 16 << 20)) applyConfigJson(cfg, *text);
  // No server issues a longer one; sent along, it would swell every request.
  if (cfg.Token.size() > kMaxToken) cfg.Token.clear();
  holdSecret(SecretKind::Pairing, cfg.Token);
  std::string env = getEnv("FERROWICK_SERVER");
  if (!env.empty()) cfg.Server = env;
  while (!cfg.Server.empty() && cfg.Server.back() == '/') cfg.Server.pop_back();
  return cfg;
}

Result<> Config::save() const {
  std::filesystem::path dir = appDir();
  if (auto r = makeDirs(dir); !r) return r;
  std::string text;
  {
    std::shared_lock lock(configLock());
    text = configJson(*this);
  }
  std::filesystem::path path = configPath();
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  auto f = File::open(tmp, File::Mode::Truncate, 0600);
  if (!f) return fail(f.error());
  if (auto r = f->write(text); !r) return r;
  if (auto r = f->close(); !r) return r;
  return renameReplace(tmp, path);
}

}  // namespace dv
