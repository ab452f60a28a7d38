// The record mapping: each record declares its fields once, in a RecordSpec, and the
// codecs here derive from that one table its compact writer, its JSON value builder and
// its reader with the shared rules (keys in any order, unknown keys skipped, repeated keys
// refused, defaults only for absent keys, the array form, one error failing the whole
// value).
//
// A record declares, beside its struct:
//
//   template <> struct RecordSpec<Pin> {
//     static constexpr std::string_view kName = "Pin";
//     static constexpr size_t kArrayMinimum = 4;  // values the array form must give
//     static constexpr auto kFields = std::tuple{
//         required_field("aik_fp", &Pin::aik_fp), ...};
//   };
//
// A field that is not required keeps the value it has in a default-constructed record
// when its key is absent (std::optional members: none). Null is accepted only by
// std::optional members. An enumeration declares EnumSpec<E>::kTexts in the order of its
// values; a tagged record (a struct whose `value` is a std::variant of records, each
// with a RecordSpec carrying kTag) declares TaggedSpec<T>::kName.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "vova/client/state/json_error.h"
#include "vova/client/state/json_reader.h"
#include "vova/client/state/json_writer.h"

namespace vova::client {

// One row of a record's table: the key used in the object form, the member it reads and writes,
// and whether an object without that key is refused. The table's order is the order of the array
// form and of written keys.
template <typename Record, typename Member>
struct Field {
  std::string_view name;
  Member Record::*member;
  bool required;
};

// An object lacking this key fails with "missing field `name`"; in the array form only
// kArrayMinimum decides which values may be left off.
template <typename Record, typename Member>
constexpr Field<Record, Member> required_field(std::string_view name, Member Record::*member) {
  return {name, member, true};
}

// When the key is absent the member is not touched, so it keeps what the record held before the
// read; the entry points start from a value-initialised record.
template <typename Record, typename Member>
constexpr Field<Record, Member> defaulted_field(std::string_view name, Member Record::*member) {
  return {name, member, false};
}

template <typename T>
struct RecordSpec;
template <typename T>
struct EnumSpec;
template <typename T>
struct TaggedSpec;

// These concepts pick which Codec specialisation a type gets, by which spec it declares.
template <typename T>
concept JsonRecord = requires { RecordSpec<T>::kFields; };
template <typename T>
concept JsonEnum = requires { EnumSpec<T>::kTexts; };
template <typename T>
concept JsonTagged = requires { TaggedSpec<T>::kName; };

// One codec per kind of value: write, value, read (from the text) and, for the scalar
// kinds that tagged records hold, read_kept (from a value already read whole).
template <typename T>
struct Codec;

namespace json_detail {

// Overwrites every string held in `value`, however deeply, over its whole buffer.
inline void wipe_strings(nlohmann::json& value) {
  // Wipes the string's whole capacity, not just its size, so bytes left past the end by earlier,
  // longer contents are overwritten too. Arrays and objects are walked through their values.
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    secure_wipe(text.data(), text.capacity());
  } else if (value.is_structured()) {
    for (nlohmann::json& item : value) wipe_strings(item);
  }
}

// An error without a position; the caller that knows where the reader stands places it, as
// read_compound and the integer codec do.
inline JsonError unplaced(std::string message) { return JsonError::unplaced(std::move(message)); }

inline std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}
inline std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}
// Gives "1 element" or "7 elements" for length messages.
inline std::string elements(size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <size_t N>
std::string one_of(const std::array<std::string_view, N>& texts) {
  std::string out = N > 2 ? "one of " : "";
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) out += N == 2 ? " or " : ", ";
    out += "`" + std::string(texts[i]) + "`";
  }
  return out;
}

template <size_t N>
JsonResult<size_t> match_variant(std::string_view text, const std::array<std::string_view, N>& texts) {
  for (size_t i = 0; i < N; ++i) {
    if (texts[i] == text) return i;
  }
  return std::unexpected(
      unplaced("unknown variant `" + std::string(text) + "`, expected " + one_of(texts)));
}

// The shared frame of every array and object value: refuse other kinds, spend one level
// of nesting, read the body, then the closing bracket, and place errors of the record
// rules at the position reached.
template <typename Body>
JsonStatus read_compound(JsonReader& r, bool object_ok, bool array_ok, std::string_view expected,
                         Body&& body) {
  // A '{' where only arrays are allowed falls through to the invalid type error, as for a
  // sequence.
  std::optional<char> next = r.peek_past_whitespace();
  if (!next) return std::unexpected(r.error_at_peek("EOF while parsing a value"));
  const bool object = *next == '{' && object_ok;
  if (!object && !(*next == '[' && array_ok)) {
    return std::unexpected(r.invalid_type_at_peek(expected));
  }
  // The nesting level is spent before the bracket is consumed and given back before the closing
  // bracket is read, whether the body failed or not.
  if (auto ok = r.enter(); !ok) return ok;
  r.eat();
  JsonStatus result = body(object);
  r.leave();
  // The closing bracket is read even after a body error, but that error wins and is placed where
  // the reader stopped; only when the body succeeded does the bracket's own result count.
  JsonStatus end = object ? r.end_object() : r.end_array();
  if (!result) return std::unexpected(r.placed(result.error()));
  return end;
}

template <typename Int>
constexpr std::string_view int_name() {
  // The names that appear in messages, as in "expected u16"; any type not listed is named i64.
  if constexpr (std::is_same_v<Int, uint8_t>) return "u8";
  else if constexpr (std::is_same_v<Int, uint16_t>) return "u16";
  else if constexpr (std::is_same_v<Int, uint32_t>) return "u32";
  else if constexpr (std::is_same_v<Int, uint64_t>) return "u64";
  else if constexpr (std::is_same_v<Int, int32_t>) return "i32";
  else return "i64";
}

// Range check by width: nothing is clamped or wrapped.
template <typename Int>
JsonStatus integer_from(const JsonNumber& n, Int& out) {
  // Floats are refused. Unsigned values are checked against the maximum, signed ones against the
  // minimum: for uint16_t, 70000 fails as "invalid value: integer `70000`, expected u16", and for
  // uint8_t, -1 fails because it is below 0.
  constexpr std::string_view name = int_name<Int>();
  switch (n.kind) {
    case JsonNumber::Kind::kFloat:
      return std::unexpected(unplaced(invalid_type_message(describe_float(n.f), name)));
    case JsonNumber::Kind::kUnsigned:
      if (n.u > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
        return std::unexpected(unplaced("invalid value: integer `" + std::to_string(n.u) +
                                        "`, expected " + std::string(name)));
      }
      out = static_cast<Int>(n.u);
      return {};
    case JsonNumber::Kind::kSigned:
      if (n.i < static_cast<int64_t>(std::numeric_limits<Int>::min())) {
        return std::unexpected(unplaced("invalid value: integer `" + std::to_string(n.i) +
                                        "`, expected " + std::string(name)));
      }
      out = static_cast<Int>(n.i);
      return {};
  }
  return {};
}

template <typename Fields, typename F>
void for_each_field(const Fields& fields, F&& f) {
  // Calls f once per field in table order; write_fields and add_fields rely on it for the key
  // order.
  std::apply([&](const auto&... field) { (f(field), ...); }, fields);
}

// Calls f(field, index) for each field in order until f returns false.
template <typename Fields, typename F>
void for_each_field_while(const Fields& fields, F&& f) {
  // The && fold stops at the first false, so later fields are not visited; the readers use this to
  // stop at the first error.
  [&]<size_t... I>(std::index_sequence<I...>) {
    (void)(f(std::get<I>(fields), I) && ...);
  }(std::make_index_sequence<std::tuple_size_v<Fields>>{});
}

template <typename Fields>
constexpr size_t field_count = std::tuple_size_v<Fields>;

// Reads the object form's members into `out`; `read_member(field, record)` reads one
// member value. Returns the first error met.
template <typename Fields, typename T, typename Member, typename Next>
JsonStatus read_members(const Fields& fields, T& out, Next&& next_key, Member&& read_member) {
  // seen[i] marks table entry i as read, so a second occurrence of a key is refused rather than
  // overwriting the first.
  std::array<bool, field_count<Fields>> seen{};
  for (;;) {
    auto key = next_key();
    if (!key) return std::unexpected(key.error());
    // next_key yields no key once the object has ended.
    if (!*key) break;
    JsonStatus status;
    bool known = false;
    for_each_field_while(fields, [&](const auto& field, size_t index) {
      if (field.name != **key) return true;
      known = true;
      if (seen[index]) {
        status = std::unexpected(unplaced(duplicate_field(field.name)));
      } else {
        seen[index] = true;
        status = read_member(field, out);
      }
      return false;
    });
    // An unknown key still goes through read_member, with nullptr, so its value is consumed and
    // the next key can be read.
    if (!known) status = read_member(nullptr, out);
    if (!status) return status;
  }
  JsonStatus missing;
  // Required keys are checked only after the object ends; the first absent one in table order is
  // reported. Absent defaulted fields keep their values.
  for_each_field_while(fields, [&](const auto& field, size_t index) {
    if (!field.required || seen[index]) return true;
    missing = std::unexpected(unplaced(missing_field(field.name)));
    return false;
  });
  return missing;
}

template <typename T>
JsonStatus read_record_body(JsonReader& r, T& out, bool object, std::string_view text) {
  const auto& fields = RecordSpec<T>::kFields;
  if (object) {
    bool first = true;
    std::string key;
    // The key is copied into `key`, which outlives the member read that follows, so the view
    // handed to read_members points at this copy and not at the reader.
    auto next_key = [&]() -> JsonResult<std::optional<std::string_view>> {
      auto more = r.object_has_next(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::nullopt;
      auto name = r.read_key();
      if (!name) return std::unexpected(name.error());
      key.assign(*name);
      return std::string_view(key);
    };
    auto read_member = [&](const auto& field, T& record) -> JsonStatus {
      if (auto ok = r.object_colon(); !ok) return ok;
      if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::nullptr_t>) {
        return r.skip_value();
      } else {
        using M = std::decay_t<decltype(record.*field.member)>;
        return Codec<M>::read(r, record.*field.member);
      }
    };
    return read_members(fields, out, next_key, read_member);
  }
  bool first = true;
  JsonStatus status;
  constexpr size_t kFieldCount = field_count<std::decay_t<decltype(fields)>>;
  // The array form gives values in table order, without names. For GroupMeta (10 fields, minimum
  // 8), eight values leave epoch and names at their defaults; seven values end at index 7, and 7 +
  // 1 <= 8 gives an invalid length message for 7 with "struct GroupMeta with 10 elements".
  for_each_field_while(fields, [&](const auto& field, size_t index) {
    auto more = r.array_has_next(first);
    if (!more) {
      status = std::unexpected(more.error());
      return false;
    }
    if (!*more) {
      // Fields from the minimum on may be left off the end and keep their defaults.
      if (index + 1 <= RecordSpec<T>::kArrayMinimum) {
        status = std::unexpected(unplaced(invalid_length_message(
            index, std::string(text) + " with " + elements(kFieldCount))));
      }
      return false;
    }
    using M = std::decay_t<decltype(out.*field.member)>;
    status = Codec<M>::read(r, out.*field.member);
    return static_cast<bool>(status);
  });
  // Values beyond the last field are not read here; the end_array call in read_compound meets
  // them.
  return status;
}

template <typename T>
void write_fields(JsonWriter& w, const T& record) {
  for_each_field(RecordSpec<T>::kFields, [&](const auto& field) {
    using M = std::decay_t<decltype(record.*field.member)>;
    // Keys are written in table order, defaulted fields included, so the object form always
    // carries every key.
    w.key(field.name);
    Codec<M>::write(w, record.*field.member);
  });
}

template <typename T>
void add_fields(nlohmann::json& object, const T& record) {
  for_each_field(RecordSpec<T>::kFields, [&](const auto& field) {
    using M = std::decay_t<decltype(record.*field.member)>;
    // The nlohmann object keeps its members sorted by name, which gives to_value its byte order
    // whatever the table order.
    object[std::string(field.name)] = Codec<M>::value(record.*field.member);
  });
}

}  // namespace json_detail

// ---- Scalars

template <typename Alloc>
struct Codec<std::basic_string<char, std::char_traits<char>, Alloc>> {
  using Text = std::basic_string<char, std::char_traits<char>, Alloc>;
  // Templated on the allocator so any char string type shares one codec, including the one
  // Codec<SecretText> derives from.
  static void write(JsonWriter& w, const Text& v) { w.string(v); }
  // The value is a plain std::string copy of the text, whatever the allocator.
  static nlohmann::json value(const Text& v) { return std::string(v.data(), v.size()); }
  static JsonStatus read(JsonReader& r, Text& out) {
    auto text = r.read_string("a string");
    if (!text) return std::unexpected(text.error());
    // assign keeps out's own allocator, so text read into a wiping string stays in that string's
    // storage.
    out.assign(text->data(), text->size());
    return {};
  }
  // Takes a value already read whole, for the second step of tagged records; its errors carry no
  // position.
  static JsonStatus read_kept(const nlohmann::json& v, Text& out) {
    if (!v.is_string()) {
      return std::unexpected(json_detail::unplaced(invalid_type_message(describe_value(v), "a string")));
    }
    const auto& text = v.get_ref<const std::string&>();
    out.assign(text.data(), text.size());
    return {};
  }
};

// Takes every member from Codec<WipingString>.
template <>
struct Codec<SecretText> : Codec<WipingString> {};

template <>
struct Codec<bool> {
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
  static nlohmann::json value(bool v) { return v; }
  static JsonStatus read(JsonReader& r, bool& out) {
    auto value = r.read_bool("a boolean");
    if (!value) return std::unexpected(value.error());
    out = *value;
    return {};
  }
  static JsonStatus read_kept(const nlohmann::json& v, bool& out) {
    if (!v.is_boolean()) {
      return std::unexpected(json_detail::unplaced(invalid_type_message(describe_value(v), "a boolean")));
    }
    out = v.get<bool>();
    return {};
  }
};

template <typename Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool> && sizeof(Int) <= 8)
struct Codec<Int> {
  // Signed types are widened to i64 and unsigned ones to u64 when written.
  static void write(JsonWriter& w, Int v) {
    if constexpr (std::is_signed_v<Int>) w.i64(v);
    else w.u64(v);
  }
  static nlohmann::json value(Int v) {
    if constexpr (std::is_signed_v<Int>) return static_cast<int64_t>(v);
    else return static_cast<uint64_t>(v);
  }
  static JsonStatus read(JsonReader& r, Int& out) {
    auto number = r.read_number(json_detail::int_name<Int>());
    if (!number) return std::unexpected(number.error());
    // A range error from integer_from carries no position, so it is placed at the reader's current
    // position.
    if (auto ok = json_detail::integer_from(*number, out); !ok) {
      return std::unexpected(r.placed(ok.error()));
    }
    return {};
  }
  static JsonStatus read_kept(const nlohmann::json& v, Int& out) {
    JsonNumber n;
    // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
    // numbers; this branch leaves n.kind at JsonNumber's default.
    if (v.is_number_unsigned()) {
      n.u = v.get<uint64_t>();
    } else if (v.is_number_integer()) {
      n.kind = JsonNumber::Kind::kSigned;
      n.i = v.get<int64_t>();
    } else if (v.is_number_float()) {
      n.kind = JsonNumber::Kind::kFloat;
      n.f = v.get<double>();
    } else {
      return std::unexpected(json_detail::unplaced(
          invalid_type_message(describe_value(v), json_detail::int_name<Int>())));
    }
    return json_detail::integer_from(n, out);
  }
};

// ---- Containers

template <typename T>
struct Codec<std::optional<T>> {
  static void write(JsonWriter& w, const std::optional<T>& v) {
    // An empty optional is written as null, so its key is still present.
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static nlohmann::json value(const std::optional<T>& v) {
    return v ? Codec<T>::value(*v) : nlohmann::json(nullptr);
  }
  // Null is accepted only here; any other value is read into a freshly emplaced T, and on failure
  // out keeps that partial value while the whole read fails.
  static JsonStatus read(JsonReader& r, std::optional<T>& out) {
    auto null = r.read_null_if_present();
    if (!null) return std::unexpected(null.error());
    if (*null) {
      out.reset();
      return {};
    }
    return Codec<T>::read(r, out.emplace());
  }
};

template <typename T, typename Alloc>
struct Codec<std::vector<T, Alloc>> {
  using List = std::vector<T, Alloc>;
  static void write(JsonWriter& w, const List& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static nlohmann::json value(const List& v) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : v) array.push_back(Codec<T>::value(item));
    return array;
  }
  static JsonStatus read(JsonReader& r, List& out) {
    // Cleared first so a read never appends to old contents. Each element is default-constructed
    // in place and then read; on error the elements read so far stay, but the read has failed.
    out.clear();
    return json_detail::read_compound(r, false, true, "a sequence", [&](bool) -> JsonStatus {
      bool first = true;
      for (;;) {
        auto more = r.array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto ok = Codec<T>::read(r, out.emplace_back()); !ok) return ok;
      }
    });
  }
};

template <typename A, typename B>
struct Codec<std::pair<A, B>> {
  static void write(JsonWriter& w, const std::pair<A, B>& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  static nlohmann::json value(const std::pair<A, B>& v) {
    return nlohmann::json::array({Codec<A>::value(v.first), Codec<B>::value(v.second)});
  }
  // Written as a two-value array, such as an event [12, <event>]. Fewer than two values fail with
  // an invalid length at the index reached; a third value is left for end_array.
  static JsonStatus read(JsonReader& r, std::pair<A, B>& out) {
    static constexpr std::string_view kExpected = "a tuple of size 2";
    return json_detail::read_compound(r, false, true, kExpected, [&](bool) -> JsonStatus {
      bool first = true;
      for (size_t index = 0; index < 2; ++index) {
        auto more = r.array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return std::unexpected(json_detail::unplaced(invalid_length_message(index, kExpected)));
        auto ok = index == 0 ? Codec<A>::read(r, out.first) : Codec<B>::read(r, out.second);
        if (!ok) return ok;
      }
      return {};
    });
  }
};

// A fixed number of values, written as an array; exactly that many are read.
template <typename T, size_t N>
struct Codec<std::array<T, N>> {
  static void write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& item : v) Codec<T>::write(w, item);
    w.end_array();
  }
  static nlohmann::json value(const std::array<T, N>& v) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : v) array.push_back(Codec<T>::value(item));
    return array;
  }
  static JsonStatus read(JsonReader& r, std::array<T, N>& out) {
    // Built once per element type and length. For N = 3, two values give invalid length 2, and a
    // fourth value fails as length 4 before it is read.
    static const std::string kExpected = "an array of length " + std::to_string(N);
    return json_detail::read_compound(r, false, true, kExpected, [&](bool) -> JsonStatus {
      bool first = true;
      for (size_t index = 0;; ++index) {
        auto more = r.array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
          if (index == N) return {};
          return std::unexpected(json_detail::unplaced(invalid_length_message(index, kExpected)));
        }
        if (index == N) {
          return std::unexpected(json_detail::unplaced(invalid_length_message(N + 1, kExpected)));
        }
        if (auto ok = Codec<T>::read(r, out[index]); !ok) return ok;
      }
    });
  }
};

// Maps are written in ascending key order: byte order for text keys, numeric order for
// integer keys, which are written as decimal texts. A key given twice keeps the later value.
template <typename K, typename V, typename Less, typename Alloc>
struct Codec<std::map<K, V, Less, Alloc>> {
  using Map = std::map<K, V, Less, Alloc>;
  // Integer keys are written as decimal text and read back through Codec<K>, so the key "42"
  // becomes 42 with the same range check as any integer.
  static constexpr bool kIntegerKeys = std::is_integral_v<K>;

  static std::string key_text(const K& key) {
    if constexpr (kIntegerKeys) return std::to_string(key);
    else return std::string(key.data(), key.size());
  }
  static void write(JsonWriter& w, const Map& v) {
    w.begin_object();
    for (const auto& [key, item] : v) {
      w.key(key_text(key));
      Codec<V>::write(w, item);
    }
    w.end_object();
  }
  static nlohmann::json value(const Map& v) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, item] : v) object[key_text(key)] = Codec<V>::value(item);
    return object;
  }
  static JsonResult<K> read_key(JsonReader& r) {
    if constexpr (kIntegerKeys) {
      if (auto ok = r.begin_number_key(); !ok) return std::unexpected(ok.error());
      K key{};
      if (auto ok = Codec<K>::read(r, key); !ok) return std::unexpected(ok.error());
      if (auto ok = r.end_number_key(); !ok) return std::unexpected(ok.error());
      return key;
    } else {
      auto name = r.read_key();
      if (!name) return std::unexpected(name.error());
      return K(name->data(), name->size());
    }
  }
  static JsonStatus read(JsonReader& r, Map& out) {
    // Cleared first; insert_or_assign lets a repeated key keep its later value, so {"a":1,"a":2}
    // reads as a mapped to 2. Only the object form is accepted.
    out.clear();
    return json_detail::read_compound(r, true, false, "a map", [&](bool) -> JsonStatus {
      bool first = true;
      for (;;) {
        auto more = r.object_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        auto key = read_key(r);
        if (!key) return std::unexpected(key.error());
        if (auto ok = r.object_colon(); !ok) return ok;
        V item{};
        if (auto ok = Codec<V>::read(r, item); !ok) return ok;
        out.insert_or_assign(std::move(*key), std::move(item));
      }
    });
  }
};

// ---- Records

template <JsonRecord T>
struct Codec<T> {
  // The name used in type and length messages, such as "struct Contact".
  static std::string text() { return "struct " + std::string(RecordSpec<T>::kName); }
  static void write(JsonWriter& w, const T& v) {
    w.begin_object();
    json_detail::write_fields(w, v);
    w.end_object();
  }
  static nlohmann::json value(const T& v) {
    nlohmann::json object = nlohmann::json::object();
    json_detail::add_fields(object, v);
    return object;
  }
  static JsonStatus read(JsonReader& r, T& out) {
    const std::string expected = text();
    // Both forms are accepted; the body learns from read_compound which one it met.
    return json_detail::read_compound(r, true, true, expected, [&](bool object) {
      return json_detail::read_record_body(r, out, object, expected);
    });
  }
};

// ---- Enumerations: written as their text; read from the text or from an object whose
// only member is named by the text and holds null.

template <JsonEnum E>
struct Codec<E> {
  static constexpr const auto& kTexts = EnumSpec<E>::kTexts;
  // Indexes kTexts by the enumeration's value, so kTexts must list the texts in value order.
  static std::string_view text(E v) { return kTexts[static_cast<size_t>(v)]; }
  static void write(JsonWriter& w, E v) { w.string(text(v)); }
  static nlohmann::json value(E v) { return std::string(text(v)); }

  static JsonStatus read_text(JsonReader& r, E& out) {
    auto read = r.read_string("variant identifier");
    if (!read) return std::unexpected(read.error());
    auto index = json_detail::match_variant(*read, kTexts);
    if (!index) return std::unexpected(r.placed(index.error()));
    out = static_cast<E>(*index);
    return {};
  }
  // Accepts "channel" or {"channel":null}: the member must hold null and be the only one, since
  // anything but '}' after it is refused.
  static JsonStatus read(JsonReader& r, E& out) {
    std::optional<char> next = r.peek_past_whitespace();
    if (next == '"') return read_text(r, out);
    if (!next) return std::unexpected(r.error_at_peek("EOF while parsing a value"));
    if (*next != '{') return std::unexpected(r.error_at_peek("expected value"));
    // The object form spends a nesting level like any compound value.
    if (auto ok = r.enter(); !ok) return ok;
    r.eat();
    if (auto ok = read_text(r, out); !ok) return ok;
    if (auto ok = r.object_colon(); !ok) return ok;
    // A value that does not start with 'n' is refused as the wrong type, with unit expected.
    std::optional<char> unit = r.peek_past_whitespace();
    if (!unit) return std::unexpected(r.error_at_peek("EOF while parsing a value"));
    if (*unit != 'n') return std::unexpected(r.invalid_type_at_peek("unit"));
    if (auto null = r.read_null_if_present(); !null) return std::unexpected(null.error());
    r.leave();
    std::optional<char> close = r.peek_past_whitespace();
    if (close == '}') {
      r.eat();
      return {};
    }
    return std::unexpected(r.error_here(close ? "expected value" : "EOF while parsing an object"));
  }
};

// ---- Tagged records: an object whose member "type" names the variant, written first and
// read anywhere, or an array whose first value is the tag. Because the tag may come last,
// every other member is kept (read whole) until the object ends; the variant's fields are
// then read from the kept values. Errors of that second step are left for the enclosing
// value to place.

template <JsonTagged T>
struct Codec<T> {
  using Variant = decltype(T::value);
  static constexpr size_t kCount = std::variant_size_v<Variant>;

  template <size_t I>
  using Alternative = std::variant_alternative_t<I, Variant>;

  // Built from each alternative's kTag in variant order, so a tag's index is its alternative's
  // index.
  static constexpr std::array<std::string_view, kCount> kTags =
      []<size_t... I>(std::index_sequence<I...>) {
        return std::array<std::string_view, kCount>{RecordSpec<Alternative<I>>::kTag...};
      }(std::make_index_sequence<kCount>{});

  static std::string text() { return "internally tagged enum " + std::string(TaggedSpec<T>::kName); }

  // "type" is written first, then the alternative's fields in table order.
  static void write(JsonWriter& w, const T& v) {
    std::visit(
        [&](const auto& alternative) {
          using A = std::decay_t<decltype(alternative)>;
          w.begin_object();
          w.key("type");
          w.string(RecordSpec<A>::kTag);
          json_detail::write_fields(w, alternative);
          w.end_object();
        },
        v.value);
  }
  static nlohmann::json value(const T& v) {
    return std::visit(
        [&](const auto& alternative) {
          using A = std::decay_t<decltype(alternative)>;
          nlohmann::json object = nlohmann::json::object();
          // In the value, "type" sits among the fields in name order, since nlohmann sorts keys.
          object["type"] = std::string(RecordSpec<A>::kTag);
          json_detail::add_fields(object, alternative);
          return object;
        },
        v.value);
  }

  // The members may hold key seeds and call secrets, in the library's strings: they are
  // wiped before they are released.
  struct Kept {
    // tag is the alternative index, object records which form was read, and members holds the
    // other values in document order, with empty names in the array form.
    size_t tag = 0;
    bool object = true;
    std::vector<std::pair<std::string, nlohmann::json>> members;
    Kept() = default;
    // Copying is deleted so the held values live only in this object, whose destructor wipes every
    // string in them.
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
      for (auto& member : members) json_detail::wipe_strings(member.second);
    }
  };

  // An unknown tag such as "call_hold" fails as an unknown variant that lists all the tags; the
  // error is placed at the reader.
  static JsonStatus read_tag(JsonReader& r, size_t& tag) {
    auto read = r.read_string("variant identifier");
    if (!read) return std::unexpected(read.error());
    auto index = json_detail::match_variant(*read, kTags);
    if (!index) return std::unexpected(r.placed(index.error()));
    tag = *index;
    return {};
  }

  static JsonStatus collect(JsonReader& r, Kept& kept, bool object) {
    kept.object = object;
    bool first = true;
    // In the array form the first value must be the tag, so [] fails as missing field `type`;
    // every later value is kept by position.
    if (!object) {
      auto more = r.array_has_next(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) return std::unexpected(json_detail::unplaced(json_detail::missing_field("type")));
      if (auto ok = read_tag(r, kept.tag); !ok) return ok;
      for (;;) {
        more = r.array_has_next(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        auto item = r.read_value();
        if (!item) return std::unexpected(item.error());
        kept.members.emplace_back(std::string(), std::move(*item));
      }
    }
    bool tagged = false;
    for (;;) {
      auto more = r.object_has_next(first);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto key = r.read_key();
      if (!key) return std::unexpected(key.error());
      // "type" may come anywhere, and a second one is refused. Every other member, unknown or
      // repeated, is kept whole; repeats are refused later by read_members in build.
      if (*key == "type") {
        if (tagged) return std::unexpected(json_detail::unplaced(json_detail::duplicate_field("type")));
        tagged = true;
        if (auto ok = r.object_colon(); !ok) return ok;
        if (auto ok = read_tag(r, kept.tag); !ok) return ok;
        continue;
      }
      std::string name(*key);
      if (auto ok = r.object_colon(); !ok) return ok;
      auto item = r.read_value();
      if (!item) return std::unexpected(item.error());
      kept.members.emplace_back(std::move(name), std::move(*item));
    }
    // Checked only at the end because the tag may be the last member.
    if (!tagged) return std::unexpected(json_detail::unplaced(json_detail::missing_field("type")));
    return {};
  }

  template <typename A>
  static JsonStatus build(const Kept& kept, A& out) {
    const auto& fields = RecordSpec<A>::kFields;
    constexpr size_t kFieldCount = json_detail::field_count<std::decay_t<decltype(fields)>>;
    if (kept.object) {
      // The object form replays the kept members through read_members, so the same key rules hold
      // as in text. next_key does not advance; read_member does, once per key including unknown
      // ones, which keeps the two in step.
      size_t next = 0;
      auto next_key = [&]() -> JsonResult<std::optional<std::string_view>> {
        if (next == kept.members.size()) return std::nullopt;
        return std::string_view(kept.members[next].first);
      };
      auto read_member = [&](const auto& field, A& record) -> JsonStatus {
        const nlohmann::json& item = kept.members[next++].second;
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::nullptr_t>) {
          return {};
        } else {
          using M = std::decay_t<decltype(record.*field.member)>;
          return Codec<M>::read_kept(item, record.*field.member);
        }
      };
      return json_detail::read_members(fields, out, next_key, read_member);
    }
    JsonStatus status;
    // The array form has no minimum, so each field needs a value. ["channel_key","g",1,2] keeps
    // three values for four fields and fails at index 3 with "struct variant Control::ChannelKey
    // with 4 elements".
    json_detail::for_each_field_while(fields, [&](const auto& field, size_t index) {
      if (index >= kept.members.size()) {
        status = std::unexpected(json_detail::unplaced(invalid_length_message(
            index, "struct variant " + std::string(RecordSpec<A>::kName) + " with " +
                       json_detail::elements(kFieldCount))));
        return false;
      }
      using M = std::decay_t<decltype(out.*field.member)>;
      status = Codec<M>::read_kept(kept.members[index].second, out.*field.member);
      return static_cast<bool>(status);
    });
    // Extra values fail too: five kept values for four fields give invalid length 5 with "4
    // elements in sequence".
    if (status && kept.members.size() > kFieldCount) {
      status = std::unexpected(json_detail::unplaced(
          invalid_length_message(kept.members.size(), json_detail::elements(kFieldCount) + " in sequence")));
    }
    return status;
  }

  static JsonStatus read(JsonReader& r, T& out) {
    Kept kept;
    // collect runs inside read_compound, so its errors are placed and the nesting level is given
    // back.
    if (auto ok = json_detail::read_compound(r, true, true, text(),
                                             [&](bool object) { return collect(r, kept, object); });
        !ok) {
      return ok;
    }
    JsonStatus status;
    // The fold emplaces only the alternative whose index equals kept.tag and builds into it; ||
    // stops after the match. build's errors stay unplaced, and kept's destructor wipes the held
    // values on every return.
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((I == kept.tag ? (status = build(kept, out.value.template emplace<I>()), true) : false) ||
             ...);
    }(std::make_index_sequence<kCount>{});
    return status;
  }
};

// ---- Entry points

template <typename T>
void write_json(const T& record, std::string& out) {
  JsonWriter writer(out);
  Codec<T>::write(writer, record);
}

template <typename T>
std::string to_json(const T& record) {
  std::string out;
  write_json(record, out);
  return out;
}

// For records that hold secrets: the text is built and kept in wiping memory.
template <typename T>
SecretText to_secret_json(const T& record) {
  SecretText out;
  // The writer fills the SecretText directly, so the text is never built in a std::string first.
  JsonWriter writer(out);
  Codec<T>::write(writer, record);
  return out;
}

// The value handed to the user interface: the members and values of the text form, each
// object's members in ascending byte order of their names.
template <typename T>
nlohmann::json to_value(const T& record) {
  return Codec<T>::value(record);
}

// Reads one value; the reader then stands just after it.
template <typename T>
JsonResult<T> read_json(JsonReader& reader) {
  // Value-initialised, so defaulted fields that are left out keep their declared defaults.
  T record{};
  if (auto ok = Codec<T>::read(reader, record); !ok) return std::unexpected(reader.placed(ok.error()));
  return record;
}

// Reads a whole document: one value, then only blanks.
template <typename T>
JsonResult<T> read_json_document(std::string_view text) {
  JsonReader reader(text);
  auto record = read_json<T>(reader);
  if (!record) return record;
  // Anything but blanks after the value, as in "{...} x", fails the read.
  if (auto ok = reader.end_document(); !ok) return std::unexpected(ok.error());
  return record;
}

}  // namespace vova::client
