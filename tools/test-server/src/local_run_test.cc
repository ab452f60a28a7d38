// The local run: the desktop commands against vova-test-server as a separate program, over
// plain HTTP on a fixed port with its state in a data folder, restarted in the middle.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <httplib.h>

#include "keystore/test_support.h"
#include "testing/child_program.h"
#include "vault/test_files.h"
#include "vova/desktop/desktop_commands.h"
#include "vova/desktop/dispatcher.h"
#include "vova/testing/build_paths.h"

namespace vova::test_server {
namespace {

using client::testing::ScratchDir;
using client::testing::write_file;
using desktop::CommandResult;
using desktop::Json;

// A port of 127.0.0.1 that nothing listens on right now.
uint16_t free_port() {
  // The zero-initialised address has port 0, so bind lets the kernel choose a free port, and
  // getsockname reads which one it chose.
  int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(sock);
  // The socket is closed before the port is returned, so the child program can bind it.
  return ntohs(address.sin_port);
}

// vova-test-server run as a child process; stopped with SIGTERM as a user stops it.
class ServerProgram : public http_guard::testing::ChildProgram {
 public:
  // Each instance starts its own process with the given arguments.
  explicit ServerProgram(const std::vector<std::string>& args)
      : ChildProgram(vova::testing::kTestServerProgram, args) {}
};

// The function blocks until the command's callback passes its result through the promise, so a
// command can be called as if it were synchronous.
CommandResult run(desktop::AppState& state, std::string cmd, Json args = Json::object()) {
  std::promise<CommandResult> reply;
  auto answered = reply.get_future();
  desktop::dispatch_command(state, std::move(cmd), std::move(args),
                            [&reply](CommandResult result) { reply.set_value(std::move(result)); });
  return answered.get();
}

desktop::CommandSet commands() {
  return desktop::desktop_commands({.transport = {}, .new_keystore_argon2 = client::testing::kFastArgon2});
}

// Both servers use the same port and data folder, so the second one starts on the state the first
// one left behind.
TEST(LocalRun, AnAccountCreatedBeforeARestartLogsInAfterIt) {
  ScratchDir scratch;
  const std::string port = std::to_string(free_port());
  const std::string origin = "http://127.0.0.1:" + port;
  const std::vector<std::string> args{"--http", "--port", port, "--data", (scratch.path() / "server").string()};

  desktop::AppState app(scratch.path() / "profile", commands());
  {
    ServerProgram server(args);
    ASSERT_EQ(server.first_line(), "listening on " + origin + "\n");
    auto created = run(app, "create_account", {{"passphrase", "correct horse"},
                                               {"server", origin},
                                               {"username", "Alice"},
                                               {"password", "a long password"},
                                               {"device_name", "laptop"}});
    ASSERT_TRUE(created) << created.error();
    // The name is given as "Alice" but stored as "alice".
    EXPECT_EQ((*created)["account"]["username"], "alice");
    // The app is locked before the server stops, so the unlock below must work against the
    // restarted server.
    ASSERT_TRUE(run(app, "lock"));
    EXPECT_EQ(server.stop(), 0);
  }

  ServerProgram server(args);
  ASSERT_EQ(server.first_line(), "listening on " + origin + "\n");
  auto unlocked = run(app, "unlock", {{"passphrase", "correct horse"}});
  ASSERT_TRUE(unlocked) << unlocked.error();
  // Its first request logs the device in: the account and its device are back.
  auto usage = run(app, "storage_usage");
  ASSERT_TRUE(usage) << usage.error();
  EXPECT_TRUE(usage->contains("quota_bytes"));

  // So is its user name.
  desktop::AppState other(scratch.path() / "other-profile", commands());
  // A separate profile asks for the same name. It is refused only because the restarted server
  // still has the account.
  auto taken = run(other, "create_account", {{"passphrase", "another"},
                                             {"server", origin},
                                             {"username", "alice"},
                                             {"password", "another long password"},
                                             {"device_name", "desktop"}});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "That name is already taken.");
}

// The server killed at any moment, as a crash or a power cut ends it, and started again on
// its data folder keeps every message whose send it acknowledged. The sender unlocks again
// after each restart, as its user would: the server's sessions do not outlive it.
TEST(LocalRun, AServerKilledWhileMessagesArriveKeepsEveryOneItAcknowledged) {
  ScratchDir scratch;
  const std::string port = std::to_string(free_port());
  const std::string origin = "http://127.0.0.1:" + port;
  const std::vector<std::string> args{"--http", "--port", port, "--data", (scratch.path() / "server").string()};
  std::optional<ServerProgram> server(std::in_place, args);
  ASSERT_EQ(server->first_line(), "listening on " + origin + "\n");
  desktop::AppState alice(scratch.path() / "alice", commands());
  desktop::AppState bob(scratch.path() / "bob", commands());
  std::string bob_id;
  // bob_id is overwritten on each pass; bob is created last, so it keeps bob's id.
  for (auto [app, name] : {std::pair{&alice, "alice"}, std::pair{&bob, "bob"}}) {
    auto created = run(*app, "create_account", {{"passphrase", "pw"}, {"server", origin}, {"username", name},
                                                {"password", "a long password"}, {"device_name", "laptop"}});
    ASSERT_TRUE(created) << created.error();
    bob_id = (*created)["account"]["account_id"];
  }
  ASSERT_TRUE(run(alice, "add_contact", {{"username", "bob"}}));
  ASSERT_TRUE(run(bob, "add_contact", {{"username", "alice"}}));

  std::mutex mutex;
  std::vector<std::string> acknowledged;
  // Asked to stop, and joined, also when an assertion below ends the test early.
  std::jthread sender([&](const std::stop_token& stop) {
    for (int n = 0; !stop.stop_requested(); ++n) {
      const std::string text = "message " + std::to_string(n);
      // Only a send that returns success is recorded, so acknowledged holds exactly the messages
      // the server accepted.
      if (run(alice, "send", {{"to", {bob_id}}, {"text", text}})) {
        std::lock_guard held(mutex);
        acknowledged.push_back(text);
      } else {
        // A failed send is taken as the server being down or restarted. The thread waits briefly,
        // then locks and unlocks to get a new session.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        (void)run(alice, "lock");
        (void)run(alice, "unlock", {{"passphrase", "pw"}});
      }
    }
  });
  const auto acknowledged_count = [&] {
    std::lock_guard held(mutex);
    return acknowledged.size();
  };
  // Each pass waits for at least one new acknowledgement before it kills the server.
  constexpr int kKills = 10;
  for (int kill = 0; kill < kKills; ++kill) {
    // Each kill follows a send the server acknowledged since the last start, then falls
    // at another moment of the sends after it.
    const size_t before = acknowledged_count();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (acknowledged_count() == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(acknowledged_count(), before) << "nothing acknowledged before kill " << kill;
    // The extra delay grows by 23 ms per kill, from 0 at the first kill to 207 ms at the tenth, so
    // kills land at different points of a send.
    std::this_thread::sleep_for(std::chrono::milliseconds(23 * kill));
    server->kill();
    // emplace destroys the killed program before a new one starts on the same arguments.
    server.emplace(args);
    ASSERT_EQ(server->first_line(), "listening on " + origin + "\n") << "restart " << kill;
  }
  sender.request_stop();
  // After the join, only this thread touches acknowledged, so the loop at the end reads it without
  // the mutex.
  sender.join();

  // bob's session ended with the restarts, so bob unlocks again before syncing.
  ASSERT_TRUE(run(bob, "lock"));
  ASSERT_TRUE(run(bob, "unlock", {{"passphrase", "pw"}}));
  for (;;) {  // one sync fetches a page of the inbox
    auto synced = run(bob, "sync");
    ASSERT_TRUE(synced) << synced.error();
    // The loop stops at the first sync that brings nothing new, after the whole inbox has been
    // paged through.
    if (synced->at("new") == 0) break;
  }
  auto conversations = run(bob, "conversations");
  // Every message came from alice, so bob must have exactly one conversation.
  ASSERT_TRUE(conversations && conversations->size() == 1u);
  auto messages = run(bob, "messages", {{"conv", conversations->at(0).at("id")}});
  ASSERT_TRUE(messages) << messages.error();
  std::set<std::string> received;
  for (const Json& message : *messages) {
    // Only messages whose text is a string are collected.
    if (message.at("text").is_string()) received.insert(message.at("text").get<std::string>());
  }
  // Only inclusion is checked: bob may hold messages whose sends were never acknowledged.
  for (const std::string& text : acknowledged) EXPECT_TRUE(received.contains(text)) << text;
}

// The directory finds a name in one segment of the path: a name it could not serve is
// refused when the account is created; names that only look like paths are served.
TEST(LocalRun, EveryNameTheServerTakesCanBeLookedUp) {
  ScratchDir scratch;
  // Without --port, the server picks a free port, and the test reads it from the first line.
  ServerProgram server({"--http"});
  ASSERT_TRUE(server.first_line().starts_with("listening on http://127.0.0.1:")) << server.first_line();
  const std::string origin = server.first_line().substr(13, server.first_line().size() - 14);
  desktop::AppState looker(scratch.path() / "looker", commands());
  ASSERT_TRUE(run(looker, "create_account", {{"passphrase", "p"}, {"server", origin},
                                             {"username", "looker"}, {"password", "a long password"},
                                             {"device_name", "laptop"}}));
  struct Case {
    const char* name;
    bool taken;
  };
  // Names that contain "/" are refused. "a%2fb", ".." and "." are taken, and must then be found by
  // another account.
  const Case cases[] = {{"a/b", false}, {"../../etc/passwd", false}, {"/", false},
                        {"a%2fb", true}, {"..", true},              {".", true}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own profile folder, numbered by n.
    desktop::AppState app(scratch.path() / ("profile-" + std::to_string(n++)), commands());
    auto created = run(app, "create_account", {{"passphrase", "p"}, {"server", origin},
                                               {"username", c.name}, {"password", "a long password"},
                                               {"device_name", "laptop"}});
    // has_value must equal taken, so a refused name and an accepted one are both checked.
    ASSERT_EQ(created.has_value(), c.taken) << c.name;
    if (!c.taken) continue;
    auto found = run(looker, "add_contact", {{"username", c.name}});
    ASSERT_TRUE(found) << c.name << ": " << found.error();
    EXPECT_EQ((*found)["username"], c.name);
  }
}

TEST(LocalRun, ProgramServesTheReleaseItIsGiven) {
  ScratchDir scratch;
  // The length is given so that the bytes after the embedded zero byte are kept.
  const std::string package("\x7f" "ELF\0 the new program\xff", 22);
  const std::string signature = "untrusted comment: signature\nRWQ...\ntrusted comment: 0.1.5\nxyz\n";
  write_file(scratch.path() / "package", package);
  write_file(scratch.path() / "package.minisig", signature);
  ServerProgram server({"--http", "--release", "0.1.5", (scratch.path() / "package").string(),
                        (scratch.path() / "package.minisig").string(), "--page-origin",
                        "http://127.0.0.1:5173"});
  ASSERT_TRUE(server.first_line().starts_with("listening on http://127.0.0.1:")) << server.first_line();
  const std::string origin = server.first_line().substr(13, server.first_line().size() - 14);
  httplib::Client http(origin);

  auto feed = http.Get("/updates/latest.json");
  ASSERT_TRUE(feed);
  const Json platform = Json::parse(feed->body)["platforms"]["linux-x86_64"];
  EXPECT_EQ(Json::parse(feed->body)["version"], "0.1.5");
  // The package's address is built from this server's origin and the version.
  EXPECT_EQ(platform["url"], origin + "/updates/vova_desktop-0.1.5");
  // The signature file's text is passed on unchanged.
  EXPECT_EQ(platform["signature"], signature);
  auto download = http.Get("/updates/vova_desktop-0.1.5");
  ASSERT_TRUE(download);
  EXPECT_EQ(download->body, package);

  // The window's page, the development page and the one named may read the version file.
  for (const char* page : {"vova://app", "http://127.0.0.1:1420", "http://127.0.0.1:5173"}) {
    auto version = http.Get("/version.json", {{"Origin", page}});
    ASSERT_TRUE(version) << page;
    // main sets the build to the version, so the page sees "0.1.5".
    EXPECT_EQ(Json::parse(version->body), (Json{{"build", "0.1.5"}})) << page;
    EXPECT_EQ(version->get_header_value("Access-Control-Allow-Origin"), page);
  }
  // A port next to the named origin is not listed, so its origin is not named back.
  auto other = http.Get("/version.json", {{"Origin", "http://127.0.0.1:5174"}});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_header("Access-Control-Allow-Origin"));
}

TEST(LocalRun, ProgramWithoutItsReleaseFilesDoesNotStart) {
  ScratchDir scratch;
  write_file(scratch.path() / "package", "program");
  ServerProgram server({"--http", "--release", "0.1.5", (scratch.path() / "package").string(),
                        (scratch.path() / "missing.minisig").string()});
  // A release file that cannot be read stops the program before it prints its listening line, and
  // it exits with status 1.
  EXPECT_EQ(server.first_line(), "");
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

TEST(LocalRun, ProgramRefusesBadArguments) {
  // Each case is refused while the options are parsed, with exit status 2: ports 0 and 65536 are
  // out of range, "80x" has trailing text, "--data" and "--tls" have no value, "--release" has too
  // few files, the version has disallowed characters or is empty, and the origins lack a scheme.
  for (std::vector<std::string> args : {std::vector<std::string>{"--port", "0"},
                                        {"--port", "65536"},
                                        {"--port", "80x"},
                                        {"--data"},
                                        {"--tls"},
                                        {"--release", "0.1.5", "package"},
                                        {"--release", "0.1.(5)", "package", "package.minisig"},
                                        {"--release", "", "package", "package.minisig"},
                                        {"--page-origin", "127.0.0.1:1420"},
                                        {"--page-origin", "*"}}) {
    ServerProgram server(args);
    // The program exits before printing, so the first line is empty.
    EXPECT_EQ(server.first_line(), "");
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args[0];
  }
}

}  // namespace
}  // namespace vova::test_server
