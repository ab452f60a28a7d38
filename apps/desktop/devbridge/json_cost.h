// What a body of JSON would cost to hold once parsed, measured without building it. A body
// within the bridge's byte limit can hold half a million one-character strings, each a
// value of its own: tens of megabytes once parsed, for every request served at once.
#pragma once

#include <cstddef>
#include <string_view>

namespace vova::desktop {

struct JsonCostLimits {
  size_t values;  // strings, numbers, literals, arrays and objects, at any depth
  size_t depth;   // arrays and objects inside one another
};

enum class JsonCost { kWithin, kNotJson, kTooCostly };

// Reads `text` once, keeping nothing but counts; stops at the first value beyond the limits.
JsonCost json_cost(std::string_view text, const JsonCostLimits& limits);

}  // namespace vova::desktop
