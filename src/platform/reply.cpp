#include "platform/reply.h"

#include <stdexcept>

#include "json/writer.h"

namespace mosk::platform {

const Json& Reply::value() const {
  if (const auto* v = std::get_if<Json>(&body_)) return *v;
  throw std::logic_error("the answer is bytes, not a JSON value");
}

Json Reply::take_value() && {
  if (auto* v = std::get_if<Json>(&body_)) return std::move(*v);
  throw std::logic_error("the answer is bytes, not a JSON value");
}

const std::string& Reply::byte_data() const {
  if (const auto* b = std::get_if<Bytes>(&body_)) return b->data;
  throw std::logic_error("the answer is a JSON value, not bytes");
}

std::string Reply::take_bytes() && {
  if (auto* b = std::get_if<Bytes>(&body_)) return std::move(b->data);
  throw std::logic_error("the answer is a JSON value, not bytes");
}

void Reply::append_json(std::string& out) const { out += json::write_json(value()); }

std::string Reply::json_text() const {
  std::string out;
  append_json(out);
  return out;
}

}  // namespace mosk::platform
