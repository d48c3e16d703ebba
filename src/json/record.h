#pragma once
// Records: plain structs read from and written as JSON by a table of fields.
//
//   struct Selection { std::string product_id; std::optional<std::string> note; };
//   inline auto json_record(json::Tag<Selection>) {
//     return json::record<Selection>("Selection",
//         json::field("productId", &Selection::product_id).alias("product_id"),
//         json::field("note", &Selection::note).or_default());
//   }
//
// json_record (json_enum, json_tagged) is found by argument-dependent lookup,
// so it is declared in the struct's own namespace. Then:
//   json::read_text<Selection>(text)   from text, one pass, errors with position
//   json::from_value<Selection>(value) from a parsed value, errors without
//   json::to_text(selection)           compact; json::to_text(s, Layout::Pretty)
//
// A record reads from an object (members in any order, unknown keys skipped,
// a known key twice fails) or from an array of its field values in declared
// order. Field presence: required by default; a std::optional member may be
// missing (none) or null; .or_default()/.or_value(v) let it be missing (and let
// an array end before it); a Tristate member tells absent, null and value
// apart; .null_as_default() reads null as the default. Fields are written in
// declared order, none as null unless .skip_if_none(). A record with .keep_unknown(&R::extra) keeps the members it
// does not know in a Json object (object form only) and writes them last.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/convert.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace mosk::json {

template <class T>
struct Tag {};

// A field that tells "not given" from "given as null" from a value, as an
// update argument needs ("leave", "clear", "set").
template <class T>
struct Tristate {
  enum State : uint8_t { Absent, Null, Set };
  State state = Absent;
  T value{};

  static Tristate null() { return Tristate{Null, T{}}; }
  static Tristate of(T v) { return Tristate{Set, std::move(v)}; }
  bool absent() const { return state == Absent; }
  bool is_null() const { return state == Null; }
  bool has_value() const { return state == Set; }
  bool operator==(const Tristate&) const = default;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsTristate : std::false_type {};
template <class T>
struct IsTristate<Tristate<T>> : std::true_type {};

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string variant_list(const std::vector<std::string_view>& names);
std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names);
// "1 element", "2 elements".
std::string elements_text(size_t n);
std::string with_elements(std::string_view prefix, size_t n);
}  // namespace detail

// Reading from text and writing, per type; FromValue (convert.h) reads parsed
// values. A new value type (a timestamp, say) specialises the three.
template <class T>
struct FromText;
template <class T>
struct ToText;

// A command argument is read from its parsed value, which holds each key
// once (the last one given), so a repeated key is no error there. A record
// set to true here refuses, as an argument too, a field whose key the call's
// text gave twice ("duplicate field `sku`"): one whose contract names the
// repeat as an error.
template <class T>
inline constexpr bool kArgumentRefusesRepeatedKeys = false;

// ---- field table ------------------------------------------------------------

template <class R, class T>
struct Field {
  using record_type = R;
  using value_type = T;

  std::string_view key;
  T R::*member;
  std::array<std::string_view, 4> aliases{};
  size_t alias_count = 0;
  bool defaulted = false;
  std::optional<T> default_value{};
  bool skip_none = false;
  bool null_default = false;

  // Another spelling of the key that reads into this field.
  Field alias(std::string_view k) const {
    Field f = *this;
    f.aliases.at(f.alias_count++) = k;
    return f;
  }
  // Missing reads as T{} (none for an optional); an array may end before it.
  Field or_default() const {
    Field f = *this;
    f.defaulted = true;
    return f;
  }
  // Missing reads as v; an array may end before it.
  Field or_value(T v) const {
    Field f = *this;
    f.defaulted = true;
    f.default_value = std::move(v);
    return f;
  }
  // The key is left out when the value is none (or absent).
  Field skip_if_none() const {
    static_assert(detail::IsOptional<T>::value || detail::IsTristate<T>::value);
    Field f = *this;
    f.skip_none = true;
    return f;
  }

  // null reads as the default too (or as T{}), in both forms.
  Field null_as_default() const {
    Field f = *this;
    f.null_default = true;
    return f;
  }

  // Reads the value of this field from text or from a parsed value.
  void read(TextReader& r, R& out) const {
    if (null_default && r.peek_ws() == 'n') {
      r.eat();
      r.expect_ident("ull");
      set_default(out);
      return;
    }
    FromText<T>::read(r, out.*member);
  }
  void read(const Json& v, R& out) const {
    if (null_default && v.is_null()) {
      set_default(out);
      return;
    }
    out.*member = FromValue<T>::read(v);
  }

  void set_default(R& r) const { r.*member = default_value ? *default_value : T{}; }
  // Settles the field when its key did not occur; false when it is required.
  bool fill_missing(R& r) const {
    if (defaulted) {
      set_default(r);
      return true;
    }
    if constexpr (detail::IsOptional<T>::value || detail::IsTristate<T>::value) {
      r.*member = T{};
      return true;
    }
    return false;
  }
  // Settles the field when an array ended before it.
  bool fill_short(R& r) const {
    if (defaulted) {
      set_default(r);
      return true;
    }
    if constexpr (detail::IsTristate<T>::value) {
      r.*member = T{};
      return true;
    }
    return false;
  }
  bool is_none(const R& r) const {
    if constexpr (detail::IsOptional<T>::value) return !(r.*member).has_value();
    if constexpr (detail::IsTristate<T>::value) return (r.*member).absent();
    return false;
  }
};

template <class R, class T>
Field<R, T> field(std::string_view key, T R::*member) {
  return Field<R, T>{key, member};
}

template <class R, class... Fs>
class RecordDesc {
 public:
  static constexpr size_t kFields = sizeof...(Fs);
  static_assert((std::is_same_v<typename Fs::record_type, R> && ...), "every field must belong to the record");

  RecordDesc(std::string_view name, Fs... fs) : name_(name), fields_(std::move(fs)...) {
    struct_text_ = "struct " + std::string(name);
    array_text_ = detail::with_elements(struct_text_, kFields);
    variant_array_text_ = detail::with_elements("struct variant " + std::string(name), kFields);
    uint16_t i = 0;
    std::apply([&](const auto&... f) { (add_keys(f, i++), ...); }, fields_);
    size_t k = 0;
    std::apply([&](const auto&... f) { ((key_texts_[k++] = Writer::compact_key_text(f.key)), ...); }, fields_);
  }

  // Keeps unknown members in `extra` instead of skipping them.
  RecordDesc keep_unknown(Json R::*extra) const {
    RecordDesc d = *this;
    d.open_ = extra;
    return d;
  }

  std::string_view name() const { return name_; }
  // The compact text a writer gives for the key of field i, colon included.
  std::string_view key_text(size_t i) const { return key_texts_[i]; }
  const std::string& struct_text() const { return struct_text_; }
  const std::string& array_text() const { return array_text_; }
  const std::string& variant_array_text() const { return variant_array_text_; }
  Json R::*open() const { return open_; }

  // Index of the field a key (or alias) names, or -1.
  int find(std::string_view key) const {
    for (const auto& [k, i] : keys_)
      if (k.size() == key.size() && k == key) return i;
    return -1;
  }
  template <class F>
  void visit(size_t idx, F&& f) const {
    visit_impl(idx, f, std::make_index_sequence<kFields>{});
  }
  template <class F>
  void each(F&& f) const {
    std::apply([&](const auto&... fl) { (f(fl), ...); }, fields_);
  }

 private:
  template <class F>
  void add_keys(const F& f, uint16_t i) {
    keys_.emplace_back(f.key, i);
    for (size_t a = 0; a < f.alias_count; ++a) keys_.emplace_back(f.aliases[a], i);
  }
  template <class F, size_t... I>
  void visit_impl(size_t idx, F& f, std::index_sequence<I...>) const {
    ((I == idx ? (f(std::get<I>(fields_)), 0) : 0), ...);
  }

  std::string_view name_;
  std::tuple<Fs...> fields_;
  std::string struct_text_;
  std::string array_text_;
  std::string variant_array_text_;
  std::vector<std::pair<std::string_view, uint16_t>> keys_;
  std::array<std::string, kFields> key_texts_;
  Json R::*open_ = nullptr;
};

template <class R, class... Fs>
RecordDesc<R, Fs...> record(std::string_view name, Fs... fields) {
  return RecordDesc<R, Fs...>(name, std::move(fields)...);
}

// ---- enumerations -----------------------------------------------------------

// Unit variants written as their text; read from the text or from an object
// {"text": null}.
template <class E>
class EnumDesc {
 public:
  EnumDesc(std::string_view name, std::initializer_list<std::pair<E, std::string_view>> variants)
      : name_(name), variants_(variants) {
    for (const auto& v : variants_) names_.push_back(v.second);
  }
  std::string_view name() const { return name_; }
  const std::vector<std::string_view>& names() const { return names_; }
  int find(std::string_view text) const {
    for (size_t i = 0; i < variants_.size(); ++i)
      if (variants_[i].second == text) return static_cast<int>(i);
    return -1;
  }
  E value(int i) const { return variants_[static_cast<size_t>(i)].first; }
  std::string_view text(E e) const {
    for (const auto& v : variants_)
      if (v.first == e) return v.second;
    return {};
  }

 private:
  std::string_view name_;
  std::vector<std::pair<E, std::string_view>> variants_;
  std::vector<std::string_view> names_;
};

template <class E>
EnumDesc<E> enumeration(std::string_view name, std::initializer_list<std::pair<E, std::string_view>> variants) {
  return EnumDesc<E>(name, variants);
}

// A std::variant of records told apart by a tag member, written first:
// {"type":"room","room":"Kitchen"}. In the array form the tag is the first
// element and the variant's fields follow.
template <class V>
class TaggedDesc;

template <class... Alts>
class TaggedDesc<std::variant<Alts...>> {
 public:
  TaggedDesc(std::string_view name, std::string_view tag_key, std::array<std::string_view, sizeof...(Alts)> tags)
      : name_(name), tag_key_(tag_key), tags_(tags), names_(tags.begin(), tags.end()) {
    expecting_ = "internally tagged enum " + std::string(name);
  }
  std::string_view name() const { return name_; }
  std::string_view tag_key() const { return tag_key_; }
  std::string_view tag(size_t i) const { return tags_[i]; }
  const std::vector<std::string_view>& names() const { return names_; }
  const std::string& expecting() const { return expecting_; }
  int find(std::string_view text) const {
    for (size_t i = 0; i < tags_.size(); ++i)
      if (tags_[i] == text) return static_cast<int>(i);
    return -1;
  }

 private:
  std::string_view name_;
  std::string_view tag_key_;
  std::array<std::string_view, sizeof...(Alts)> tags_;
  std::vector<std::string_view> names_;
  std::string expecting_;
};

template <class V, class... Tags>
TaggedDesc<V> tagged(std::string_view name, std::string_view tag_key, Tags... tags) {
  return TaggedDesc<V>(name, tag_key, {std::string_view(tags)...});
}

// ---- the descriptions of a type ---------------------------------------------

template <class T>
concept RecordType = requires { json_record(Tag<T>{}); };
template <class T>
concept EnumType = requires { json_enum(Tag<T>{}); };
template <class T>
concept TaggedType = requires { json_tagged(Tag<T>{}); };

template <RecordType T>
const auto& record_of() {
  static const auto desc = json_record(Tag<T>{});
  return desc;
}
template <EnumType T>
const auto& enum_of() {
  static const auto desc = json_enum(Tag<T>{});
  return desc;
}
template <TaggedType T>
const auto& tagged_of() {
  static const auto desc = json_tagged(Tag<T>{});
  return desc;
}

// What a reader of T names as expected in an invalid-type message.
template <class T>
std::string expectation();

// A record's and a tagged variant's reading and writing, out of line so that
// a records header can declare them compiled once, in one source of its own
// (json/record_instances.h), instead of in every source that uses them.
namespace detail {
template <RecordType R>
void read_text_of(TextReader& r, R& out);
template <TaggedType V>
void read_text_of(TextReader& r, V& out);
template <RecordType R>
R read_value_of(const Json& v);
template <TaggedType V>
V read_value_of(const Json& v);
template <RecordType R>
void write_text_of(Writer& w, const R& v);
template <TaggedType V>
void write_text_of(Writer& w, const V& v);
}  // namespace detail

// ---- reading from text ------------------------------------------------------

template <class T>
void read_from(TextReader& r, T& out) {
  FromText<T>::read(r, out);
}

// Reads one document: the value and nothing but white space after it.
template <class T>
T read_text(std::string_view text) {
  TextReader r(text);
  T out{};
  FromText<T>::read(r, out);
  r.finish();
  return out;
}

// A free JSON value from text (objects sorted by key, each key once).
Json parse(std::string_view text);
// Checks that the text is one JSON value, building nothing: the depth
// budget of kept values does not apply, so any depth passes.
void check_text(std::string_view text);
// The string values of a JSON text in document order (object keys are not
// values), at any depth; with a key, only those held by an object member of
// that name. Throws what check_text throws for a text that is not one JSON
// value.
std::vector<std::string> string_values(std::string_view text, std::optional<std::string_view> key);

template <>
struct FromText<std::string> {
  static void read(TextReader& r, std::string& out) {
    int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      out = r.read_string();
      return;
    }
    if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
    r.fail_invalid_type("a string");
  }
};

template <>
struct FromText<bool> {
  static void read(TextReader& r, bool& out) {
    int c = r.peek_ws();
    if (c == 't') {
      r.eat();
      r.expect_ident("rue");
      out = true;
      return;
    }
    if (c == 'f') {
      r.eat();
      r.expect_ident("alse");
      out = false;
      return;
    }
    if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
    r.fail_invalid_type("a boolean");
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct FromText<T> {
  static void read(TextReader& r, T& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n = r.read_number();
      constexpr auto word = integer_word<T>();
      if (n.kind == Number::Unsigned) {
        if (n.u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
          r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(word));
        out = static_cast<T>(n.u);
        return;
      }
      if (n.kind == Number::Signed) {
        if constexpr (std::is_signed_v<T>) {
          if (n.i >= std::numeric_limits<T>::min()) {
            out = static_cast<T>(n.i);
            return;
          }
        }
        r.fail_here("invalid value: " + describe_number(n) + ", expected " + std::string(word));
      }
      r.fail_here("invalid type: " + describe_number(n) + ", expected " + std::string(word));
    }
    if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
    r.fail_invalid_type(integer_word<T>());
  }
};

template <class T>
  requires(std::is_floating_point_v<T>)
struct FromText<T> {
  static void read(TextReader& r, T& out) {
    int c = r.peek_ws();
    if (c == '-' || (c >= '0' && c <= '9')) {
      Number n = r.read_number();
      if (n.kind == Number::Unsigned) out = static_cast<T>(n.u);
      else if (n.kind == Number::Signed) out = static_cast<T>(n.i);
      else out = static_cast<T>(n.f);
      return;
    }
    if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
    r.fail_invalid_type(std::is_same_v<T, float> ? "f32" : "f64");
  }
};

template <>
struct FromText<Json> {
  static void read(TextReader& r, Json& out) { out = r.read_value(); }
};

template <class T>
struct FromText<std::optional<T>> {
  static void read(TextReader& r, std::optional<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      r.expect_ident("ull");
      out.reset();
      return;
    }
    if (!out) out.emplace();
    FromText<T>::read(r, *out);
  }
};

template <class T>
struct FromText<Tristate<T>> {
  static void read(TextReader& r, Tristate<T>& out) {
    if (r.peek_ws() == 'n') {
      r.eat();
      r.expect_ident("ull");
      out = Tristate<T>::null();
      return;
    }
    out.state = Tristate<T>::Set;
    FromText<T>::read(r, out.value);
  }
};

template <class T>
struct FromText<std::vector<T>> {
  static void read(TextReader& r, std::vector<T>& out) {
    int c = r.peek_ws();
    if (c != '[') {
      if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
      r.fail_invalid_type("a sequence");
    }
    r.enter();
    r.eat();
    out.clear();
    bool first = true;
    while (r.seq_next(first)) FromText<T>::read(r, out.emplace_back());
    r.leave();
    r.end_seq();
  }
};

template <class T>
struct FromText<std::map<std::string, T>> {
  static void read(TextReader& r, std::map<std::string, T>& out) {
    int c = r.peek_ws();
    if (c != '{') {
      if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
      r.fail_invalid_type("a map");
    }
    r.enter();
    r.eat();
    out.clear();
    bool first = true;
    while (r.map_next(first)) {
      r.eat();
      std::string key(r.read_string());
      r.colon();
      T value{};
      FromText<T>::read(r, value);
      out.insert_or_assign(std::move(key), std::move(value));
    }
    r.leave();
    r.end_map();
  }
};

namespace detail {

inline const Json& deref(const Json& v) { return v; }
inline const Json& deref(const Json* v) { return *v; }

// Appends a member to the open part; `sorted` turns false when the members
// must be sorted (and a repeated key dropped) once all are in.
inline void append_member(Json::object_t& members, std::string key, Json value, bool& sorted) {
  if (sorted && !members.empty() && !(members.back().first < key)) sorted = false;
  members.Container::emplace_back(std::move(key), std::move(value));
}

template <class Desc, class R>
void settle_missing(TextReader& r, const Desc& d, R& out, const bool* seen) {
  size_t i = 0;
  d.each([&](const auto& f) {
    if (!seen[i] && !f.fill_missing(out)) r.fail_here("missing field `" + std::string(f.key) + "`");
    ++i;
  });
}

template <class Desc, class R>
void read_object_text(TextReader& r, const Desc& d, R& out) {
  bool seen[Desc::kFields + 1] = {};
  bool first = true;
  bool extra_sorted = true;
  Json::object_t* extra = d.open() ? &(out.*d.open()).template get_ref<Json::object_t&>() : nullptr;
  while (r.map_next(first)) {
    r.eat();
    std::string_view key = r.read_string();
    int idx = d.find(key);
    if (idx >= 0) {
      if (seen[idx]) {
        d.visit(static_cast<size_t>(idx),
                [&](const auto& f) { r.fail_after_ws("duplicate field `" + std::string(f.key) + "`"); });
      }
      r.colon();
      d.visit(static_cast<size_t>(idx), [&](const auto& f) { f.read(r, out); });
      seen[idx] = true;
    } else if (extra) {
      std::string k(key);
      r.colon();
      append_member(*extra, std::move(k), r.read_value(), extra_sorted);
    } else {
      r.colon();
      r.skip_value();
    }
  }
  if (!extra_sorted) sort_members(*extra);
  r.eat();  // "}"
  settle_missing(r, d, out, seen);
}

template <class Desc, class R>
void read_array_text(TextReader& r, const Desc& d, R& out, const std::string& expected) {
  bool first = true;
  bool ended = false;
  size_t i = 0;
  d.each([&](const auto& f) {
    if (!ended && r.seq_next(first)) {
      f.read(r, out);
    } else {
      ended = true;
      if (!f.fill_short(out)) {
        r.eat();  // "]"
        r.fail_here("invalid length " + std::to_string(i) + ", expected " + expected);
      }
    }
    ++i;
  });
  r.end_seq();
}

}  // namespace detail

template <RecordType R>
struct FromText<R> {
  static void read(TextReader& r, R& out) { detail::read_text_of(r, out); }
};

namespace detail {
template <RecordType R>
void read_text_of(TextReader& r, R& out) {
  const auto& d = record_of<R>();
  int c = r.peek_ws();
  if (c == '{') {
    r.enter();
    r.eat();
    if (d.open()) out.*d.open() = Json::object();
    detail::read_object_text(r, d, out);
    r.leave();
    return;
  }
  if (c == '[' && !d.open()) {
    r.enter();
    r.eat();
    detail::read_array_text(r, d, out, d.array_text());
    r.leave();
    return;
  }
  if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
  r.fail_invalid_type(d.struct_text());
}
}  // namespace detail

namespace detail {
// Reads a variant name as an identifier (a JSON string) and returns its index.
template <class Desc>
size_t read_identifier(TextReader& r, const Desc& d) {
  int c = r.peek_ws();
  if (c == '"') {
    r.eat();
    std::string_view text = r.read_string();
    int i = d.find(text);
    if (i < 0) r.fail_here(unknown_variant(text, d.names()));
    return static_cast<size_t>(i);
  }
  if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
  r.fail_invalid_type("variant identifier");
}
}  // namespace detail

template <EnumType E>
struct FromText<E> {
  static void read(TextReader& r, E& out) {
    const auto& d = enum_of<E>();
    int c = r.peek_ws();
    if (c == '"') {
      out = d.value(static_cast<int>(detail::read_identifier(r, d)));
      return;
    }
    if (c == '{') {
      r.enter();
      r.eat();
      out = d.value(static_cast<int>(detail::read_identifier(r, d)));
      r.colon();
      int u = r.peek_ws();
      if (u == TextReader::kEof) r.fail_peek("EOF while parsing a value");
      if (u != 'n') r.fail_invalid_type("unit");
      r.eat();
      r.expect_ident("ull");
      r.leave();
      int e = r.peek_ws();
      if (e == '}') {
        r.eat();
        return;
      }
      r.fail_here(e == TextReader::kEof ? "EOF while parsing an object" : "expected value");
    }
    r.fail_peek(c == TextReader::kEof ? "EOF while parsing a value" : "expected value");
  }
};

// ---- reading from a parsed value ----------------------------------------------

template <class T>
struct FromValue<Tristate<T>> {
  static Tristate<T> read(const Json& v) {
    if (v.is_null()) return Tristate<T>::null();
    return Tristate<T>::of(FromValue<T>::read(v));
  }
};

namespace detail {

// Object form over (key, value) members: from a parsed object, or from the
// members of a tagged object that was buffered.
template <class Desc, class R, class Members>
void read_members_value(const Desc& d, const Members& members, R& out) {
  bool seen[Desc::kFields + 1] = {};
  bool extra_sorted = true;
  Json::object_t* extra = nullptr;
  if (d.open()) {
    out.*d.open() = Json::object();
    extra = &(out.*d.open()).template get_ref<Json::object_t&>();
  }
  for (const auto& member : members) {
    const auto& key = member.first;
    const Json& value = deref(member.second);
    int idx = d.find(key);
    if (idx >= 0) {
      d.visit(static_cast<size_t>(idx), [&](const auto& f) {
        if (seen[idx]) throw ReadError("duplicate field `" + std::string(f.key) + "`");
        f.read(value, out);
      });
      seen[idx] = true;
    } else if (extra) {
      append_member(*extra, std::string(key), value, extra_sorted);
    }
  }
  if (!extra_sorted) sort_members(*extra);
  size_t i = 0;
  d.each([&](const auto& f) {
    if (!seen[i] && !f.fill_missing(out)) throw ReadError("missing field `" + std::string(f.key) + "`");
    ++i;
  });
}

// A parsed object's members are taken in key order: values built in code may
// hold them in another order.
bool keys_sorted(const Json::object_t& members);
std::vector<std::pair<std::string_view, const Json*>> sorted_view(const Json::object_t& members);

// Array form over parsed elements; returns how many elements it used.
template <class Desc, class R>
size_t read_elements_value(const Desc& d, const Json* elements, size_t count, R& out, const std::string& expected) {
  size_t i = 0;
  d.each([&](const auto& f) {
    if (i < count) {
      f.read(elements[i], out);
    } else if (!f.fill_short(out)) {
      throw ReadError("invalid length " + std::to_string(i) + ", expected " + expected);
    }
    ++i;
  });
  return count < Desc::kFields ? count : Desc::kFields;
}

}  // namespace detail

template <RecordType R>
struct FromValue<R> {
  static R read(const Json& v) { return detail::read_value_of<R>(v); }
};

namespace detail {
template <RecordType R>
R read_value_of(const Json& v) {
  const auto& d = record_of<R>();
  R out{};
  if (v.is_object()) {
    const auto& members = v.get_ref<const Json::object_t&>();
    if (detail::keys_sorted(members)) {
      detail::read_members_value(d, members, out);
    } else {
      detail::read_members_value(d, detail::sorted_view(members), out);
    }
    return out;
  }
  if (v.is_array() && !d.open()) {
    const auto& a = v.get_ref<const Json::array_t&>();
    detail::read_elements_value(d, a.data(), a.size(), out, d.array_text());
    if (a.size() > d.kFields)
      throw ReadError("invalid length " + std::to_string(a.size()) + ", expected fewer elements in array");
    return out;
  }
  fail_invalid_type(v, d.struct_text());
}
}  // namespace detail

template <EnumType E>
struct FromValue<E> {
  static E read(const Json& v) {
    const auto& d = enum_of<E>();
    const std::string* text = nullptr;
    if (v.is_string()) {
      text = &v.get_ref<const std::string&>();
    } else if (v.is_object()) {
      if (v.size() != 1) fail_invalid_value("map", "map with a single key");
      text = &v.begin().key();
    } else {
      fail_invalid_type(v, "string or map");
    }
    int i = d.find(*text);
    if (i < 0) throw ReadError(detail::unknown_variant(*text, d.names()));
    if (v.is_object() && !v.begin().value().is_null()) fail_invalid_type(v.begin().value(), "unit");
    return d.value(i);
  }
};

namespace detail {

template <class V, size_t I = 0>
void read_alternative_members(size_t which, const std::vector<std::pair<std::string, Json>>& members, V& out) {
  if constexpr (I < std::variant_size_v<V>) {
    if (which == I) {
      using A = std::variant_alternative_t<I, V>;
      A alt{};
      read_members_value(record_of<A>(), members, alt);
      out = std::move(alt);
      return;
    }
    read_alternative_members<V, I + 1>(which, members, out);
  }
}

template <class V, size_t I = 0>
void read_alternative_elements(size_t which, const Json* elements, size_t count, V& out) {
  if constexpr (I < std::variant_size_v<V>) {
    if (which == I) {
      using A = std::variant_alternative_t<I, V>;
      const auto& d = record_of<A>();
      A alt{};
      size_t used = read_elements_value(d, elements, count, alt, d.variant_array_text());
      if (used < count)
        throw ReadError("invalid length " + std::to_string(count) + ", expected " + elements_text(d.kFields) +
                        " in sequence");
      out = std::move(alt);
      return;
    }
    read_alternative_elements<V, I + 1>(which, elements, count, out);
  }
}

}  // namespace detail

template <TaggedType V>
struct FromValue<V> {
  static V read(const Json& v) { return detail::read_value_of<V>(v); }
};

namespace detail {
template <TaggedType V>
V read_value_of(const Json& v) {
  const auto& d = tagged_of<V>();
  V out;
  if (v.is_object()) {
    std::vector<std::pair<std::string, Json>> members;
    std::optional<size_t> which;
    for (const auto& member : v.template get_ref<const Json::object_t&>()) {
      const std::string& k = member.first;
      const Json& value = member.second;
      if (k == d.tag_key()) {
        if (!value.is_string()) fail_invalid_type(value, "variant identifier");
        int i = d.find(value.template get_ref<const std::string&>());
        if (i < 0) throw ReadError(detail::unknown_variant(value.template get_ref<const std::string&>(), d.names()));
        which = static_cast<size_t>(i);
      } else {
        members.emplace_back(k, value);
      }
    }
    if (!which) throw ReadError("missing field `" + std::string(d.tag_key()) + "`");
    detail::read_alternative_members(*which, members, out);
    return out;
  }
  if (v.is_array()) {
    const auto& a = v.get_ref<const Json::array_t&>();
    if (a.empty()) throw ReadError("missing field `" + std::string(d.tag_key()) + "`");
    if (!a[0].is_string()) fail_invalid_type(a[0], "variant identifier");
    int i = d.find(a[0].template get_ref<const std::string&>());
    if (i < 0) throw ReadError(detail::unknown_variant(a[0].template get_ref<const std::string&>(), d.names()));
    detail::read_alternative_elements(static_cast<size_t>(i), a.data() + 1, a.size() - 1, out);
    return out;
  }
  fail_invalid_type(v, d.expecting());
}
}  // namespace detail

template <TaggedType V>
struct FromText<V> {
  static void read(TextReader& r, V& out) { detail::read_text_of(r, out); }
};

namespace detail {
template <TaggedType V>
void read_text_of(TextReader& r, V& out) {
  const auto& d = tagged_of<V>();
  int c = r.peek_ws();
  if (c == '{') {
    r.enter();
    r.eat();
    std::vector<std::pair<std::string, Json>> members;
    std::optional<size_t> which;
    bool first = true;
    while (r.map_next(first)) {
      r.eat();
      std::string_view key = r.read_string();
      if (key == d.tag_key()) {
        if (which) r.fail_after_ws("duplicate field `" + std::string(d.tag_key()) + "`");
        r.colon();
        which = detail::read_identifier(r, d);
      } else {
        std::string k(key);
        r.colon();
        members.emplace_back(std::move(k), r.read_value());
      }
    }
    r.leave();
    r.eat();  // "}"
    if (!which) r.fail_here("missing field `" + std::string(d.tag_key()) + "`");
    try {
      detail::read_alternative_members(*which, members, out);
    } catch (const ReadError& e) {
      r.reposition(e);
    }
    return;
  }
  if (c == '[') {
    r.enter();
    r.eat();
    bool first = true;
    if (!r.seq_next(first)) {
      r.leave();
      r.eat();
      r.fail_here("missing field `" + std::string(d.tag_key()) + "`");
    }
    size_t which = detail::read_identifier(r, d);
    std::vector<Json> elements;
    while (r.seq_next(first)) elements.push_back(r.read_value());
    r.leave();
    r.end_seq();
    try {
      detail::read_alternative_elements(which, elements.data(), elements.size(), out);
    } catch (const ReadError& e) {
      r.reposition(e);
    }
    return;
  }
  if (c == TextReader::kEof) r.fail_peek("EOF while parsing a value");
  r.fail_invalid_type(d.expecting());
}
}  // namespace detail

// ---- writing ------------------------------------------------------------------

template <class T>
void write_to(Writer& w, const T& v) {
  ToText<T>::write(w, v);
}

template <class T>
std::string to_text(const T& v, Layout layout = Layout::Compact) {
  Writer w(layout);
  ToText<T>::write(w, v);
  return w.take();
}

template <>
struct ToText<std::string> {
  static void write(Writer& w, const std::string& v) { w.string_value(v); }
};
template <>
struct ToText<std::string_view> {
  static void write(Writer& w, std::string_view v) { w.string_value(v); }
};
template <>
struct ToText<bool> {
  static void write(Writer& w, bool v) { w.bool_value(v); }
};
template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ToText<T> {
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.int_value(v);
    else w.uint_value(v);
  }
};
template <>
struct ToText<double> {
  static void write(Writer& w, double v) { w.float_value(v); }
};
template <>
struct ToText<float> {
  static void write(Writer& w, float v) { w.float32_value(v); }
};
template <>
struct ToText<Json> {
  static void write(Writer& w, const Json& v) { w.json_value(v); }
};
template <class T>
struct ToText<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) ToText<T>::write(w, *v);
    else w.null_value();
  }
};
template <class T>
struct ToText<Tristate<T>> {
  static void write(Writer& w, const Tristate<T>& v) {
    if (v.has_value()) ToText<T>::write(w, v.value);
    else w.null_value();
  }
};
template <class T>
struct ToText<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) {
      w.element();
      ToText<T>::write(w, e);
    }
    w.end_array();
  }
};
template <class T>
struct ToText<std::map<std::string, T>> {
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      ToText<T>::write(w, e);
    }
    w.end_object();
  }
};

namespace detail {
template <class Desc, class R>
void write_fields(Writer& w, const Desc& d, const R& v) {
  size_t i = 0;
  d.each([&](const auto& f) {
    const size_t n = i++;
    if (f.skip_none && f.is_none(v)) return;
    w.key(f.key, d.key_text(n));
    write_to(w, v.*f.member);
  });
  if (d.open()) {
    const Json& extra = v.*d.open();
    if (extra.is_object())
      for (const auto& [k, e] : extra.get_ref<const Json::object_t&>()) {
        w.key(k);
        w.json_value(e);
      }
  }
}
}  // namespace detail

template <RecordType R>
struct ToText<R> {
  static void write(Writer& w, const R& v) { detail::write_text_of(w, v); }
};

namespace detail {
template <RecordType R>
void write_text_of(Writer& w, const R& v) {
  w.begin_object();
  detail::write_fields(w, record_of<R>(), v);
  w.end_object();
}
}  // namespace detail

template <EnumType E>
struct ToText<E> {
  static void write(Writer& w, E v) { w.string_value(enum_of<E>().text(v)); }
};

template <TaggedType V>
struct ToText<V> {
  static void write(Writer& w, const V& v) { detail::write_text_of(w, v); }
};

namespace detail {
template <TaggedType V>
void write_text_of(Writer& w, const V& v) {
  const auto& d = tagged_of<V>();
  w.begin_object();
  w.key(d.tag_key());
  w.string_value(d.tag(v.index()));
  std::visit(
      [&](const auto& alt) {
        using A = std::decay_t<decltype(alt)>;
        detail::write_fields(w, record_of<A>(), alt);
      },
      v);
  w.end_object();
}
}  // namespace detail

// A record (or any writable value) as a value, members in written order.
template <class T>
Json to_value(const T& v) {
  Writer w = Writer::tree();
  ToText<T>::write(w, v);
  return w.take_value();
}

// ---- expectations ---------------------------------------------------------------

namespace detail {
template <class T>
struct Expect {
  static std::string text() {
    if constexpr (std::is_same_v<T, std::string>) return "a string";
    else if constexpr (std::is_same_v<T, bool>) return "a boolean";
    else if constexpr (std::is_same_v<T, double>) return "f64";
    else if constexpr (std::is_same_v<T, float>) return "f32";
    else if constexpr (std::is_integral_v<T>) return std::string(integer_word<T>());
    else if constexpr (std::is_same_v<T, Json>) return "any valid JSON value";
    else if constexpr (RecordType<T>) return record_of<T>().struct_text();
    else if constexpr (EnumType<T>) return "enum " + std::string(enum_of<T>().name());
    else if constexpr (TaggedType<T>) return tagged_of<T>().expecting();
    else static_assert(sizeof(T) == 0, "no expectation text for this type");
  }
};
template <class T>
struct Expect<std::optional<T>> {
  static std::string text() { return "option"; }
};
template <class T>
struct Expect<std::vector<T>> {
  static std::string text() { return "a sequence"; }
};
template <class T>
struct Expect<std::map<std::string, T>> {
  static std::string text() { return "a map"; }
};
}  // namespace detail

template <class T>
std::string expectation() {
  return detail::Expect<T>::text();
}

}  // namespace mosk::json
