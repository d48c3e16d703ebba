/*
 * Finds a call's arguments by key and words their refusals. The typed readers in the header go
 * through find or required, and a fault ends in fail, which puts the argument and command names
 * before the reason. text_with_repeats serves record arguments that must refuse a key given twice,
 * which the parsed object can no longer show.
 */
#include "dispatch/args.h"

#include <charconv>

#include "json/writer.h"

namespace mosk::dispatch {

const Json* Args::find(std::string_view key) const {
  // On a value that is not an object every key counts as missing, so required refuses it with the
  // usual text.
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

const Json& Args::required(std::string_view key) const {
  const Json* member = find(key);
  if (member == nullptr) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return *member;
}

data_url::Arg Args::get_data_url(std::string_view key) const {
  const Json& member = required(key);
  // Without attachments, or with an index past their end, the member is read as an ordinary
  // string.
  if (auto index = json::set_aside_index(member); index && attachments_ != nullptr && *index < attachments_->size())
    return data_url::Arg((*attachments_)[*index]);
  if (!member.is_string()) (void)convert<std::string>(key, member);  // refused in its words
  return data_url::Arg(std::string_view(member.get_ref<const std::string&>()));
}

// The caller must have checked that repeated_keys_ is not null. The re-added key gets a null
// value, which is enough for a reader to meet it twice.
std::optional<std::string> Args::text_with_repeats(std::string_view key, const Json& member) const {
  std::optional<Json> copy;
  for (const json::KeyPath& at : *repeated_keys_) {
    // A path of one step is the argument itself given twice, where the later value simply counts.
    if (at.size() < 2 || at.front() != key) continue;
    if (!copy) copy = member;
    Json* node = &*copy;
    // Stops at the parent of the repeated key: for item, lines, 0, sku it walks through lines and
    // 0, then sku is added to that element again.
    for (size_t k = 1; node != nullptr && k + 1 < at.size(); ++k) {
      const std::string& step = at[k];
      if (node->is_object()) {
        auto it = node->find(step);
        node = it == node->end() ? nullptr : &*it;
      } else if (node->is_array()) {
        size_t index = 0;
        auto [end, ec] = std::from_chars(step.data(), step.data() + step.size(), index);
        // An array step must be a number in full and in range; otherwise the walk ends and this
        // path adds nothing.
        node = ec == std::errc() && end == step.data() + step.size() && index < node->size() ? &(*node)[index] : nullptr;
      } else {
        node = nullptr;
      }
    }
    // The parsed object kept one of the two; the container takes the key
    // again so the text written from it holds both.
    if (node != nullptr && node->is_object())
      node->get_ref<Json::object_t&>().Container::emplace_back(at.back(), Json());
  }
  if (!copy) return std::nullopt;
  return json::write_json(*copy);
}

void Args::fail(std::string_view key, const std::string& reason) const {
  throw TextFailure("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + reason);
}

}  // namespace mosk::dispatch
