// Re-encryption without plaintext on disk: a worker opens the old envelope into the pipe
// while this thread seals from the pipe into a temporary file beside the new one. The seal
// sees a normal end of data even when the open failed, so only the open's own result
// decides whether the new file is kept.
#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"

namespace vova::envelope_test {
namespace {

struct Reencrypted {
  EnvelopeResult<OpenedEnvelope> opened;
  EnvelopeResult<SealOutcome> sealed;
  IoResult<void> committed;
};

Reencrypted reencrypt(const std::filesystem::path& old_file, const std::filesystem::path& new_file,
                      const SignerResolver& resolver, const SealParams& params) {
  const Device& self = device(kSuiteBase);
  auto [writer, reader] = byte_pipe();
  Reencrypted out{std::unexpected(EnvelopeError::truncated()), std::unexpected(EnvelopeError::truncated()),
                  std::unexpected(IoError{"not committed"})};
  std::thread worker([&, w = std::move(writer)]() mutable {
    out.opened = open_envelope(open_reader(old_file), std::move(w), self.kem, kAll, resolver);
  });
  auto temp = TempFile::create_beside(new_file);
  EXPECT_TRUE(temp);
  out.sealed = seal_envelope(params, std::move(reader), temp->writer());
  worker.join();
  if (out.opened && out.sealed) out.committed = temp->commit();
  return out;
}

TEST(Reencrypt, OpensToThePipeAndSealsFromIt) {
  ScratchDir dir;
  const SealParams params = params_for(kSuiteBase, kMinChunkSize);
  const Bytes plaintext = pattern(20 * kMinChunkSize + 333);
  write_file(dir / "old", *seal_envelope(params, plaintext));

  const Reencrypted r = reencrypt(dir / "old", dir / "new", trusting_self(kSuiteBase), params);
  ASSERT_TRUE(r.opened) << r.opened.error().message();
  ASSERT_TRUE(r.sealed) << r.sealed.error().message();
  ASSERT_TRUE(r.committed);
  EXPECT_EQ(r.sealed->plaintext_len, plaintext.size());
  auto reopened = open_envelope(read_file_bytes(dir / "new"), device(kSuiteBase).kem, kAll,
                                trusting_self(kSuiteBase));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(Bytes(reopened->plaintext.begin(), reopened->plaintext.end()), plaintext);
}

TEST(Reencrypt, FailedOpenFailsTheWholeOperation) {
  ScratchDir dir;
  const SealParams params = params_for(kSuiteBase, kMinChunkSize);
  const Bytes plaintext = pattern(20 * kMinChunkSize + 333);
  write_file(dir / "old", *seal_envelope(params, plaintext));

  const SignerResolver nobody = [](const Digest48&) { return std::nullopt; };
  const Reencrypted r = reencrypt(dir / "old", dir / "new", nobody, params);
  ASSERT_FALSE(r.opened);
  EXPECT_EQ(r.opened.error(), EnvelopeError::unknown_signer());
  // The seal read the whole plaintext and finished normally...
  ASSERT_TRUE(r.sealed);
  EXPECT_EQ(r.sealed->plaintext_len, plaintext.size());
  // ...but nothing was kept.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old"});
}

TEST(Reencrypt, FailedSealClosesThePipeUnderTheOpen) {
  ScratchDir dir;
  SealParams params = params_for(kSuiteBase, kMinChunkSize);
  write_file(dir / "old", *seal_envelope(params, pattern(40 * kMinChunkSize)));
  params.suite = 9;  // refused before the seal reads anything; the reader is dropped
  const Reencrypted r = reencrypt(dir / "old", dir / "new", trusting_self(kSuiteBase), params);
  ASSERT_FALSE(r.sealed);
  ASSERT_FALSE(r.opened);
  EXPECT_EQ(r.opened.error(), EnvelopeError(IoError{"pipe closed"}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old"});
}

}  // namespace
}  // namespace vova::envelope_test
