// The records of the server's replies: list replies read whole or not at all, each row
// under the record rules (optional keys, widths, duplicates, the array form), and the
// values handed on keep every member, in byte order.
#include "vova/client/api/server_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vova/client/api/reply_rule.h"
#include "vova/client/api/vault_object.h"

namespace vova::client::server_records_test {
namespace {

// One input for check_list: a label printed on failure, the body handed to the reader, and the
// expected outcome as a single string.
struct Case {
  const char* what;
  std::string body;
  std::string error;  // "read" when the body must read
};

// Compares one string per case, "read" on success or the error's rendered text otherwise, so an
// unexpected success, an unexpected failure and a different message all fail the same expectation;
// the label and body are printed with any mismatch.
template <typename T>
void check_list(JsonResult<std::vector<T>> (*reader)(std::string_view), const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto list = reader(c.body);
    EXPECT_EQ(list ? "read" : list.error().to_string(), c.error) << c.what << ": " << c.body;
  }
}

// Column numbers in the expected errors count characters of the whole body built around these
// rows, so changing a row's length shifts them; kInbox is 93 characters, so in "[" + kInbox + "]
// []" the second list starts at column 97.
const std::string kInbox =
    R"({"message_id":"m1","sender_account":"a","sender_device":"d","envelope":"ZW52","created_at":5})";
// A device row with all twelve members, revoked_at null and current true; device_with edits it one
// member at a time.
const std::string kDevice =
    R"({"id":"d1","name":"laptop","kind":"desktop","status":"active","serial":3,"suite":1,)"
    R"("sig_fp":"ab","enrolled_at":10,"not_after":20,"last_seen":15,"revoked_at":null,"current":true})";
// A pending row with every member, extra_keys null and manager_nonce_set false.
const std::string kPending =
    R"({"id":"e1","device_id":"d2","device_name":"phone","kind":"mobile","suite":2,"sig_pk":"cw",)"
    R"("kem_pk":"aw","commit":"Yw","device_nonce":"bg","manager_nonce_set":false,"extra_keys":null,"created_at":7})";

// The device row with one member replaced; `value` empty drops the member.
std::string device_with(const std::string& member, const std::string& value) {
  std::string row = kDevice;
  const std::string key = "\"" + member + "\":";
  // The key is searched with its quotes and colon, so it matches only a whole member name; the
  // member must be in kDevice, and only its first occurrence is edited.
  const size_t start = row.find(key);
  // The value ends at the next comma or closing brace, so only flat values can be replaced, though
  // the new value may itself hold commas or nested objects.
  size_t end = row.find_first_of(",}", start + key.size());
  if (value.empty()) {
    // A dropped member takes its following comma with it; when it is the last member, followed by
    // the closing brace, the comma before it goes instead, so dropping current leaves the row
    // ending in "revoked_at":null}.
    if (row[end] == ',') ++end;
    else if (row[start - 1] == ',') return row.erase(start - 1, end - start + 1);
    return row.erase(start, end - start);
  }
  // Replaces the value alone and keeps the key, so serial with "-1" yields "serial":-1.
  return row.replace(start + key.size(), end - start - key.size(), value);
}

TEST(ServerRecords, InboxList) {
  // Whitespace around the list, including a trailing newline, is accepted.
  auto list = read_inbox_item_list(" [" + kInbox + "," + kInbox + "] \n");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (InboxItem{"m1", "a", "d", "ZW52", 5}));

  // A single bad row, as in the second-row case, fails the whole list; a row may also be a JSON
  // array of its values in member order, where a negative created_at still reads.
  check_list(read_inbox_item_list,
             {
                 {"empty list", "[]", "read"},
                 {"blanks around", " \t[ ]\n", "read"},
                 {"empty body", "", "EOF while parsing a value at line 1 column 0"},
                 {"object instead of list", kInbox,
                  "invalid type: map, expected a sequence at line 1 column 0"},
                 {"text after the list", "[" + kInbox + "] []", "trailing characters at line 1 column 97"},
                 {"created_at as a string, in the second row",
                  "[" + kInbox + R"(,{"message_id":"m2","sender_account":"a","sender_device":"d","envelope":"e","created_at":"0"}])",
                  "invalid type: string \"0\", expected i64 at line 1 column 186"},
                 {"row that is no record", "[1]",
                  "invalid type: integer `1`, expected struct InboxItem at line 1 column 2"},
                 {"missing envelope", R"([{"message_id":"m","sender_account":"a","sender_device":"d","created_at":1}])",
                  "missing field `envelope` at line 1 column 75"},
                 {"array form", R"([["m","a","d","e",-1]])", "read"},
             });
}

TEST(ServerRecords, DeviceList) {
  auto list = read_device_info_list("[" + kDevice + "]");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  // A revoked_at of null reads as an empty optional.
  EXPECT_EQ((*list)[0], (DeviceInfo{"d1", "laptop", "desktop", "active", 3, 1, "ab", 10, 20, 15, std::nullopt, true}));

  // The array form in member order, with last_seen and revoked_at null and current false; it is 65
  // characters, so in the thirteen-value case, built by cutting its last bracket and adding
  // ",0]]", the extra 0 sits at column 67 and is reported as trailing characters rather than a
  // wrong length.
  const std::string twelve = R"(["d1","laptop","desktop","active",3,1,"ab",10,20,null,null,false])";
  // Unknown members are skipped even when nested, and keys match with their case, so "Current" is
  // just another unknown key; current must be present and a boolean; suite takes exactly the
  // 32-bit range and serial the signed 64-bit range; numbers with a fraction or exponent are
  // refused even when whole; a repeated key fails.
  check_list(read_device_info_list,
             {
                 {"extra nested key", "[" + device_with("serial", R"(3,"note":{"a":[1,2]})") + "]", "read"},
                 {"no last_seen and no revoked_at", "[" + device_with("last_seen", "") + "]", "read"},
                 {"both null", "[" + device_with("last_seen", "null") + "]", "read"},
                 {"no current", "[" + device_with("current", "") + "]", "missing field `current` at line 1 column 163"},
                 {"current null", "[" + device_with("current", "null") + "]",
                  "invalid type: null, expected a boolean at line 1 column 177"},
                 {"suite 1.0", "[" + device_with("suite", "1.0") + "]",
                  "invalid type: floating point `1.0`, expected i32 at line 1 column 85"},
                 {"suite 2^31", "[" + device_with("suite", "2147483648") + "]",
                  "invalid value: integer `2147483648`, expected i32 at line 1 column 92"},
                 {"suite -2^31", "[" + device_with("suite", "-2147483648") + "]", "read"},
                 {"serial 2^63", "[" + device_with("serial", "9223372036854775808") + "]",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 91"},
                 {"serial in exponent form", "[" + device_with("serial", "3e0") + "]",
                  "invalid type: floating point `3.0`, expected i64 at line 1 column 75"},
                 {"id twice", "[" + device_with("name", R"("laptop","id":"d2")") + "]",
                  "duplicate field `id` at line 1 column 32"},
                 {"key differing in case", "[" + device_with("current", R"(true,"Current":1)") + "]", "read"},
                 {"array form of twelve values", "[" + twelve + "]", "read"},
                 {"array form of eleven values", R"([["d1","laptop","desktop","active",3,1,"ab",10,20,null,null]])",
                  "invalid length 11, expected struct DeviceInfo with 12 elements at line 1 column 60"},
                 {"array form of thirteen values", "[" + twelve.substr(0, twelve.size() - 1) + ",0]]",
                  "trailing characters at line 1 column 67"},
             });

  auto serial = read_device_info_list("[" + device_with("serial", "-1") + "]");
  ASSERT_TRUE(serial);
  EXPECT_EQ((*serial)[0].serial, -1);
  auto array = read_device_info_list("[" + twelve + "]");
  ASSERT_TRUE(array);
  EXPECT_EQ((*array)[0], (DeviceInfo{"d1", "laptop", "desktop", "active", 3, 1, "ab", 10, 20, std::nullopt,
                                     std::nullopt, false}));
}

TEST(ServerRecords, PendingList) {
  // A row without device_nonce and extra_keys, both of which may be absent.
  const std::string without_nonce = R"({"id":"e1","device_id":"d2","device_name":"phone","kind":"mobile","suite":2,)"
                                    R"("sig_pk":"cw","kem_pk":"aw","commit":"Yw","manager_nonce_set":true,"created_at":7})";
  auto list = read_pending_list("[" + kPending + "," + without_nonce + "]");
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].device_nonce, "bg");
  EXPECT_EQ((*list)[0].extra_keys, std::nullopt);
  // Absent optional members read as empty optionals, as the null extra_keys of the first row does.
  EXPECT_EQ((*list)[1], (Pending{"e1", "d2", "phone", "mobile", 2, "cw", "aw", "Yw", std::nullopt, true,
                                 std::nullopt, 7}));

  // The reader stops at the first bad value, so a row holding only a non-string device_nonce fails
  // on that type at column 18 before any missing member is reported; manager_nonce_set may not be
  // null.
  check_list(read_pending_list,
             {
                 {"manager_nonce_set null", R"([{"id":"e","device_id":"d","device_name":"n","kind":"k","suite":1,)"
                                            R"("sig_pk":"s","kem_pk":"k","commit":"c","manager_nonce_set":null,"created_at":1}])",
                  "invalid type: null, expected a boolean at line 1 column 129"},
                 {"device_nonce not a string", R"([{"device_nonce":5}])",
                  "invalid type: integer `5`, expected a string at line 1 column 18"},
                 {"array form", R"([["e","d","n","k",1,"s","k","c",null,false,"x",1]])", "read"},
             });
}

TEST(ServerRecords, BundleList) {
  // One list may mix object rows, with members in any order and prekey optional, and array rows.
  auto list = read_device_bundle_list(R"([{"device_id":"d1"},{"prekey":"cA","device_id":"d2"},["d3",null]])");
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(*list, (std::vector<DeviceBundle>{{"d1", std::nullopt}, {"d2", "cA"}, {"d3", std::nullopt}}));

  // In the array form both values must be there even though prekey may be absent from an object,
  // and device_id takes no null.
  check_list(read_device_bundle_list,
             {
                 {"only a prekey", R"([{"prekey":"cA"}])", "missing field `device_id` at line 1 column 16"},
                 {"array of one value", R"([["d"]])",
                  "invalid length 1, expected struct DeviceBundle with 2 elements at line 1 column 6"},
                 {"id not text", R"([{"device_id":null}])",
                  "invalid type: null, expected a string at line 1 column 18"},
             });
}

TEST(ServerRecords, VaultObjectList) {
  // size is signed: -1 reads here, and the array row below carries the largest signed 64-bit
  // value.
  const std::string object = R"({"id":"o1","blob_id":"b","enc_meta":"bQ","size":-1,"created_at":1,"updated_at":2})";
  auto list = read_vault_object_list("[" + object + R"(,["o2","b2","bw",9223372036854775807,0,0]])");
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(*list, (std::vector<VaultObject>{{"o1", "b", "bQ", -1, 1, 2},
                                             {"o2", "b2", "bw", 9223372036854775807, 0, 0}}));

  // 2^63 is one past the signed range and fails, as does a fraction; a missing enc_meta in the
  // second row fails the whole list.
  check_list(read_vault_object_list,
             {
                 {"size 2^63", R"([{"id":"o","blob_id":"b","enc_meta":"m","size":9223372036854775808,"created_at":1,"updated_at":2}])",
                  "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 66"},
                 {"size with a fraction", R"([{"id":"o","blob_id":"b","enc_meta":"m","size":1.5,"created_at":1,"updated_at":2}])",
                  "invalid type: floating point `1.5`, expected i64 at line 1 column 50"},
                 {"second row without enc_meta",
                  "[" + object + R"(,{"id":"o","blob_id":"b","size":1,"created_at":1,"updated_at":2}])",
                  "missing field `enc_meta` at line 1 column 146"},
                 {"array form of five", R"([["o","b","m",1,2]])",
                  "invalid length 5, expected struct VaultObject with 6 elements at line 1 column 18"},
             });

  // One object on its own, as GET /vault/{id} returns it.
  auto one = read_json_document<VaultObject>(object);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size, -1);
  // read_json_document reads one record with no list around it, so an empty array is taken as the
  // array form with no values.
  EXPECT_EQ(read_json_document<VaultObject>("[]").error().to_string(),
            "invalid length 0, expected struct VaultObject with 6 elements at line 1 column 2");
}

// to_value writes object keys sorted by bytes whatever the member order, and writes an empty
// optional as null rather than leaving the key out.
TEST(ServerRecords, ValuesKeepEveryMemberInByteOrder) {
  DeviceInfo device{"d1", "laptop", "desktop", "revoked", -1, 3, "ab", 10, 20, std::nullopt, 30, false};
  EXPECT_EQ(to_value(device).dump(),
            R"({"current":false,"enrolled_at":10,"id":"d1","kind":"desktop","last_seen":null,"name":"laptop",)"
            R"("not_after":20,"revoked_at":30,"serial":-1,"sig_fp":"ab","status":"revoked","suite":3})");
  EXPECT_EQ(to_value(DeviceAddress{"acc", "dev"}).dump(), R"({"account_id":"acc","device_id":"dev"})");

  const VaultObject object{"o1", "b", "m", 4096, 1, 2};
  const CloudMeta meta{"a.txt", "docs", {"z", "a"}, 18446744073709551615u, "text/plain", "00"};
  // The row takes id, stored_size and updated_at from the vault object and name, folder, tags and
  // size from the meta; only object keys are sorted, so tags keep their order, and size carries
  // the full unsigned 64-bit range.
  EXPECT_EQ(CloudListRow::to_value(object, meta).dump(),
            R"({"folder":"docs","id":"o1","name":"a.txt","size":18446744073709551615,"stored_size":4096,)"
            R"("tags":["z","a"],"updated_at":2})");
}

// undecodable_body turns the JSON error into a network error whose text names the undecodable
// body; column 4 is the stray x.
TEST(ServerRecords, FailedListBecomesNetworkText) {
  auto list = read_device_bundle_list("[] x");
  ASSERT_FALSE(list);
  EXPECT_EQ(undecodable_body(list.error()).message(),
            "network: error decoding response body: trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace vova::client::server_records_test
