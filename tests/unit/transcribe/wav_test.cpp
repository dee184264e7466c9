/*
 * Encodes 16-bit samples with encode_wav16k and checks the bytes through two little-endian
 * readers. One test covers the header and sizes at several lengths, including no samples, and has
 * the fake backend parse the same bytes. The other covers the sample data after the 44-byte
 * header.
 */
#include "transcribe/wav.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_backend/fake_backend.h"

namespace quorbel::transcribe {
namespace {

std::uint32_t u32(const std::string& b, std::size_t at) {
  // char may be signed, so a byte such as 0xFF could widen to -1 and fill the upper bits; each
  // goes through unsigned char first. The top byte is also made 32 bits unsigned, since shifting
  // it by 24 could overflow an int.
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
         (static_cast<unsigned char>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

TEST(EncodeWav16k, WritesTheCanonicalHeaderForAnyLength) {
  struct Case {
    std::size_t samples;
    std::size_t bytes;
  };
  // The size is 44 header bytes plus two per sample: 16000 samples give 44 + 32000 = 32044.
  const Case cases[] = {{0, 44}, {1, 46}, {16000, 32044}, {480000, 960044}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const auto wav = encode_wav16k(std::vector<std::int16_t>(c.samples, 7));
    ASSERT_TRUE(wav.ok());
    const std::string& b = *wav;
    ASSERT_EQ(b.size(), c.bytes);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 36 + 2 * c.samples);
    EXPECT_EQ(b.substr(8, 4), "WAVE");
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 1u);
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 16000u);
    EXPECT_EQ(u32(b, 28), 32000u);
    EXPECT_EQ(u16(b, 32), 2u);
    EXPECT_EQ(u16(b, 34), 16u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 2 * c.samples);
    // The fake backend reads uploads with the same rules.
    auto checked = test::FakeBackend::check_wav(b);
    ASSERT_TRUE(checked.ok()) << checked.error_text();
    EXPECT_EQ(*checked, c.samples);
  }
}

TEST(EncodeWav16k, WritesSamplesLittleEndianInOrder) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 0x1234};
  const auto wav = encode_wav16k(samples);
  ASSERT_TRUE(wav.ok());
  // The length 12 is needed because the bytes begin with NUL. -32768 is 0x8000, so it is stored as
  // 00 80.
  const std::string expected("\x00\x00\x01\x00\xff\xff\xff\x7f\x00\x80\x34\x12", 12);
  EXPECT_EQ(wav->substr(44), expected);
}

}  // namespace
}  // namespace quorbel::transcribe
