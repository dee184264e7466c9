/*
 * Turns a whole MP3 clip held in memory into one vector of interleaved floats, pulled from a Media
 * Foundation source reader. decode_mp3 wraps the bytes in a stream, labels its content type,
 * selects the first audio stream and settles a float format: the caller's rate and channels first,
 * the clip's own if that is refused. The format in force is then read back into the clip before
 * samples are pulled, so the clip's rate and channels, not the requested ones, describe its
 * samples.
 */
#include "platform/windows/mf_mp3_decoder.h"

#include <windows.h>
// These build on windows.h.
// clang-format off
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>
#include <wrl/client.h>
// clang-format on

#include <cstring>

#include "platform/windows/wasapi_com.h"

// In mfplat since Windows 7; mingw-w64's mfapi.h leaves it out.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream,
                                                       IMFByteStream** byte_stream);

namespace quorbel::platform::windows_desktop {
namespace {

// The reader accepts this in place of a stream index, so the clip's stream order need not be
// known.
constexpr DWORD kAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

// Media Foundation for the calling thread while it lasts (it counts its starts).
struct MfSession {
  // The result is kept because only a start that succeeded may be matched by MFShutdown. A session
  // must not be copied: the copy would shut down a start it never made.
  HRESULT status = ::MFStartup(MF_VERSION, MFSTARTUP_LITE);
  ~MfSession() {
    if (SUCCEEDED(status)) ::MFShutdown();
  }
};

Error failed(const char* what, HRESULT hr) {
  return error(std::string("sound decoding: ") + what + ": " + hresult_text(hr));
}

// Float output at this rate and channels; zero for either leaves the clip's own.
HRESULT ask_for_float(IMFSourceReader& reader, std::uint32_t rate, std::uint16_t channels) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = ::MFCreateMediaType(&type);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float);
  // Without these attributes the type asks only for float audio, and the reader fills in the rest
  // from the clip.
  if (SUCCEEDED(hr) && rate && channels) {
    // Block size and byte rate must agree with the other attributes: 2 channels give 8 bytes a
    // frame, and at 48000 Hz 384000 bytes a second.
    const UINT32 align = channels * sizeof(float);
    hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 32);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, align);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, align * rate);
  }
  if (SUCCEEDED(hr)) hr = reader.SetCurrentMediaType(kAudio, nullptr, type.Get());
  return hr;
}

// The rate and channels the reader gives, which must be 32-bit float.
HRESULT output_format(IMFSourceReader& reader, DecodedClip& clip) {
  ComPtr<IMFMediaType> type;
  HRESULT hr = reader.GetCurrentMediaType(kAudio, &type);
  GUID subtype{};
  UINT32 bits = 0, rate = 0, channels = 0;
  if (SUCCEEDED(hr)) hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
  if (SUCCEEDED(hr)) hr = type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
  if (SUCCEEDED(hr)) hr = type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
  if (SUCCEEDED(hr)) hr = type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
  if (FAILED(hr)) return hr;
  // append copies raw bytes as floats, so another sample type must stop here. The limit of 8
  // channels also makes the narrowing to 16 bits below lossless.
  if (subtype != MFAudioFormat_Float || bits != 32 || rate == 0 || channels == 0 || channels > 8) {
    return MF_E_INVALIDMEDIATYPE;
  }
  clip.rate = rate;
  clip.channels = static_cast<std::uint16_t>(channels);
  return S_OK;
}

// Adds one sample's data to the end of `samples`, joining its buffers first if it has several.
HRESULT append(IMFSample& sample, std::vector<float>& samples) {
  ComPtr<IMFMediaBuffer> buffer;
  HRESULT hr = sample.ConvertToContiguousBuffer(&buffer);
  BYTE* data = nullptr;
  DWORD length = 0;
  if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
  if (FAILED(hr)) return hr;
  // The length is in bytes: 9216 bytes add 2304 floats. A remainder shorter than one float is
  // dropped.
  const std::size_t n = length / sizeof(float);
  const std::size_t at = samples.size();
  samples.resize(at + n);
  std::memcpy(samples.data() + at, data, n * sizeof(float));
  buffer->Unlock();
  return S_OK;
}

}  // namespace

Result<DecodedClip> decode_mp3(std::span<const std::uint8_t> bytes, std::uint32_t rate,
                               std::uint16_t channels) {
  if (bytes.empty()) return error("sound decoding: the clip holds no MPEG audio");
  // Declared before the COM pointers, so it is destroyed after them: the reader and streams are
  // released while Media Foundation is still running.
  MfSession mf;
  if (FAILED(mf.status)) return failed("Media Foundation cannot start", mf.status);
  ComPtr<IStream> memory;
  // The stream gets its own copy of the bytes. Attach takes over the reference the call returns
  // without adding another.
  memory.Attach(::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
  if (!memory) return failed("the clip cannot be read", E_OUTOFMEMORY);
  ComPtr<IMFByteStream> stream;
  HRESULT hr = ::MFCreateMFByteStreamOnStream(memory.Get(), &stream);
  if (FAILED(hr)) return failed("the clip cannot be read", hr);
  // Bytes in memory have no file name: the content type chooses the media source.
  ComPtr<IMFAttributes> attributes;
  if (SUCCEEDED(stream.As(&attributes))) {
    attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, L"audio/mpeg");
  }
  ComPtr<IMFSourceReader> reader;
  // The media source is chosen inside this call, so the content type has to be set before it.
  hr = ::MFCreateSourceReaderFromByteStream(stream.Get(), nullptr, &reader);
  if (FAILED(hr)) return failed("the clip holds no MPEG audio", hr);
  // Everything is deselected first, so that the reader decodes the one audio stream and queues
  // nothing for others.
  hr = reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  if (SUCCEEDED(hr)) hr = reader->SetStreamSelection(kAudio, TRUE);
  if (FAILED(hr)) return failed("the clip holds no MPEG audio", hr);
  // A refused format is no failure yet: the second request names no rate or channels, and only its
  // refusal ends the decoding.
  if (FAILED(ask_for_float(*reader.Get(), rate, channels))) {
    hr = ask_for_float(*reader.Get(), 0, 0);
    if (FAILED(hr)) return failed("the clip cannot be decoded to float", hr);
  }
  DecodedClip clip;
  hr = output_format(*reader.Get(), clip);
  if (FAILED(hr)) return failed("the clip cannot be decoded to float", hr);
  for (;;) {
    DWORD flags = 0;
    ComPtr<IMFSample> sample;
    hr = reader->ReadSample(kAudio, 0, nullptr, &flags, nullptr, &sample);
    if (FAILED(hr)) return failed("the clip cannot be decoded", hr);
    if (flags & MF_SOURCE_READERF_ERROR) return failed("the clip cannot be decoded", E_FAIL);
    // A successful read may bring no sample, for example at the end of the stream; the flags are
    // still looked at.
    if (sample) {
      hr = append(*sample.Get(), clip.samples);
      if (FAILED(hr)) return failed("the clip cannot be decoded", hr);
    }
    // Tested after the append, so data arriving together with the end flag would be kept.
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
  }
  // frames() counts whole frames, so a single float in a stereo clip also counts as none (1 / 2 =
  // 0).
  if (clip.frames() == 0) return error("sound decoding: the clip holds no MPEG audio");
  return clip;
}

}  // namespace quorbel::platform::windows_desktop
