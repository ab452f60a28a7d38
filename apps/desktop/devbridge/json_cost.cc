/*
 * Decides whether a JSON text stays within a count of values and a depth of nesting, using
 * nlohmann's SAX parser with a counter that builds nothing. Every scalar, array and object counts
 * as one value; keys do not. A callback returning false stops the parse at once, and too_costly_
 * separates a stop for cost from a syntax error.
 */
#include "json_cost.h"

#include <nlohmann/json.hpp>

namespace vova::desktop {
namespace {

using Json = nlohmann::json;

// Counts values and nesting as the parser meets them; returning false stops the parser.
class CostCounter {
 public:
  explicit CostCounter(const JsonCostLimits& limits) : limits_(limits) {}

  bool too_costly() const { return too_costly_; }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(Json::number_integer_t) { return value(); }
  bool number_unsigned(Json::number_unsigned_t) { return value(); }
  bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
  bool string(Json::string_t&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool key(Json::string_t&) { return true; }
  bool start_object(size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(); }
  bool end_array() { return close(); }
  // Returns false without setting too_costly_, so json_cost reports kNotJson.
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool value() {
    if (++values_ <= limits_.values) return true;
    too_costly_ = true;
    return false;
  }
  bool open() {
    // Depth is checked before the container counts as a value, so 65 nested arrays stop at the
    // 65th open.
    if (++depth_ <= limits_.depth) return value();
    too_costly_ = true;
    return false;
  }
  bool close() {
    --depth_;
    return true;
  }

  JsonCostLimits limits_;
  size_t values_ = 0;
  size_t depth_ = 0;
  bool too_costly_ = false;
};

}  // namespace

JsonCost json_cost(std::string_view text, const JsonCostLimits& limits) {
  CostCounter counter(limits);
  if (Json::sax_parse(text, &counter)) return JsonCost::kWithin;
  return counter.too_costly() ? JsonCost::kTooCostly : JsonCost::kNotJson;
}

}  // namespace vova::desktop
