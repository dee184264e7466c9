/*
 * Builds a complete WAV file in memory: a fixed header written field by field, followed by the
 * samples. The string is allocated once at its final size and filled in place.
 */
#include "transcribe/wav.h"

#include <bit>
#include <cstring>
#include <limits>

namespace quorbel::transcribe {
namespace {

// Shifts put the low byte first whatever the host's byte order: 16000 is 0x3E80 and becomes 80 3E
// here, 80 3E 00 00 in put_u32.
void put_u16(char* at, std::uint16_t v) {
  at[0] = static_cast<char>(v & 0xFF);
  at[1] = static_cast<char>(v >> 8);
}

void put_u32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put_header(char* h, std::uint32_t data_size) {
  std::memcpy(h + 0, "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes, hence 44 - 8 = 36 plus the samples.
  put_u32(h + 4, 36 + data_size);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);  // format chunk size
  put_u16(h + 20, 1);   // integer PCM
  put_u16(h + 22, 1);   // channels
  put_u32(h + 24, kSampleRate);
  put_u32(h + 28, kSampleRate * 2);  // bytes per second
  put_u16(h + 32, 2);                // bytes per frame
  put_u16(h + 34, 16);               // bits per sample
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, data_size);
}

}  // namespace

std::string wav16k_header(std::uint32_t data_size) {
  std::string out(kWavHeaderSize, '\0');
  put_header(out.data(), data_size);
  return out;
}

Result<std::string> encode_wav16k(std::span<const std::int16_t> samples) {
  // The RIFF size field holds 36 + data size, so that sum is the binding limit.
  constexpr std::uint64_t kMaxData = std::numeric_limits<std::uint32_t>::max() - 36;
  // Counted in 64 bits so that the check below sees the true size. The most that passes is
  // 2,147,483,629 samples, 4,294,967,258 bytes.
  const std::uint64_t data_size = std::uint64_t{samples.size()} * 2;
  if (data_size > kMaxData) {
    return error("WAV data of " + std::to_string(data_size) +
                 " bytes exceeds the format's 4 GiB size limit");
  }
  std::string out(kWavHeaderSize + data_size, '\0');
  put_header(out.data(), static_cast<std::uint32_t>(data_size));
  char* data = out.data() + kWavHeaderSize;
  if constexpr (std::endian::native == std::endian::little) {
    // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
    if (!samples.empty()) std::memcpy(data, samples.data(), data_size);
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // The cast keeps the bit pattern of negative samples: -2 becomes 0xFFFE, stored as FE FF.
      put_u16(data + 2 * i, static_cast<std::uint16_t>(samples[i]));
    }
  }
  return out;
}

}  // namespace quorbel::transcribe
