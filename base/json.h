// JSON on top of nlohmann-json. Reading matches keys without regard to letter
// case (an exact match first) and ignores unknown keys; writing keeps the order
// in which fields were added (records add them in declared order, maps sorted)
// and escapes and prints numbers as the server's own JSON does.
// Include only from .cpp files: the header is heavy.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace dv {

using Json = nlohmann::ordered_json;

// Arrays and objects nested deeper than this are refused: no real document
// comes near it, and every value the agent holds stays shallow enough to walk
// recursively on any thread's stack.
inline constexpr size_t kMaxJsonDepth = 256;

// What a parsed value may hold beside the bytes of its strings (which the text
// itself bounds): the values, members and containers, as estimated heap bytes.
// 64 MiB of "[{},{},...]" would otherwise take gigabytes; real documents stay
// far below (a poll answer with 1000 printers' settings is under 2 MiB).
inline constexpr size_t kMaxJsonHeld = 48u << 20;

// Parses a JSON text in time linear in its length, whatever the key count;
// never throws. Nesting deeper than kMaxJsonDepth, or a structure costing more
// than `held` (kMaxJsonHeld), is an error: errJsonTooBig.
Result<Json> parseJson(std::string_view text, size_t held = kMaxJsonHeld);
extern const Error errJsonTooBig;  // "JSON слишком велик"
// The same for a text the caller hands over (what is left in `text` after
// is unspecified): a string that is most of the text is kept in the text's own
// buffer instead of a copy, so a huge answer is held once.
Result<Json> parseJsonTaking(std::string& text, size_t held = kMaxJsonHeld);

// Estimated heap bytes of the structure of one value, as parseJson counts them.
inline constexpr size_t kJsonValueCost = 32;      // a value's slot, with the vector's slack
inline constexpr size_t kJsonContainerCost = 64;  // an array's or object's own block
inline constexpr size_t kJsonMemberCost = 64;     // an object member's key, beside the value

// The member named `key`: an exact match first, then one that differs only in
// letter case. nullptr when absent or when `obj` is not an object.
const Json* jsonField(const Json& obj, std::string_view key);

// Typed reads: true when the key was present with a fitting type and `out` was set.
// A JSON null leaves `out` unchanged and returns false.
bool readString(const Json& obj, std::string_view key, std::string& out);
bool readInt(const Json& obj, std::string_view key, int64_t& out);
bool readInt(const Json& obj, std::string_view key, int& out);
bool readDouble(const Json& obj, std::string_view key, double& out);
bool readBool(const Json& obj, std::string_view key, bool& out);
bool readStrings(const Json& obj, std::string_view key, std::vector<std::string>& out);

// For answers whose keys must have their own type: true when `key` is absent or
// null (`out` unchanged) or was read; false for a value of another type.
bool readOptional(const Json& obj, std::string_view key, std::string& out);
bool readOptional(const Json& obj, std::string_view key, int64_t& out);
bool readOptional(const Json& obj, std::string_view key, bool& out);

// Adds a member at the end without looking for the key among the others,
// which `obj[key]` does for every key (quadratic for big maps). The caller
// guarantees that the key is new, e.g. by taking the keys of a std::map.
void appendMember(Json& obj, std::string key, Json value);

// Writes JSON: compact when indent is empty, else one member per line with the
// given indent per level (and `prefix` before every line after the first).
std::string dumpJson(const Json& value, std::string_view indent = "", std::string_view prefix = "");

// A JSON string literal with the escaping used throughout ("<" as \u003c and so on).
std::string jsonQuote(std::string_view s);
// A number as JSON writes it: 58, 58.5, 1e-07.
std::string jsonNumber(double v);

}  // namespace dv
