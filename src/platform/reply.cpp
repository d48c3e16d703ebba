#include "platform/reply.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"

namespace mosk::platform::reply {

namespace {

// One copy of the bytes, as one block.
Json binary_of(std::string_view data, std::uint64_t subtype) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(data.data());
  return Json::binary(std::vector<std::uint8_t>(p, p + data.size()), subtype);
}

struct KeptBuffers {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> buffers;  // REQUIRES: mutex
};
KeptBuffers& kept() {
  static KeptBuffers* k = new KeptBuffers;  // outlives every thread that gives back
  return *k;
}

bool worth_keeping(const std::vector<std::uint8_t>& b) {
  const size_t room = b.capacity();
  return room <= kKeepAlways || (room <= kKeepAtMost && b.size() >= room / 4);
}

bool has_subtype(const Json& answer, std::uint64_t subtype) {
  if (!answer.is_binary()) return false;
  const auto& held = answer.get_binary();
  return held.has_subtype() && held.subtype() == subtype;
}

// One value of ready text. The program's own reader sorts members by key;
// here they stay in the order written, each one kept, as the tree that
// json::to_value() builds holds them. Numbers take the reader's kinds, which
// are the tree's: whole and not negative unsigned, whole and negative signed,
// anything else a double read back exactly from its shortest digits.
Json read_in_order(json::TextReader& r) {
  const int c = r.peek_ws();
  switch (c) {
    case 'n': r.eat(); r.expect_ident("ull"); return Json();
    case 't': r.eat(); r.expect_ident("rue"); return Json(true);
    case 'f': r.eat(); r.expect_ident("alse"); return Json(false);
    case '"': r.eat(); return Json(std::string(r.read_string()));
    case '[': {
      r.eat();
      Json out(Json::value_t::array);
      auto& elements = out.get_ref<Json::array_t&>();
      bool first = true;
      while (r.seq_next(first)) elements.push_back(read_in_order(r));
      r.end_seq();
      return out;
    }
    case '{': {
      r.eat();
      Json out(Json::value_t::object);
      auto& members = out.get_ref<Json::object_t&>();
      bool first = true;
      while (r.map_next(first)) {
        r.eat();
        std::string key(r.read_string());
        r.colon();
        Json value = read_in_order(r);
        members.Container::emplace_back(std::move(key), std::move(value));
      }
      r.end_map();
      return out;
    }
    default: break;
  }
  if (c == '-' || (c >= '0' && c <= '9')) {
    const json::Number n = r.read_number();
    if (n.kind == json::Number::Unsigned) return Json(n.u);
    if (n.kind == json::Number::Signed) return Json(n.i);
    return Json(n.f);
  }
  r.fail_peek(c == json::TextReader::kEof ? "EOF while parsing a value" : "expected value");
}

}  // namespace

Json bytes(std::string_view data) { return binary_of(data, kBytesSubtype); }

bool is_bytes(const Json& answer) { return has_subtype(answer, kBytesSubtype); }

std::string_view byte_view(const Json& answer) {
  const auto& held = answer.get_binary();
  return {reinterpret_cast<const char*>(held.data()), held.size()};
}

Json json_text(std::string_view text) { return binary_of(text, kJsonTextSubtype); }

Json json_text(std::vector<uint8_t> text) { return Json::binary(std::move(text), kJsonTextSubtype); }

std::vector<uint8_t> take_buffer() {
  KeptBuffers& k = kept();
  std::lock_guard lock(k.mutex);
  if (k.buffers.empty()) return {};
  std::vector<uint8_t> b = std::move(k.buffers.back());
  k.buffers.pop_back();
  return b;
}

void recycle(Json& answer) {
  if (!is_json_text(answer) && !is_bytes(answer)) return;
  std::vector<uint8_t> b = std::move(static_cast<std::vector<uint8_t>&>(answer.get_binary()));
  answer = Json();
  if (!worth_keeping(b)) return;  // freed here, outside the lock
  KeptBuffers& k = kept();
  std::lock_guard lock(k.mutex);
  if (k.buffers.size() < kKeptBuffers) k.buffers.push_back(std::move(b));
}

size_t kept_bytes() {
  KeptBuffers& k = kept();
  std::lock_guard lock(k.mutex);
  size_t total = 0;
  for (const auto& b : k.buffers) total += b.capacity();
  return total;
}

bool is_json_text(const Json& answer) { return has_subtype(answer, kJsonTextSubtype); }

void append_json(std::string& out, const Json& answer) {
  if (is_json_text(answer)) {
    const std::string_view text = byte_view(answer);
    // Room for the bridge's closing brace and newline too: a large reply is
    // then never moved again while its line is finished.
    out.reserve(out.size() + text.size() + 2);
    out += text;
    return;
  }
  out += json::write_json(answer);
}

Json value_of(Json answer) {
  if (!is_json_text(answer)) return answer;
  json::TextReader r(byte_view(answer));
  Json value = read_in_order(r);
  r.finish();
  recycle(answer);
  return value;
}

}  // namespace mosk::platform::reply
