#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "two_profiles_test_support.h"
#include "vova/client/api/unix_time.h"

namespace vova::desktop::testing {
namespace {

namespace fs = std::filesystem;

// Alice and Bob know each other; Alice sends, Bob syncs and reads.
class MessagingCommands : public MutualContacts {
 protected:

  fs::path file(const std::string& name, const std::string& content) const {
    const fs::path path = files.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Alice sends `args` to Bob and Bob syncs the one message in; its (conv, id).
  std::pair<std::string, std::string> deliver(Json args) {
    args["to"] = Json{bob_id};
    auto sent = run(alice.app, "send", args);
    EXPECT_TRUE(sent) << sent.error();
    EXPECT_EQ(run(bob.app, "sync"), (Json{{"new", 1}}));
    return sent ? std::pair(sent->at("conv").get<std::string>(), sent->at("id").get<std::string>())
                : std::pair(std::string(), std::string());
  }

  Json bob_view(const std::string& conv, const std::string& id) {
    auto views = run(bob.app, "messages", {{"conv", conv}});
    EXPECT_TRUE(views) << views.error();
    for (const Json& view : views.value_or(Json::array())) {
      if (view.at("id") == id) return view;
    }
    ADD_FAILURE() << "no message " << id;
    return {};
  }

  // The view copies the unlocked account has recorded, with their deletion times.
  static std::vector<std::pair<std::string, int64_t>> recorded_views(AppState& app) {
    std::promise<std::vector<std::pair<std::string, int64_t>>> views;
    app.with_account([&views](std::unique_ptr<client::Client>& slot) {
      views.set_value(slot ? slot->state().protected_views
                           : std::vector<std::pair<std::string, int64_t>>{});
    });
    return views.get_future().get();
  }

  ScratchFolder files;
};

TEST_F(MessagingCommands, FilesArriveAndAreSavedOrViewed) {
  std::string report(70'000, '\0');
  for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<char>(i * 31 + 7);
  const auto [conv, id] = deliver(
      {{"text", "two files"}, {"files", {file("report.pdf", report), file("note:1.txt", "n")}}});
  EXPECT_EQ(bob_view(conv, id).at("attachments"),
            (Json{{{"mime", "application/pdf"},
                   {"name", "report.pdf"},
                   {"save_name", "report.pdf"},
                   {"size", report.size()}},
                  {{"mime", "text/plain"}, {"name", "note:1.txt"}, {"save_name", "note_1.txt"}, {"size", 1}}}));

  const fs::path saved = files.path() / "saved.pdf";
  EXPECT_EQ(run(bob.app, "download_attachment",
                {{"conv", conv}, {"msg_id", id}, {"dest", saved.string()}}),
            (Json{{"bytes", report.size()}}));
  EXPECT_TRUE(read_text(saved) == report);
  EXPECT_EQ(run(bob.app, "download_attachment",
                {{"conv", conv}, {"msg_id", id}, {"dest", saved.string()}, {"index", 2}}),
            command_error("not found: attachment"));
  EXPECT_EQ(run(bob.app, "download_attachment",
                {{"conv", conv}, {"msg_id", "nope"}, {"dest", saved.string()}}),
            command_error("No such message"));
  EXPECT_EQ(run(bob.app, "download_attachment",
                {{"conv", conv}, {"msg_id", id}, {"dest", (bob.profile() / "state.bin").string()}}),
            command_error("invalid input: cannot write into the account folder"));
  // The file system would cut a path at its NUL and write "a" instead; a folder that does
  // not exist is not made.
  EXPECT_EQ(run(bob.app, "download_attachment",
                {{"conv", conv}, {"msg_id", id}, {"dest", (files.path() / std::string("a\0b.txt", 7)).string()}}),
            command_error("invalid dest: it contains a NUL character"));
  EXPECT_FALSE(fs::exists(files.path() / "a"));
  EXPECT_FALSE(run(bob.app, "download_attachment",
                   {{"conv", conv}, {"msg_id", id}, {"dest", (files.path() / "new" / "x.pdf").string()}}));
  EXPECT_FALSE(fs::exists(files.path() / "new"));

  const int64_t before = static_cast<int64_t>(client::unix_now());
  auto viewed = run(bob.app, "open_attachment", {{"conv", conv}, {"msg_id", id}, {"index", 1}});
  const int64_t after = static_cast<int64_t>(client::unix_now());
  ASSERT_TRUE(viewed) << viewed.error();
  const fs::path copy = viewed->at("path").get<std::string>();
  // Without a deadline of its own the copy lives an hour.
  const auto views = recorded_views(bob.app);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].first, copy.string());
  EXPECT_GE(views[0].second, before + 3600);
  EXPECT_LE(views[0].second, after + 3600);
  EXPECT_EQ(copy.filename(), "note_1.txt");
  EXPECT_EQ(read_text(copy), "n");
  auto again = run(bob.app, "open_attachment", {{"conv", conv}, {"msg_id", id}, {"index", 1}});
  ASSERT_TRUE(again);
  EXPECT_NE(again->at("path"), viewed->at("path"));  // a fresh folder for every opening

  // Locking deletes the copies.
  ASSERT_TRUE(run(bob.app, "lock"));
  EXPECT_FALSE(fs::exists(copy));
}

// The decrypted copy is written before the state that lists it is saved: when the save
// fails, the copy goes at once instead of waiting, unlisted, for the next lock.
TEST_F(MessagingCommands, AViewCopyWhoseSaveFailsIsRemoved) {
  const auto [conv, id] = deliver({{"files", {file("secret.txt", "the decrypted words")}}});
  const fs::path state = bob.profile() / "state.bin";
  const fs::path aside = files.path() / "state.bin";
  fs::rename(state, aside);
  fs::create_directory(state);  // no file can be renamed over a folder
  EXPECT_FALSE(run(bob.app, "open_attachment", {{"conv", conv}, {"msg_id", id}}));
  fs::remove(state);
  fs::rename(aside, state);
  EXPECT_TRUE(recorded_views(bob.app).empty());
  for (const auto& entry : fs::recursive_directory_iterator(bob.profile() / "tmp")) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
  auto viewed = run(bob.app, "open_attachment", {{"conv", conv}, {"msg_id", id}});
  ASSERT_TRUE(viewed) << viewed.error();
  EXPECT_EQ(read_text(viewed->at("path").get<std::string>()), "the decrypted words");
}

TEST_F(MessagingCommands, ProtectedMessagesOnTheReceivingSide) {
  // View once: locked in the list, shown once, then gone.
  const auto [conv, once] = deliver({{"text", "only once"}, {"read_once", true}});
  Json locked = bob_view(conv, once);
  EXPECT_EQ(locked.at("locked"), true);
  EXPECT_EQ(locked.at("text"), nullptr);
  auto opened = run(bob.app, "open_message", {{"conv", conv}, {"id", once}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->at("text"), "only once");
  Json gone = bob_view(conv, once);
  EXPECT_EQ(gone.at("expired"), true);
  EXPECT_EQ(gone.at("text"), nullptr);

  // Hidden lines, one at a time.
  const auto [conv2, lines] = deliver({{"text", "first\nsecond"}, {"brinted", true}});
  EXPECT_EQ(bob_view(conv2, lines).at("brinted_total"), 2);
  EXPECT_EQ(run(bob.app, "reveal_line", {{"conv", conv2}, {"id", lines}}),
            (Json{{"line", "first"}, {"n", 1}, {"total", 2}}));
  EXPECT_EQ(run(bob.app, "reveal_line", {{"conv", conv2}, {"id", lines}}),
            (Json{{"line", "second"}, {"n", 2}, {"total", 2}}));
  EXPECT_EQ(run(bob.app, "reveal_line", {{"conv", conv2}, {"id", lines}}), (Json{{"done", true}}));
  EXPECT_EQ(run(alice.app, "reveal_line", {{"conv", conv2}, {"id", lines}}),
            command_error("invalid input: the sender keeps no copy of an Rariv-Oduzeze message"));

  // No copies: the receiver may view but not save; the sender may save its own. The view
  // copy goes when the message does, ten minutes after it was read.
  const auto [conv3, kept] = deliver(
      {{"files", {file("secret.txt", "s")}}, {"no_copy", true}, {"expire_after_read", 600}});
  auto read = run(bob.app, "open_message", {{"conv", conv3}, {"id", kept}});
  ASSERT_TRUE(read) << read.error();
  const fs::path saved = files.path() / "saved.txt";
  EXPECT_EQ(
      run(bob.app, "download_attachment",
          {{"conv", conv3}, {"msg_id", kept}, {"dest", saved.string()}}),
      command_error("invalid input: the sender does not allow saving this file; open it to view"));
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(run(bob.app, "open_attachment", {{"conv", conv3}, {"msg_id", kept}}));
  const auto views = recorded_views(bob.app);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].second, read->at("read_at").get<int64_t>() + 600);
  EXPECT_EQ(run(alice.app, "download_attachment",
                {{"conv", conv3}, {"msg_id", kept}, {"dest", saved.string()}}),
            (Json{{"bytes", 1}}));
}

}  // namespace
}  // namespace vova::desktop::testing
