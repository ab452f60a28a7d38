// The reading rules shared by every record: syntax messages, key rules, widths, pairs,
// integer keys, enumerations, tagged records and the nesting limit, each with the
// position at which reading stopped.
#include <gtest/gtest.h>

#include <string>

#include "vova/client/state/control.h"
#include "vova/client/state/group.h"
#include "vova/client/state/message.h"
#include "vova/client/state/state.h"

namespace vova::client::json_rules_test {
namespace {

// Reads the text as T through read_json_document and turns the outcome into one string: "read" on
// success, otherwise the error's to_string with its position. A success and every failure can then
// be checked by the same EXPECT_EQ.
template <typename T>
std::string error_of(const std::string& text) {
  auto read = read_json_document<T>(text);
  if (read) return "read";
  return read.error().to_string();
}

// One input together with its label and the exact outcome that error_of-style readers must produce
// for it.
struct Case {
  const char* what;
  std::string text;
  std::string error;  // "read" when the text must read
};

// Runs each case through the given reader. A mismatch reports the label and the input text, so a
// failing entry can be found within a long table.
void check_cases(const std::vector<Case>& cases, std::string (*reader)(const std::string&)) {
  for (const Case& c : cases) EXPECT_EQ(reader(c.text), c.error) << c.what << ": " << c.text;
}

// Builds levels opening brackets, then inner, then the same number of closing brackets. For
// example, nested(2, "x") is "[[x]]", with a length of 2 * levels plus the length of inner.
std::string nested(int levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

TEST(JsonRules, SyntaxMessagesAndPositions) {
  check_cases(
      {
          {"empty input", "", "EOF while parsing a value at line 1 column 0"},
          {"blanks only", " \n ", "EOF while parsing a value at line 2 column 1"},
          {"open object", "{", "EOF while parsing an object at line 1 column 1"},
          {"second value", R"({"server":"a"} x)", "trailing characters at line 1 column 16"},
          {"blank after value", "{\"server\":\"a\"}\n\t ", "read"},
          {"trailing comma", R"({"server":"a",})", "trailing comma at line 1 column 15"},
          {"missing colon", R"({"server" "a"})", "expected `:` at line 1 column 11"},
          {"missing value", R"({"server":})", "expected value at line 1 column 11"},
          {"missing comma", R"({"server":"a" "b":1})", "expected `,` or `}` at line 1 column 15"},
          {"key not a string", R"({server:1})", "key must be a string at line 1 column 2"},
          {"bad escape", R"({"server":"a\q"})", "invalid escape at line 1 column 14"},
          {"lone trailing surrogate", R"({"server":"\ude00"})",
           "lone leading surrogate in hex escape at line 1 column 17"},
          {"lead without trail", R"({"server":"\ud83dx"})",
           "unexpected end of hex escape at line 1 column 18"},
          {"surrogate pair", R"({"server":"\ud83d\ude00"})", "read"},
          {"cut-off string", R"({"server":"a)", "EOF while parsing a string at line 1 column 12"},
          {"control character", "{\"server\":\"a\x01\"}",
           "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
          {"not UTF-8", "{\"server\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
          {"wrong kind on line 2", "{\n\"server\":1}",
           "invalid type: integer `1`, expected a string at line 2 column 10"},
          {"leading zero", R"({"next_prekey_id":01})", "invalid number at line 1 column 20"},
          {"bad literal", R"({"server":tru})", "expected ident at line 1 column 14"},
          {"fraction without digits", R"({"spk_created":1.})", "invalid number at line 1 column 18"},
      },
      error_of<State>);
}

// A missing field is reported at the record's closing brace and names the first missing field in
// declaration order. For example, {"sent_at":1,"conv":"c"} ends at column 24 and names `v` even
// though later fields are also absent. A duplicate is refused even when the first value was null.
// Values under unknown keys are skipped but must still be well formed. The array form reads with
// seven values, refuses six, and reports trailing characters after the twelfth value even though
// the message speaks of 11 elements.
TEST(JsonRules, KeysOfARecord) {
  check_cases(
      {
          {"duplicate after null", R"({"text":null,"text":"x"})",
           "duplicate field `text` at line 1 column 19"},
          {"missing fields named in declaration order", R"({"sent_at":1,"conv":"c"})",
           "missing field `v` at line 1 column 24"},
          {"minimal body", R"({"v":1,"id":"i","conv":"c","members":[],"attachments":[],"sent_at":0})",
           "read"},
          {"last required missing", R"({"v":1,"id":"i","conv":"c","members":[],"attachments":[]})",
           "missing field `sent_at` at line 1 column 57"},
          {"unknown key with nested value", R"({"x":{"a":[{},[]]},"v":1,"id":"i","conv":"c","members":[],"attachments":[],"sent_at":0})",
           "read"},
          {"unknown key with cut-off value", R"({"x":[1,{"a":}],"v":1})",
           "expected value at line 1 column 14"},
          {"policy null", R"({"policy":null})",
           "invalid type: null, expected struct MessagePolicy at line 1 column 14"},
          {"array form, seven values", R"([1,"i","c",[],null,[],0])", "read"},
          {"array form, six values", R"([1,"i","c",[],null,[]])",
           "invalid length 6, expected struct MessageBody with 11 elements at line 1 column 22"},
          {"array form, twelve values", R"([1,"i","c",[],null,[],0,{},null,null,null,1])",
           "trailing characters at line 1 column 43"},
          {"array form, trailing comma", R"([1,"i","c",[],null,[],0,])",
           "trailing comma at line 1 column 25"},
      },
      error_of<MessageBody>);
  // Every other listed key is present, even with empty strings, so the error shows that `nonce` is
  // required; the error is placed at the closing brace.
  EXPECT_EQ(error_of<GroupMeta>(R"({"id":"","creator":"","name":"","kind":"group","owners":[],"members":[]})"),
            "missing field `nonce` at line 1 column 72");
}

// An accepted value lets reading go on to the next missing field, which proves the value passed. A
// refused number is placed at its last character: in {"v":256} the digits fill columns 6 to 8,
// giving column 8. -0, fractions, exponents and integers below the i64 minimum are read as
// floating point and refused by type. An integer just above the i64 maximum stays an integer and
// is refused by value instead.
TEST(JsonRules, IntegerWidths) {
  check_cases(
      {
          {"u8 255", R"({"v":255})", "missing field `id` at line 1 column 9"},
          {"u8 256", R"({"v":256})", "invalid value: integer `256`, expected u8 at line 1 column 8"},
          {"u8 -1", R"({"v":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 7"},
          {"u8 1.0", R"({"v":1.0})", "invalid type: floating point `1.0`, expected u8 at line 1 column 8"},
          {"u8 1e2", R"({"v":1e2})",
           "invalid type: floating point `100.0`, expected u8 at line 1 column 8"},
          {"i64 -0", R"({"sent_at":-0})",
           "invalid type: floating point `-0.0`, expected i64 at line 1 column 13"},
          {"i64 minimum", R"({"sent_at":-9223372036854775808})", "missing field `v` at line 1 column 32"},
          {"below i64", R"({"sent_at":-9223372036854775809})",
           "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 31"},
          {"above i64", R"({"sent_at":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 30"},
      },
      error_of<MessageBody>);
  // The u64 maximum is accepted, while 2^64 becomes a floating point number. For the u16 field,
  // 65536 is refused by value, and null and quoted digits are refused by type.
  check_cases(
      {
          {"u64 maximum", R"({"size":18446744073709551615})", "missing field `blob_id` at line 1 column 29"},
          {"2^64", R"({"size":18446744073709551616})",
           "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 28"},
          {"u16 65535", R"({"suite":65535})", "missing field `blob_id` at line 1 column 15"},
          {"u16 65536", R"({"suite":65536})",
           "invalid value: integer `65536`, expected u16 at line 1 column 14"},
          {"u16 null", R"({"suite":null})", "invalid type: null, expected u16 at line 1 column 13"},
          {"u16 string", R"({"suite":"1"})",
           "invalid type: string \"1\", expected u16 at line 1 column 12"},
      },
      error_of<Attachment>);
}

// Integer map keys are quoted numbers read into a sorted map, so {"3":5,"2":-5} equals
// {{2,-5},{3,5}}. In a string map a repeated key is not an error; the later value wins, so "a"
// maps to "y".
TEST(JsonRules, MapsAndPairs) {
  auto state = read_state_document(R"({"spk_created_by_suite":{"3":5,"2":-5},"manager_nonces":{"a":"x","a":"y"}})");
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->spk_created_by_suite, (std::map<uint16_t, int64_t>{{2, -5}, {3, 5}}));
  EXPECT_EQ(state->manager_nonces, (std::map<std::string, std::string>{{"a", "y"}}));
  // A key that is not a number, a number outside u16, and a number followed by more characters
  // inside the quotes are each refused at a different place. A pair must have exactly two values
  // and cannot be written as an object; a third value is reported as trailing characters.
  check_cases(
      {
          {"word as integer key", R"({"spk_created_by_suite":{"two":1}})",
           "invalid value: expected key to be a number in quotes at line 1 column 26"},
          {"integer key out of range", R"({"spk_created_by_suite":{"70000":1}})",
           "invalid value: integer `70000`, expected u16 at line 1 column 31"},
          {"integer key with a tail", R"({"spk_created_by_suite":{"2x":1}})",
           "expected `\"` at line 1 column 28"},
          {"pair of one", R"({"pending_enrollment":["a"]})",
           "invalid length 1, expected a tuple of size 2 at line 1 column 27"},
          {"pair of three", R"({"pending_enrollment":["a","b","c"]})",
           "trailing characters at line 1 column 32"},
          {"pair as object", R"({"pending_enrollment":{}})",
           "invalid type: map, expected a tuple of size 2 at line 1 column 22"},
          {"view without time", R"({"protected_views":[["p"]]})",
           "invalid length 1, expected a tuple of size 2 at line 1 column 25"},
          {"list as string", R"({"security_events":"x"})",
           "invalid type: string \"x\", expected a sequence at line 1 column 22"},
      },
      error_of<State>);
}

// An enumeration reads either from a bare string or from a one-member object whose value is null,
// and blanks around the members are allowed. A number or null at the top is refused at column 1.
// An empty object, a unit member holding a value and a second member are all refused.
TEST(JsonRules, Enumerations) {
  EXPECT_EQ(read_json_document<TrustState>(R"({"warning":null})"), TrustState::kWarning);
  EXPECT_EQ(read_json_document<GroupKind>(R"( { "channel" : null } )"), GroupKind::kChannel);
  check_cases(
      {
          {"unit member holding 1", R"({"channel":1})",
           "invalid type: integer `1`, expected unit at line 1 column 12"},
          {"number", "5", "expected value at line 1 column 1"},
          {"null", "null", "expected value at line 1 column 1"},
          {"capitalised", R"("Group")",
           "unknown variant `Group`, expected `group` or `channel` at line 1 column 7"},
          {"unknown member", R"({"x":null})",
           "unknown variant `x`, expected `group` or `channel` at line 1 column 4"},
          {"empty object", "{}", "expected value at line 1 column 2"},
          {"second member", R"({"group":null,"x":null})", "expected value at line 1 column 13"},
      },
      error_of<GroupKind>);
  // When more than two variants exist, the message lists them all as "one of".
  EXPECT_EQ(error_of<TrustState>(R"("Verified")"),
            "unknown variant `Verified`, expected one of `verified`, `unverified`, "
            "`credential_changed`, `warning` at line 1 column 10");
}

// The `type` tag may come after the fields, and unknown keys such as "sdp" on call_end are
// ignored. In the array form the tag comes first, followed by the fields in order. A missing tag
// or field is reported at the closing brace, a repeated tag or field is refused, and the tag must
// match a listed name exactly. In the array form, too few values are reported at the closing
// bracket, while too many are counted against the variant's field count.
TEST(JsonRules, TaggedRecords) {
  auto last = read_json_document<Control>(R"({"call_id":"c","reason":"r","sdp":"x","type":"call_end"})");
  ASSERT_TRUE(last) << last.error().to_string();
  EXPECT_EQ(*last, (Control{Control::CallEnd{"c", "r"}}));
  auto array = read_json_document<Control>(R"(["group_update","s"])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array, (Control{Control::GroupUpdate{"s"}}));
  check_cases(
      {
          {"no tag", R"({"call_id":"c"})", "missing field `type` at line 1 column 15"},
          {"empty array", "[]", "missing field `type` at line 1 column 2"},
          {"second tag", R"({"type":"call_end","type":"call_end"})",
           "duplicate field `type` at line 1 column 25"},
          {"tag as number", R"({"type":2})",
           "invalid type: integer `2`, expected variant identifier at line 1 column 9"},
          {"capitalised tag", R"({"type":"CALL_END"})",
           "unknown variant `CALL_END`, expected one of `channel_key`, `group_update`, "
           "`call_offer`, `call_answer`, `call_end` at line 1 column 18"},
          {"field missing, tag last", R"({"call_id":"c","type":"call_end"})",
           "missing field `reason` at line 1 column 33"},
          {"field twice", R"({"type":"call_end","call_id":"a","call_id":"b","reason":"r"})",
           "duplicate field `call_id` at line 1 column 60"},
          {"string", R"("x")",
           "invalid type: string \"x\", expected internally tagged enum Control at line 1 column 3"},
          {"bool as text", R"({"type":"call_offer","call_id":"c","sdp":"s","video":"true","secret":"k"})",
           "invalid type: string \"true\", expected a boolean at line 1 column 73"},
          {"suite out of range", R"({"type":"channel_key","group":"g","epoch":1,"suite":65536,"seed":"s"})",
           "invalid value: integer `65536`, expected u16 at line 1 column 69"},
          {"array, too few", R"(["group_update"])",
           "invalid length 0, expected struct variant Control::GroupUpdate with 1 element at line 1 column 16"},
          {"array, too many", R"(["group_update","a","b"])",
           "invalid length 2, expected 1 element in sequence at line 1 column 24"},
          {"call end, three values", R"(["call_end","a","b","c"])",
           "invalid length 3, expected 2 elements in sequence at line 1 column 24"},
      },
      error_of<Control>);
  // Inside a record, an error of the variant's fields takes the record's position.
  EXPECT_EQ(error_of<MessageBody>(R"({"control":{"type":"call_end"} ,"v":1})"),
            "missing field `call_id` at line 1 column 31");
}

// Plain text is passed over eight bytes at a time: each character that ends a stretch or
// needs checking is put at every place within and across those words.
TEST(JsonRules, StringCharactersAtEveryOffset) {
  // One text placed inside a string, and what the string must read as, or null when reading must
  // fail.
  struct Inserted {
    std::string raw;
    const char* read;  // what the string reads as in place of `raw`, or null when refused
  };
  // The entries mix escapes, raw multi-byte text, raw control bytes and bytes that are not valid
  // UTF-8. 0x7f and the space are not JSON control characters, so both pass unchanged.
  const Inserted inserted[] = {{"\\n", "\n"}, {"\\u00e9", "\xc3\xa9"}, {"\xc3\xa9", "\xc3\xa9"},
                               {"\x01", nullptr}, {"\x1f", nullptr},  {"\xff", nullptr},
                               {"\xc3", nullptr}, {"\x7f", "\x7f"},   {" ", " "}};
  // For at from 0 to 19, the string holds at bytes of 'a', then the inserted text, then 19 - at
  // bytes of 'b'. The insert therefore lands at every offset from 0 to 19, including the word
  // boundaries at 8 and 16.
  for (size_t at = 0; at < 20; ++at) {
    const std::string before(at, 'a');
    const std::string after(19 - at, 'b');
    for (const Inserted& c : inserted) {
      const std::string text = "\"" + before + c.raw + after + "\"";
      JsonReader reader(text);
      auto read = reader.read_string("a string");
      if (c.read == nullptr) {
        EXPECT_FALSE(read) << at << " " << c.raw;
      } else {
        ASSERT_TRUE(read) << at << " " << c.raw;
        EXPECT_EQ(*read, before + c.read + after) << at;
      }
    }
    // The closing quote is placed right after the 'a's, so reading must stop there at any offset
    // and return only before. When at is 0, the result is the empty string.
    const std::string cut_text = "\"" + before + "\"" + after;
    JsonReader cut(cut_text);
    EXPECT_EQ(cut.read_string("a string"), before);
  }
}

// In a tagged record even the value under the unknown key "x" counts toward the limit. The object
// plus 126 arrays reads. With 127 arrays, the last opening bracket, at column prefix.size() + 127,
// is refused.
TEST(JsonRules, NestingLimit) {
  const std::string prefix = R"({"type":"group_update","summary":"s","x":)";
  EXPECT_EQ(error_of<Control>(prefix + nested(126) + "}"), "read");
  EXPECT_EQ(error_of<Control>(prefix + nested(127) + "}"),
            "recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 127));
  // Skipped values do not count, whatever their depth.
  EXPECT_EQ(error_of<MessagePolicy>(R"({"x":)" + nested(200) + "}"), "read");
}

// Under an unknown key of a plain record, the value is skipped without any depth limit. The keys
// before and after it, "server" and "username", still read.
TEST(JsonRules, MillionLevelsUnderAnUnknownKeyAreSkipped) {
  const std::string deep = nested(1'000'000, R"({"a":[1,"b",null]})");
  auto state = read_state_document(R"({"server":"s","future":)" + deep + R"(,"username":"u"})");
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->server, "s");
  EXPECT_EQ(state->username, "u");
  // The same value cut off is malformed.
  auto cut = read_state_document(R"({"future":)" + deep.substr(0, deep.size() - 1) + "}");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "expected `,` or `]`");
}

}  // namespace
}  // namespace vova::client::json_rules_test
