#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json.h"

namespace core {
namespace {

// The parallel reading must give exactly what the one reading gives: the same text when
// written back (order, kinds, numbers and texts) or the same message.
void expect_same_reading(const std::string& text) {
  std::string serial_error;
  std::optional<Value> serial = json_loads(text, &serial_error);
  for (size_t piece : {1, 2, 3, 5, 8, 13, 64}) {
    std::string error;
    std::optional<Value> parallel = json_loads_parallel(text, 3, &error, piece);
    ASSERT_EQ(parallel.has_value(), serial.has_value()) << text << " piece " << piece;
    if (serial) {
      EXPECT_EQ(json_dumps(*parallel), json_dumps(*serial)) << text << " piece " << piece;
    } else {
      EXPECT_EQ(error, serial_error) << text << " piece " << piece;
    }
  }
}

TEST(JsonParallel, ValuesAsTheOneReadingGivesThem) {
  for (const char* text : {
           R"({"a":[1,"x",{"b":"c,","d":[]}],"e":{"f":"g"},"h":"i"})",
           R"({"k":1,"m":{"x":1,"y":[2],"x":2},"k":3,"z":{}})",
           R"(["a,","b",",",",\"","c\\",{"d,":"e"},"f"])",
           R"([[["a","b"],"c"],"d",[["e"]],"g"])",
           R"({ "a" : 1 , "b" : [ "c" , "d" ],"e":"f","g":"h" }  )",
           R"({"n":NaN,"i":-Infinity,"f":1.5e300,"big":123456789012345678901,"x":-0.0})",
           R"({"u":"\u00e9\ud834\udd1e\ud800","v":"caf\u00e9,","w":"plain"})",
           R"([{"a":{"b":{"c":["d","e",{"f":"g"}]}},"h":"i"},"j",{"k":"l"}])",
           R"({"":"","a":{"":[""],"b":""}})",
           "\"just a text, \\\"with\\\" commas\"",
           "[1,2,3]",
       }) {
    expect_same_reading(text);
  }
}

TEST(JsonParallel, ErrorsAsTheOneReadingGivesThem) {
  for (const char* text : {
           R"({"a":1,"b":2,})",
           R"(["a","b",])",
           R"({"a":["b","c"})",
           R"(["a","b"})",
           R"({"a":"b","c":{"d":"e"]})",
           R"({"a":1},"b")",
           R"({"a":1} x)",
           R"({"a":"b","c":)",
           R"({"a":1,"b")",
           R"({"a":1,"b","c":2})",
           R"(["a","b":1])",
           R"(["a","b)",
           R"({"a":[1,"b"],"c":2)",
           "\xEF\xBB\xBF{\"a\":1,\"b\":2}",
           R"({"a":1,"b":2}})",
           R"([["a","b"]],"c"])",
       }) {
    expect_same_reading(text);
  }
}

// A document of the shape the caches hold (maps of records by path), big enough for
// pieces of a few hundred bytes to cut it in many places at every depth.
TEST(JsonParallel, LargeDocumentInManyPieces) {
  std::mt19937 rng(7);
  std::string text = "{\"version\":2,\"results\":{";
  for (int f = 0; f < 300; ++f) {
    if (f) text += ',';
    text += "\"src/m" + std::to_string(f) + ".py\":{\"defs\":[";
    int n = static_cast<int>(rng() % 6);
    for (int d = 0; d < n; ++d) {
      if (d) text += ',';
      text += "{\"name\":\"f" + std::to_string(d) + ",\",\"line\":" + std::to_string(rng() % 900) +
              ",\"calls\":[\"a\",\"b\\\"c\"],\"doc\":" + (rng() % 2 ? "null" : "\"x, y\"") + "}";
    }
    text += "],\"tags\":{\"k\":\"v\",\"k\":" + std::to_string(f) + "}}";
  }
  text += "},\"sig\":{\"a\":[1,2.5],\"b\":[3,4]}}";
  std::string serial_error;
  std::optional<Value> serial = json_loads(text);
  ASSERT_TRUE(serial);
  for (size_t piece : {64, 300, 4096}) {
    std::optional<Value> parallel = json_loads_parallel(text, 4, nullptr, piece);
    ASSERT_TRUE(parallel) << piece;
    EXPECT_EQ(json_dumps(*parallel), json_dumps(*serial)) << piece;
  }
  // Broken near its end, where only the last piece sees it.
  std::string broken = text.substr(0, text.size() - 1) + "]";
  std::string error, expected;
  EXPECT_FALSE(json_loads(broken, &expected));
  EXPECT_FALSE(json_loads_parallel(broken, 4, &error, 300));
  EXPECT_EQ(error, expected);
}

}  // namespace
}  // namespace core
