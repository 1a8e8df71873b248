#include "Murla/Platform/Http/Sha256.h"

#include <algorithm>
#include <cstring>

#include "Murla/Platform/Http/BackgroundSha256.h"

#include <gtest/gtest.h>

TEST(Sha256Test, DigestsOfKnownTextsInAnyPieces) {
  EXPECT_EQ(Sha256::of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256::of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  auto made = Sha256::make();
  ASSERT_TRUE(made.has_value()) << made.error().message();
  Sha256 pieces = std::move(*made);
  for (std::size_t i = 0; i < text.size(); i += 7) pieces.update(std::string_view(text).substr(i, 7));
  EXPECT_EQ(pieces.hexDigest(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  pieces.update("abc");
  EXPECT_EQ(pieces.hexDigest(), Sha256::of("abc")) << "a digest starts the value over";
}

TEST(Sha256Test, RecognisesHexDigests) {
  EXPECT_TRUE(Sha256::isHexDigest("4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600e"));
  EXPECT_TRUE(Sha256::isHexDigest("4D64E9E96C2792186D072FDE0034DF0AD670CF680A2F53069052EAD827FD600E"));
  EXPECT_FALSE(Sha256::isHexDigest("4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600"));
  EXPECT_FALSE(Sha256::isHexDigest("4d64e9e96c2792186d072fde0034df0ad670cf680a2f53069052ead827fd600g"));
  EXPECT_FALSE(Sha256::isHexDigest("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"));  // a git object id
}

// Many more blocks than are lent at once, of uneven lengths: the digest on its own thread is the digest of
// exactly the bytes handed over, in order, whatever the hashing thread's pace; a reset forgets them.
TEST(Sha256Test, TheBackgroundDigestCoversExactlyTheBytesHandedOver) {
  std::string data(3'000'000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto made = Sha256::make();
  ASSERT_TRUE(made.has_value()) << made.error().message();
  BackgroundSha256 hash(std::move(*made), 4096, 2);
  hash.submit(0);
  std::size_t at = 0;
  for (std::size_t n = 1; at < data.size(); n = n % 4096 + 977) {
    const auto block = hash.block();
    ASSERT_EQ(block.size(), 4096u);
    const std::size_t take = std::min({n, block.size(), data.size() - at});
    std::memcpy(block.data(), data.data() + at, take);
    if (take < block.size()) block[take] ^= 0x5A;  // bytes past the handed-over part never count
    hash.submit(take);
    at += take;
  }
  EXPECT_EQ(hash.hexDigest(), Sha256::of(data));

  std::memcpy(hash.block().data(), "junk", 4);
  hash.submit(4);
  hash.reset();
  std::memcpy(hash.block().data(), "abc", 3);
  hash.submit(3);
  EXPECT_EQ(hash.hexDigest(), Sha256::of("abc"));
  EXPECT_EQ(hash.hexDigest(), Sha256::of("")) << "a digest starts the value over";
}

// Without libcrypto no digest can be made: asking for one is an error naming the library, never an exception,
// and digests work again once the library is there.
TEST(Sha256Test, AMissingLibraryIsAnErrorNamingIt) {
  {
    const auto missing = Sha256::replaceLibrary("libmurla-no-such-crypto.so.3");
    const auto made = Sha256::make();
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().library, "libmurla-no-such-crypto.so.3");
    const auto digest = Sha256::of("abc");
    ASSERT_FALSE(digest.has_value());
    EXPECT_EQ(digest.error(), made.error());
  }
  EXPECT_EQ(Sha256::of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
