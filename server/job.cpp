#include "server/job.h"

#include "base/json.h"
#include "build_settings.h"
#include "server/answer_limits.h"
#include "server/printer_settings_json.h"

namespace dv {

std::string pollRequest(const std::vector<PrinterInfo>& printers) {
  Json list = nullptr;
  if (!printers.empty()) {
    list = Json::array();
    for (const PrinterInfo& p : printers) {
      Json o = Json::object();
      o["id"] = p.ID;
      o["kind"] = p.Kind;
      o["name"] = p.Name;
      list.push_back(std::move(o));
    }
  }
  Json body = Json::object();
  body["app"] = "dorvanelle";
  body["platform"] = build::kPlatform;
  body["printers"] = std::move(list);
  body["version"] = build::kVersion;
  return dumpJson(body);
}

namespace {

const Error errShape("ответ не той формы");

// A member that is absent or null gives nothing; one of another type fails.
Result<const Json*> member(const Json& obj, std::string_view key, bool (Json::*is)() const) {
  const Json* v = jsonField(obj, key);
  if (!v || v->is_null()) return nullptr;
  if (!((*v).*is)()) return fail(errShape);
  return v;
}

// Takes the text out of the parsed answer rather than copying it: a job's
// data is most of a poll answer's bytes.
Result<> takeText(Json& obj, std::string_view key, std::string& out) {
  auto v = member(obj, key, &Json::is_string);
  if (!v) return fail(v.error());
  // The member lies in `obj`, which is the caller's to change.
  if (*v) out = std::move(const_cast<Json*>(*v)->get_ref<std::string&>());
  return ok();
}

Result<Job> readJob(Json& j) {
  Job job;
  for (auto [key, field] : {std::pair{"id", &job.ID}, std::pair{"printer", &job.Printer},
                            std::pair{"format", &job.Format}, std::pair{"data", &job.Data}})
    if (auto r = takeText(j, key, *field); !r) return fail(r.error());
  auto attempt = member(j, "attempt", &Json::is_number);
  if (!attempt) return fail(attempt.error());
  if (*attempt && !readInt(j, "attempt", job.Attempt)) return fail(errShape);  // not a whole number
  return job;
}

}  // namespace

namespace {

Result<PollAnswer> readPollAnswer(Result<Json> parsed) {
  if (!parsed) return fail(parsed.error());
  Json& j = *parsed;
  PollAnswer a;
  if (j.is_null()) return a;
  if (!j.is_object()) return fail(errShape);

  auto job = member(j, "job", &Json::is_object);
  if (!job) return fail(job.error());
  if (*job) {
    auto read = readJob(const_cast<Json&>(**job));
    if (!read) return fail(read.error());
    a.job = std::move(*read);
  }
  auto every = member(j, "poll_every", &Json::is_number);
  if (!every) return fail(every.error());
  if (*every) a.pollEvery = (*every)->get<double>();

  auto settings = member(j, "settings", &Json::is_object);
  if (!settings) return fail(settings.error());
  if (*settings) a.settings = readPrinterSettingsMap(**settings);

  auto features = member(j, "features", &Json::is_array);
  if (!features) return fail(features.error());
  if (*features) {
    FeatureList list;
    for (const Json& f : **features) {
      if (!f.is_string()) return fail(errShape);
      if (list.size() < kMaxFeatures) list.push_back(f.get<std::string>());
    }
    if ((*features)->size() > kMaxFeatures)
      noteListCut("features", (*features)->size(), kMaxFeatures);
    a.features = std::move(list);
  }
  return a;
}

}  // namespace

Result<PollAnswer> parsePollAnswer(std::string_view body) {
  return readPollAnswer(parseJson(body));
}

Result<PollAnswer> takePollAnswer(std::string& body) {
  return readPollAnswer(parseJsonTaking(body));
}

std::string resultRequest(const JobResult& r) {
  // The keys in ascending order, as the server's own encoder writes maps.
  Json body = Json::object();
  if (r.error) body["error"] = *r.error;
  if (r.printerStatus) body["printer_status"] = *r.printerStatus;
  body["status"] = r.status;
  return dumpJson(body);
}

bool usableJobId(std::string_view id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#') return false;
  // A path segment of dots (also percent-encoded, which servers decode)
  // would send the result to another path.
  std::string dots;
  for (size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '.') {
      dots += '.';
    } else if (id.substr(i, 3) == "%2e" || id.substr(i, 3) == "%2E") {
      dots += '.';
      i += 2;
    } else {
      return true;
    }
  }
  return dots.size() > 2;
}

}  // namespace dv
