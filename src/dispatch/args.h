#pragma once
// The arguments of one call, read by their camelCase keys. A reader that
// cannot produce its value throws a TextFailure with the text the interface
// receives: "invalid args `key` for command `name`: " and the reason.
// Members a command does not read are ignored. A key the call's text gave
// twice counts with its later value, except inside a record argument marked
// json::kArgumentRefusesRepeatedKeys, which is refused as the record's reader
// refuses it in text ("duplicate field `sku`"). A string the bridge decoded
// as it read the call (platform/call_text.h) reads as the text it came as,
// except through get_data_url, which takes it as decoded.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/data_url.h"
#include "dispatch/failure.h"
#include "dispatch/path_arg.h"
#include "json/convert.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "platform/bridge_call.h"

namespace mosk::dispatch {

class Args {
 public:
  // `object` must outlive the Args; the dispatcher hands commands an object
  // (the bridge refuses anything else before dispatch).
  // `repeated_keys` (if any) are where the call's text gave a key twice,
  // from the arguments' root; it must outlive the Args too, as must
  // `attachments`, the strings the bridge decoded.
  Args(std::string_view command, const Json& object, const std::vector<json::KeyPath>* repeated_keys = nullptr,
       const platform::CallAttachments* attachments = nullptr)
      : command_(command), object_(object), repeated_keys_(repeated_keys), attachments_(attachments) {}

  // A required argument: missing rejects the call; a present member is
  // converted by the JSON layer's strict rules (null is a wrong type here).
  template <class T>
  T get(std::string_view key) const {
    return convert<T>(key, required(key));
  }

  // A required data URL, refused as get<std::string> refuses: a string,
  // viewed where it lies, or the parts of one the bridge decoded.
  data_url::Arg get_data_url(std::string_view key) const;

  // An optional argument: none when the member is missing or null.
  template <class T>
  std::optional<T> get_opt(std::string_view key) const {
    const Json* member = find(key);
    if (member == nullptr || member->is_null()) return std::nullopt;
    return convert<T>(key, *member);
  }

  // A path argument (required, or none when missing or null), checked as
  // PathArg::checked does.
  PathArg get_path(std::string_view key) const { return PathArg::checked(get<std::string>(key)); }
  std::optional<PathArg> get_opt_path(std::string_view key) const {
    auto text = get_opt<std::string>(key);
    if (!text) return std::nullopt;
    return PathArg::checked(std::move(*text));
  }

  std::string_view command() const { return command_; }
  const Json& raw() const { return object_; }

 private:
  const Json* find(std::string_view key) const;
  const Json& required(std::string_view key) const;
  [[noreturn]] void fail(std::string_view key, const std::string& reason) const;

  // The member's text with each key the call repeated inside it written
  // twice again; none when nothing under `key` was repeated.
  std::optional<std::string> text_with_repeats(std::string_view key, const Json& member) const;

  template <class T>
  T convert(std::string_view key, const Json& member) const {
    if (attachments_ != nullptr && !attachments_->empty() && json::holds_set_aside(member)) {
      Json as_given = member;
      platform::restore_texts(as_given, *attachments_);
      return convert_value<T>(key, as_given);
    }
    return convert_value<T>(key, member);
  }

  template <class T>
  T convert_value(std::string_view key, const Json& member) const {
    if constexpr (json::kArgumentRefusesRepeatedKeys<T> &&
                  requires(json::TextReader& r, T& out) { json::FromText<T>::read(r, out); }) {
      if (repeated_keys_ != nullptr && !repeated_keys_->empty()) {
        if (auto text = text_with_repeats(key, member)) {
          // Only the repeat is taken from this reading; every other fault is
          // reported by the reading of the parsed value below, as without one.
          try {
            (void)json::read_text<T>(*text);
          } catch (const json::ReadError& e) {
            if (e.message().starts_with("duplicate field")) fail(key, e.message());
          }
        }
      }
    }
    try {
      return json::from_value<T>(member);
    } catch (const json::ReadError& e) {
      fail(key, e.what());
    }
  }

  std::string_view command_;
  const Json& object_;
  const std::vector<json::KeyPath>* repeated_keys_;
  const platform::CallAttachments* attachments_;
};

}  // namespace mosk::dispatch
