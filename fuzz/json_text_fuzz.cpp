// libFuzzer target for the JSON text reader: any input either reads or fails
// with a positioned ReadError; what reads writes back and reads again equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/record.h"

namespace {

namespace json = mosk::json;

// Mixes a string, an optional, a list, free JSON and a narrow integer in a Tristate, so one input
// can reach several typed readers.
struct Probe {
  std::string name;
  std::optional<int64_t> count;
  std::vector<double> values;
  mosk::Json extra;
  json::Tristate<uint8_t> small;
};
inline auto json_record(json::Tag<Probe>) {
  return json::record<Probe>("Probe", json::field("name", &Probe::name).alias("n"),
                             json::field("count", &Probe::count), json::field("values", &Probe::values).or_default(),
                             json::field("extra", &Probe::extra).or_default(), json::field("small", &Probe::small));
}

// Lets f succeed or throw a ReadError that has a position. A ReadError without one traps, and any
// other exception escapes, which libFuzzer reports as a crash.
template <class F>
void expect_read_error(F&& f) {
  try {
    f();
  } catch (const json::ReadError& e) {
    if (!e.has_position()) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  expect_read_error([&] {
    mosk::Json v = json::parse(text);
    std::string compact = json::write_json(v);
    if (json::parse(compact) != v) __builtin_trap();
    if (json::parse(json::write_json(v, json::Layout::Pretty)) != v) __builtin_trap();
    // This reads from a value already parsed, not from text, so its ReadError is caught here and
    // not held to the position rule.
    try {
      json::from_value<Probe>(v);
    } catch (const json::ReadError&) {
    }
  });
  // Reads the same input straight into the record.
  expect_read_error([&] {
    Probe p = json::read_text<Probe>(text);
    Probe again = json::read_text<Probe>(json::to_text(p));
    if (again.name != p.name || again.count != p.count || again.values.size() != p.values.size()) __builtin_trap();
  });
  return 0;
}
