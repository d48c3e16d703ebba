#include "platform/reply.h"

#include <vector>

#include "json/writer.h"

namespace mosk::platform::reply {

Json bytes(std::string_view data) {
  std::vector<std::uint8_t> held(data.begin(), data.end());
  return Json::binary(std::move(held), kBytesSubtype);
}

bool is_bytes(const Json& answer) {
  if (!answer.is_binary()) return false;
  const auto& held = answer.get_binary();
  return held.has_subtype() && held.subtype() == kBytesSubtype;
}

std::string_view byte_view(const Json& answer) {
  const auto& held = answer.get_binary();
  return {reinterpret_cast<const char*>(held.data()), held.size()};
}

void append_json(std::string& out, const Json& answer) { out += json::write_json(answer); }

}  // namespace mosk::platform::reply
