/*
 * Runs the agent's endless cycle against the server. Each pass waits out a pause of work and a
 * missing token, refreshes the printer list when it is older than 60 s, polls, and applies the
 * answer: features, status and update hooks, settings, then the job. Failures branch off early: a
 * 401 drops the token so that the next pass waits for a pairing, others go to the back-off wait.
 * run calls start once before the first pass, which launches the update and backup loops and
 * resets the back-off.
 */
#include "server/job_loop.h"

#include <cmath>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "base/format.h"
#include "build_settings.h"
#include "core/log.h"
#include "server/call.h"
#include "server/features.h"
#include "server/handle.h"
#include "server/hooks.h"
#include "server/pairing.h"
#include "server/work.h"

namespace dv {

JobLoopHooks& jobLoopHooks() {
  static JobLoopHooks hooks;
  return hooks;
}

std::string durationText(Clock::duration d) {
  using namespace std::chrono;
  // Cut to whole milliseconds, so a duration under 1 ms shows as "0s".
  auto ms = duration_cast<milliseconds>(d).count();
  if (ms == 0) return "0s";
  if (ms < 1000) return format("%dms", ms);
  int64_t h = ms / 3600000, m = ms / 60000 % 60;
  std::string out;
  if (h > 0) out += format("%dh", h);
  if (h > 0 || m > 0) out += format("%dm", m);
  // The remainder keeps its fraction: 3,661,500 ms gives h = 1, m = 1 and 1500 ms here, so
  // "1h1m1.5s".
  return out + format("%gs", static_cast<double>(ms % 60000) / 1000.0);
}

Clock::duration pollPause(double pollEvery) {
  // NaN is caught first because comparisons with it are false, so std::min would hand it on.
  if (std::isnan(pollEvery) || pollEvery == 0) return Clock::duration::zero();
  // A pause the server cannot mean: asked again at once it would be polled in a
  // tight loop, and a pause of years would stop the agent for good.
  if (pollEvery < 0) return std::chrono::seconds(1);
  return fromSeconds(std::min(pollEvery, 3600.0));
}

void waitPairing(Config& cfg, Clock& clock) {
  const JobLoopHooks& hooks = jobLoopHooks();
  if (hooks.statusUnpaired) hooks.statusUnpaired(true);
  logf("не привязан: печатаю перетащенные файлы, жду кода привязки в окне");
  while (cfg.token().empty()) {
    std::vector<PrinterInfo> printers = Discover(cfg);
    if (hooks.statusPrinters) hooks.statusPrinters(printers);
    clock.wait(pairedSignal(), std::chrono::seconds(60));
  }
  if (hooks.statusUnpaired) hooks.statusUnpaired(false);
  logf("привязан из окна, устройство %s", cfg.device());
}

void forgetPairing(Config& cfg, const Error& error) {
  logf("сервер не узнал программу: %v — печатаю перетащенные файлы без привязки", error);
  cfg.setAuth("", "");  // not saved: a restart tries the old token again
  setFeatures({});
}

Signal& resumedSignal() {
  static Signal s;
  return s;
}

void systemResumed() { resumedSignal().post(); }

void JobLoop::start() {
  logf("помощник %s, сервер %s, устройство %s", build::kVersion, cfg_.Server, cfg_.device());
  const JobLoopHooks& hooks = jobLoopHooks();
  if (hooks.startUpdateLoop) hooks.startUpdateLoop(cfg_);
  if (hooks.startBackupLoop) hooks.startBackupLoop(cfg_);
  backoff_ = std::chrono::seconds(1);
  discovered_.reset();
}

void JobLoop::applySettings(const PrinterSettingsMap& settings) {
  if (auto r = savePrinterSettings(settings); !r)
    logf("настройки принтеров для перетаскивания не сохранены: %v", r.error());
  std::map<std::string, LabelSize> sizes;
  // The configuration takes only the label size; the other fields go to the file written above.
  for (const auto& [id, s] : settings) sizes[id] = LabelSize{s.W, s.H, s.Gap};
  {
    std::unique_lock lock(configLock());
    // Unchanged sizes return here, which spares config.json a write on each poll.
    if (cfg_.Settings == sizes) return;
    cfg_.Settings = std::move(sizes);
  }
  if (auto r = cfg_.save(); !r) logf("настройки принтеров не сохранены: %v", r.error());
}

void JobLoop::backOff(const Error& error, std::string_view line) {
  if (jobLoopHooks().statusOnline) jobLoopHooks().statusOnline(error);
  logf(line, error, durationText(backoff_));
  // After a sleep the network is usually back within seconds: start over.
  if (clock_.wait(resumedSignal(), backoff_)) {
    logf("компьютер проснулся: снова связываюсь с сервером");
    backoff_ = std::chrono::seconds(1);
  } else if (backoff_ < std::chrono::seconds(60)) {
    // Doubles from 1 s up to 64 s: 32 is still below 60, and 64 no longer is.
    backoff_ *= 2;
  }
}

void JobLoop::pass() {
  try {
    poll();
  } catch (const std::bad_alloc&) {
    backOff(errOutOfMemory, "опрос сервера: %v (повтор через %s)");
  }
}

void JobLoop::poll() {
  using namespace std::chrono;
  const JobLoopHooks& hooks = jobLoopHooks();
  while (workPaused) clock_.sleep(seconds(1));

  if (cfg_.token().empty()) {
    waitPairing(cfg_, clock_);
    // waitPairing lists printers for the status hook only, so printers_ needs a fresh discovery.
    discovered_.reset();
  }
  if (!discovered_ || clock_.now() - *discovered_ > seconds(60)) {
    printers_ = Discover(cfg_);
    if (hooks.statusPrinters) hooks.statusPrinters(printers_);
    discovered_ = clock_.now();
  }

  PollAnswer answer;
  CallResult r =
      call(cfg_, "/agent/poll", pollRequest(printers_), [&](std::string& body) -> Result<> {
        auto parsed = takePollAnswer(body);
        if (!parsed) return fail(parsed.error());
        answer = std::move(*parsed);
        return ok();
      });
  // Checked before the general failure: there is no back-off here, as the emptied token makes the
  // next pass wait in waitPairing.
  if (r.status == 401) {
    forgetPairing(cfg_, *r.error);
    return;
  }
  if (!r) {
    backOff(*r.error, "нет связи с сервером: %v (повтор через %s)");
    return;
  }

  if (answer.features) setFeatures(std::move(*answer.features));
  if (hooks.statusOnline) hooks.statusOnline(std::nullopt);
  if (hooks.confirmUpdate) hooks.confirmUpdate(cfg_);
  // Before the job, so that sizes sent along with it are already in cfg_ when it is handled.
  if (answer.settings) applySettings(*answer.settings);
  if (answer.job) {
    handle(cfg_, *answer.job, clock_);
    discovered_.reset();  // the next poll tells a fresh printer list
  }
  if (Clock::duration pause = pollPause(answer.pollEvery); pause > Clock::duration::zero())
    clock_.sleep(pause);
  // Reached only when the whole pass went through; memory running out in handle leaves the grown
  // delay in place.
  backoff_ = seconds(1);
}

void run(Config& cfg) {
  JobLoop loop(cfg);
  loop.start();
  for (;;) loop.pass();
}

}  // namespace dv
