// Fixture of the tests that drive the commands as the page does: two application states
// with their own profile folders, against the API service over TLS. Further profiles (a
// recovered device) are made on demand.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/dispatcher.h"
#include "vova/test_server/api_service.h"
#include "vova/test_server/test_pki.h"

namespace vova::desktop::testing {

// A private folder of its own, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vova-desktop-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The program's command set, trusting the test CA and making cheap key stores.
inline CommandOptions test_command_options() {
  CommandOptions options;
  options.transport.extra_roots_pem = std::string(test_server::kTestCaPem);
  options.new_keystore_argon2 = {8, 1, 1};
  options.launch_file = [](const std::vector<std::string>&) {};  // tests open no viewer
  return options;
}

// One device: its data folder and the application state whose profile lies in it.
struct Device {
  ScratchFolder data;
  AppState app{data.path() / "profile", desktop_commands(test_command_options())};

  std::filesystem::path profile() const { return data.path() / "profile"; }
};

// A file's bytes as text; empty when it cannot be read.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Runs one command and waits for its reply.
inline CommandResult run(AppState& app, std::string cmd, Json args = Json::object()) {
  std::promise<CommandResult> done;
  auto reply = done.get_future();
  dispatch_command(app, std::move(cmd), std::move(args),
                   [&done](CommandResult result) { done.set_value(std::move(result)); });
  if (reply.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    ADD_FAILURE() << "no reply";
    return command_error("no reply");
  }
  return reply.get();
}

class TwoProfiles : public ::testing::Test {
 protected:
  TwoProfiles() {
    if (auto started = server.start(); !started) ADD_FAILURE() << started.error();
  }

  Json create_args(const std::string& username) const {
    return {{"passphrase", "correct horse"}, {"passphrase2", "correct horse"},
            {"server", server.origin()},     {"username", username},
            {"password", "a long password"}, {"device_name", "desk of " + username}};
  }

  // create_account on the device; the reply, which the caller checks.
  CommandResult create(Device& device, const std::string& username) {
    return run(device.app, "create_account", create_args(username));
  }

  test_server::TestServer server;
  test_server::ApiService service{server};
  Device alice;
  Device bob;
};

// Alice and Bob with accounts, each a contact of the other.
class MutualContacts : public TwoProfiles {
 protected:
  void SetUp() override {
    auto alice_created = create(alice, "alice");
    auto bob_created = create(bob, "bob");
    ASSERT_TRUE(alice_created && bob_created);
    alice_id = alice_created->at("account").at("account_id");
    bob_id = bob_created->at("account").at("account_id");
    ASSERT_TRUE(run(alice.app, "add_contact", {{"username", "bob"}}));
    ASSERT_TRUE(run(bob.app, "add_contact", {{"username", "alice"}}));
  }

  std::string alice_id;
  std::string bob_id;
};

}  // namespace vova::desktop::testing
