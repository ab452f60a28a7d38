// The Messages screen in the real window offscreen, with a peer profile in the same
// process: a view-once message whose sender forbade copying lights the window's badge,
// opens through its button, the window's own select-all and copy take none of it, and a
// reply typed and sent with Enter reaches the peer. Attachments under names a hostile peer
// chose are saved through the window's own save dialog into the folder the user chose and
// nowhere else.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <expected>
#include <fstream>
#include <future>
#include <set>

#include "../lib/src/two_profiles_test_support.h"
#include "shell_dialog_answers.h"
#include "shell_window_fixture.h"
#include "vova/client/common/uuid.h"
#include "vova/client/keystore/device_keys.h"
#include "vova/client/messaging/envelope_posting.h"
#include "vova/client/messaging/recipient_bundles.h"
#include "vova/client/messaging/send_message.h"
#include "vova/client/messaging/sender_meta.h"
#include "vova/client/state/json_codec.h"

namespace vova::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Device;
using testing::read_text;
using testing::run;

// The peer as a hostile sender: its files go out in an ordinary message, then the same
// attachments (blobs, keys, sizes) go out again in a second message with the text
// `text`, under the names the peer chose, sealed and signed by its device like any
// message. Only the names differ from what a real client sends.
std::expected<void, std::string> send_under_names(AppState& peer, const std::string& to,
                                                  const std::vector<fs::path>& files,
                                                  const std::vector<std::string>& names,
                                                  const std::string& text) {
  std::promise<std::expected<void, std::string>> done;
  peer.with_account([&](std::unique_ptr<client::Client>& slot) {
    done.set_value([&]() -> std::expected<void, std::string> {
      client::Client& peer_client = *slot;
      client::OutgoingMessage plain;
      plain.to = {to};
      plain.files = files;
      auto sent = client::send_message(peer_client, plain);
      if (!sent) return std::unexpected(sent.error().message());
      client::MessageBody body = sent->body;
      for (size_t i = 0; i < names.size(); ++i) body.attachments.at(i).name = names[i];
      auto id = client::new_random_uuid();
      if (!id) return std::unexpected(id.error().message());
      body.id = *id;
      body.text = client::SecretText(text);
      const client::SecretText encoded = client::to_secret_json(body);
      auto bundles = client::fetch_bundles(peer_client, std::span(&to, 1), kSuiteBase);
      if (!bundles) return std::unexpected(bundles.error().message());
      auto keys = client::device_keys_for_suite(peer_client.secrets(), kSuiteBase);
      if (!keys) return std::unexpected(keys.error().message());
      const EnvelopeMetadata meta = client::sender_meta(peer_client, ContentKind::Message);
      const ByteView plaintext(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size());
      auto posted = client::seal_and_post(
          bundles->keys, bundles->addresses, client::message_sealer(keys->signing, meta, plaintext, kSuiteBase),
          [&](std::span<const client::DeviceAddress> addresses, ByteView envelope) {
            return client::post_envelopes(peer_client, std::nullopt, addresses, envelope, "message");
          });
      if (!posted) return std::unexpected(posted.error().message());
      return {};
    }());
  });
  return done.get_future().get();
}

// Every path under `root`, relative to it, folders included.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    paths.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  return paths;
}

class ShellMessages : public ShellWindowTest {
 protected:
  // Runs a command from the page through the window's bridge, as a screen would, for
  // setting up what the Messages screen does not own (the account, a contact).
  std::string page_command(const QString& cmd, const QString& args) {
    js("window.__reply = null; vovaShell.invoke('vova', {cmd: '" + cmd + "', args: " + args +
       "}).then((r) => window.__reply = JSON.stringify(r), (e) => window.__reply = 'error: ' + String(e)); 0");
    EXPECT_TRUE(wait_for("window.__reply !== null"));
    return js("window.__reply");
  }

  void open_shell(const QString& username) {
    ASSERT_TRUE(wait_for("!!window.vovaShell"));
    const auto made = page_command("create_account", "{passphrase: 'window passphrase', server: " +
                                                         quoted(QString::fromStdString(server_.origin())) + ", username: " +
                                                         quoted(username) + ", password: 'a long password', device_name: 'My PC'}");
    ASSERT_EQ(made.rfind("\"error", 0), std::string::npos) << made;
    window_->page()->triggerAction(QWebEnginePage::Reload);
    ASSERT_TRUE(wait_for("document.querySelector('.nav[aria-current=\"true\"]')?.textContent === 'Home'"));
  }

  // A peer with an account, each a contact of the other; the window's account id.
  std::string befriend(Device& peer) {
    EXPECT_TRUE(run(peer.app, "create_account",
                    {{"passphrase", "correct horse"}, {"passphrase2", "correct horse"}, {"server", server_.origin()},
                     {"username", "peer-user"}, {"password", "a long password"}, {"device_name", "peer desk"}}));
    const auto added = run(peer.app, "add_contact", {{"username", "window-user"}});
    EXPECT_TRUE(added) << added.error();
    EXPECT_EQ(page_command("add_contact", "{username: 'peer-user'}").rfind("\"error", 0), std::string::npos);
    const auto contacts = run(peer.app, "contacts");
    if (!contacts || contacts->size() != 1) {
      ADD_FAILURE() << "the peer's contacts";
      return {};
    }
    return contacts->at(0).at("account_id");
  }

  // Lights the badge, then opens the only conversation.
  void open_conversation() {
    ASSERT_TRUE(wait_for("!!document.querySelector('.nav .badge')")) << "the shell's sync lights the badge";
    ASSERT_TRUE(js("[...document.querySelectorAll('.nav')].find((b) => b.textContent.startsWith('Messages')).click(); true") == "true");
    ASSERT_TRUE(wait_for("!!document.querySelector('.chat-list .item')"));
    ASSERT_TRUE(click(".chat-list .item"));
  }

  bool click(const QString& selector) {
    return js("(() => { const e = document.querySelector(" + quoted(selector) + "); if (!e) return false; e.click(); return true; })()") ==
           "true";
  }
};

TEST_F(ShellMessages, ViewOnceNoCopyMessageAndAReply) {
  open_shell("window-user");
  Device peer;
  const std::string window_id = befriend(peer);
  ASSERT_FALSE(HasFailure());
  const auto direct = run(peer.app, "start_direct", {{"account_id", window_id}});
  ASSERT_TRUE(direct) << direct.error();
  const std::string conv = direct->at("conv");
  const auto sent = run(peer.app, "send",
                        {{"to", {window_id}}, {"conv", conv}, {"text", "look once"}, {"files", Json::array()},
                         {"level", "base"}, {"read_once", true}, {"expire_in", 0}, {"expire_after_read", 0},
                         {"no_forward", false}, {"no_copy", true}, {"screen_protect", false}, {"brinted", false}});
  ASSERT_TRUE(sent) << sent.error();

  open_conversation();
  ASSERT_TRUE(wait_for("document.querySelector('.locked-msg b')?.textContent === 'View-once message'"));
  EXPECT_EQ(js("document.querySelector('.chat-body').textContent.includes('look once')"), "false") << "locked until opened";
  ASSERT_TRUE(press("Open"));
  ASSERT_TRUE(wait_for("document.querySelector('.bubble.nocopy')?.textContent.includes('look once') === true"));

  QGuiApplication::clipboard()->setText("before");
  window_->page()->triggerAction(QWebEnginePage::SelectAll);
  window_->page()->triggerAction(QWebEnginePage::Copy);
  spin_until([] { return false; }, 500);
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains("look once")) << "the window's copy takes none of it";
  EXPECT_EQ(js("!document.querySelector('.bubble.nocopy').firstElementChild.dispatchEvent("
               "new Event('copy', {bubbles: true, cancelable: true}))"),
            "true");

  js("(() => { const t = document.querySelector('.composer textarea');"
     "Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'from the window');"
     "t.dispatchEvent(new Event('input', {bubbles: true}));"
     "t.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true, cancelable: true})); })(); 0");
  ASSERT_TRUE(wait_for("document.querySelector('.bubble.out')?.textContent.includes('from the window') === true"));
  EXPECT_TRUE(spin_until([&] {
    run(peer.app, "sync");
    const auto thread = run(peer.app, "messages", {{"conv", conv}});
    return thread && thread->dump().find("from the window") != std::string::npos;
  }));
}

// Each name as the peer sent it, as the bubble shows it (its controls made visible), and
// as the save dialog proposes it: a bare name, so that accepting it saves in the folder
// the dialog shows.
struct HostileName {
  std::string sent;
  std::string shown;
  std::string proposed;
};

TEST_F(ShellMessages, PeerChosenAttachmentNamesSaveOnlyInTheChosenFolder) {
  const std::vector<HostileName> names = {
      {"../../.bashrc", "../../.bashrc", "file.._.._.bashrc"},
      {".config/autostart/x.desktop", ".config/autostart/x.desktop", "file.config_autostart_x.desktop"},
      {std::string("a\0b", 3), "a<U+0000>b", "a_b"},
      {"CON", "CON", "CON"},
      {"invoice\u202Efdp.exe", "invoice<U+202E>fdp.exe", "invoice_fdp.exe"},
  };
  open_shell("window-user");
  Device peer;
  const std::string window_id = befriend(peer);
  ASSERT_FALSE(HasFailure());
  const fs::path outbox = peer.data.path() / "outbox";
  fs::create_directory(outbox);
  std::vector<fs::path> files;
  std::vector<std::string> sent_names;
  for (size_t i = 0; i < names.size(); ++i) {
    files.push_back(outbox / ("plain-" + std::to_string(i) + ".txt"));
    std::ofstream(files.back(), std::ios::binary) << "content " << i;
    sent_names.push_back(names[i].sent);
  }
  const auto sent = send_under_names(peer.app, window_id, files, sent_names, "under other names");
  ASSERT_TRUE(sent) << sent.error();

  open_conversation();
  js("window.__renamed = () => [...document.querySelectorAll('.bubble')].find("
     "(b) => b.textContent.includes('under other names')); 0");
  ASSERT_TRUE(wait_for("window.__renamed()?.querySelectorAll('.attach').length === 5"));
  const Json shown = Json::parse(js("[...window.__renamed().querySelectorAll('.attach bdi')].map((e) => e.textContent)"));

  // The chosen folder lies two levels down in a scratch folder, so that a name climbing
  // out of it would land in the scratch folder, where the listing below sees it.
  QTemporaryDir scratch;
  const fs::path root = scratch.path().toStdString();
  const fs::path chosen = root / "home" / "user" / "Downloads";
  fs::create_directories(chosen);
  QObject answers;  // the pending dialog answers, ended before the window
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i].proposed);
    EXPECT_EQ(shown.at(i), names[i].shown);
    QString proposed_path;
    QString proposed_field;
    QString shown_folder;
    answer_when_shown<QFileDialog>(
        &answers,
        [&](QFileDialog* d) {
          proposed_path = d->selectedFiles().value(0);
          if (QLineEdit* edit = file_name_edit(d)) proposed_field = edit->text();
          shown_folder = d->directory().absolutePath();
          // The user picks the folder and keeps the proposed name.
          d->setDirectory(QString::fromStdString(chosen.string()));
          choose_path(d, QString::fromStdString((chosen / proposed_field.toStdString()).string()));
        },
        [](QFileDialog* d) { return d->acceptMode() == QFileDialog::AcceptSave; });
    ASSERT_TRUE(js("window.__renamed().querySelectorAll('.attach')[" + QString::number(i) + "].click(); true") == "true");
    const QString toast = QString::fromStdString(Json("Decrypted and verified " + names[i].shown).dump());
    // The toasts as recorded: an earlier toast's timer may hide this one at once.
    ASSERT_TRUE(wait_for("window.__toasts.includes(" + toast + ")"));
    EXPECT_EQ(proposed_field.toStdString(), names[i].proposed);
    EXPECT_EQ(proposed_path.toStdString(), (shown_folder + "/").toStdString() + names[i].proposed);
    EXPECT_EQ(read_text(chosen / names[i].proposed), "content " + std::to_string(i));
  }
  std::set<std::string> expected = {"home/", "home/user/", "home/user/Downloads/"};
  for (const HostileName& name : names) expected.insert("home/user/Downloads/" + name.proposed);
  EXPECT_EQ(tree(root), expected) << "written only in the chosen folder, and no folder made";
  const fs::path home = QDir::homePath().toStdString();
  EXPECT_FALSE(fs::exists(home / ".bashrc"));
  EXPECT_FALSE(fs::exists(home / ".config" / "autostart"));
}

}  // namespace
}  // namespace vova::desktop
