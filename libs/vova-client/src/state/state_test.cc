#include "vova/client/state.h"

#include <gtest/gtest.h>

namespace vova::client {
namespace {

TEST(StateDocument, EmptyObjectAndArrayGiveDefaults) {
  for (const char* text : {"{}", "[]", " { } \n"}) {
    auto state = read_state_document(text);
    ASSERT_TRUE(state) << text << ": " << state.error().to_string();
    EXPECT_EQ(*state, State{});
    EXPECT_EQ(state->default_suite, 1);
  }
}

}  // namespace
}  // namespace vova::client
