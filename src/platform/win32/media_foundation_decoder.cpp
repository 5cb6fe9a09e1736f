#include "platform/win32/media_foundation_decoder.h"

#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <shlwapi.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel_layouts.h"
#include "platform/wav_header.h"
#include "platform/win32/com_ptr.h"

// In mfplat since Windows 7; MinGW-w64's headers leave it out.
extern "C" HRESULT WINAPI MFCreateMFByteStreamOnStream(IStream* stream, IMFByteStream** byteStream);

namespace cl::platform::win32 {
namespace {

constexpr DWORD kAudio = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

std::string hresultText(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (0x%08lX)", what, static_cast<unsigned long>(result));
    return text;
}

// COM on this thread and Media Foundation in the process, for the life of
// one decode, left as they were found: a thread whose COM is already up
// (either apartment) keeps it, and MFStartup counts its callers.
class DecodeServices {
public:
    DecodeServices() {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        comStarted_ = SUCCEEDED(com);  // S_FALSE too: it counts
        started_ = MFStartup(MF_VERSION, MFSTARTUP_LITE);
    }
    ~DecodeServices() {
        if (SUCCEEDED(started_)) MFShutdown();
        if (comStarted_) CoUninitialize();
    }
    DecodeServices(const DecodeServices&) = delete;
    DecodeServices& operator=(const DecodeServices&) = delete;
    HRESULT started() const { return started_; }

private:
    bool comStarted_ = false;
    HRESULT started_ = E_FAIL;
};

struct ContainerType {
    SoundContainer container;
    const wchar_t* mime;
    const wchar_t* originName;  // the extension a handler may be registered under
    const char* encoding;
};

ContainerType typeOf(SoundContainer container) {
    switch (container) {
        case SoundContainer::Flac: return {container, L"audio/flac", L"sound.flac", "FLAC"};
        case SoundContainer::Mp3: return {container, L"audio/mpeg", L"sound.mp3", "MP3"};
        default: return {SoundContainer::Wav, L"audio/wav", L"sound.wav", "WAV"};
    }
}

// "WAV 16-bit PCM", "WAV 32-bit float": for WAV the stored samples, which
// the native type before any decoding gives.
std::string wavEncoding(IMFMediaType* native) {
    UINT32 bits = 0;
    GUID subtype{};
    native->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
    native->GetGUID(MF_MT_SUBTYPE, &subtype);
    char text[48];
    std::snprintf(text, sizeof text, "WAV %u-bit %s", bits, subtype == MFAudioFormat_Float ? "float" : "PCM");
    return text;
}

class MediaFoundationStream final : public DecodedStream {
public:
    bool open(const void* data, uint64_t size, SoundContainer container, DecodeError* error) {
        // A WAV file that plays no channel or at no rate is refused before
        // Media Foundation sees it: Wine's WAV source failed on such files
        // and, now and then, then crashed the process on one of its threads.
        if (container == SoundContainer::Wav) {
            const std::optional<WavFmt> fmt = wavFmt(static_cast<const uint8_t*>(data), size);
            if (fmt && (fmt->channels == 0 || fmt->frameRate == 0)) {
                *error = {DecodeFailure::MalformedData,
                          fmt->channels == 0 ? "the fmt chunk gives 0 channels" : "the fmt chunk gives 0 Hz"};
                return false;
            }
        }
        if (FAILED(services_.started())) {
            *error = {DecodeFailure::SystemError, hresultText("Media Foundation did not start", services_.started())};
            return false;
        }
        // The game's bytes stay its own: the stream reads a copy.
        ComPtr<IStream> memory(SHCreateMemStream(static_cast<const BYTE*>(data), static_cast<UINT>(size)));
        if (!memory) {
            *error = {DecodeFailure::SystemError, "no memory for the file's bytes"};
            return false;
        }
        ComPtr<IMFByteStream> bytes;
        HRESULT result = MFCreateMFByteStreamOnStream(memory.get(), bytes.put());
        ComPtr<IMFAttributes> attributes;
        if (SUCCEEDED(result)) result = bytes->QueryInterface(IID_PPV_ARGS(attributes.put()));
        const ContainerType type = typeOf(container);
        if (SUCCEEDED(result)) result = attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, type.mime);
        if (SUCCEEDED(result)) result = attributes->SetString(MF_BYTESTREAM_ORIGIN_NAME, type.originName);
        if (FAILED(result)) {
            *error = {DecodeFailure::SystemError, hresultText("no byte stream over the file", result)};
            return false;
        }
        result = MFCreateSourceReaderFromByteStream(bytes.get(), nullptr, reader_.put());
        if (FAILED(result)) {
            // The handler of the sniffed type found nothing it could read.
            *error = {DecodeFailure::MalformedData, hresultText("not a readable file", result)};
            return false;
        }
        return configure(type, static_cast<const uint8_t*>(data), size, error);
    }

    const DecodedFormat& format() const override { return format_; }

    int64_t read(float* out, uint32_t frames, DecodeError* error) override {
        uint32_t written = 0;
        while (written < frames) {
            if (pending_ == 0 && !nextSample(error)) return -1;
            if (pending_ == 0) break;  // the end
            const uint32_t take = pending_ < frames - written ? pending_ : frames - written;
            const size_t floats = static_cast<size_t>(take) * format_.channels;
            std::memcpy(out + static_cast<size_t>(written) * format_.channels, held_.data() + heldAt_,
                        floats * sizeof(float));
            heldAt_ += floats;
            pending_ -= take;
            written += take;
        }
        return written;
    }

private:
    bool configure(const ContainerType& type, const uint8_t* data, uint64_t size, DecodeError* error) {
        ComPtr<IMFMediaType> native;
        HRESULT result = reader_->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
        if (SUCCEEDED(result)) result = reader_->SetStreamSelection(kAudio, TRUE);
        if (SUCCEEDED(result)) result = reader_->GetNativeMediaType(kAudio, 0, native.put());
        if (FAILED(result)) {
            *error = {DecodeFailure::MalformedData, hresultText("no audio stream", result)};
            return false;
        }
        format_.encoding = type.container == SoundContainer::Wav ? wavEncoding(native.get()) : type.encoding;

        // Floats at the file's own rate and channels: only the sample type
        // changes. 64-bit floats are taken as stored and narrowed here: Wine
        // 8 hands them on unconverted under a 32-bit float type.
        UINT32 nativeBits = 0;
        GUID nativeSubtype{};
        native->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &nativeBits);
        native->GetGUID(MF_MT_SUBTYPE, &nativeSubtype);
        doubles_ = nativeSubtype == MFAudioFormat_Float && nativeBits == 64;
        ComPtr<IMFMediaType> wanted;
        result = MFCreateMediaType(wanted.put());
        if (SUCCEEDED(result)) result = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        if (SUCCEEDED(result)) result = wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float);
        if (SUCCEEDED(result)) {
            result = reader_->SetCurrentMediaType(kAudio, nullptr, doubles_ ? native.get() : wanted.get());
        }
        ComPtr<IMFMediaType> current;
        if (SUCCEEDED(result)) result = reader_->GetCurrentMediaType(kAudio, current.put());
        if (FAILED(result)) {
            *error = {DecodeFailure::UnsupportedEncoding, hresultText(format_.encoding.c_str(), result)};
            return false;
        }
        UINT32 channels = 0;
        UINT32 rate = 0;
        current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        format_.channels = channels;
        format_.frameRate = rate;
        UINT32 mask = 0;
        format_.roles = SUCCEEDED(current->GetUINT32(MF_MT_AUDIO_CHANNEL_MASK, &mask))
                            ? speakerMaskRoles(mask, channels)
                            : defaultChannelRoles(channels, ChannelOrder::Wave);

        // A WAV file's length is what its data chunk claims, read from the
        // bytes: Wine's source shortens a chunk the file cuts off. A FLAC
        // file's duration is its header's frame count, to the 100 ns unit
        // (within a frame up to 5 MHz); MP3's is an estimate.
        if (type.container == SoundContainer::Wav) {
            if (const std::optional<uint64_t> claimed = wavClaimedFrames(data, size)) format_.frames = *claimed;
        } else if (type.container == SoundContainer::Flac && rate > 0) {
            PROPVARIANT duration;
            PropVariantInit(&duration);
            if (SUCCEEDED(reader_->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                                            MF_PD_DURATION, &duration)) &&
                duration.vt == VT_UI8) {
                const unsigned long long units = duration.uhVal.QuadPart;
                // units * rate may pass 2^64 for a lying header: divide first.
                format_.frames = units / 10000000ull * rate + (units % 10000000ull * rate + 5000000ull) / 10000000ull;
            }
            PropVariantClear(&duration);
        }
        return true;
    }

    bool sameLayout() {
        ComPtr<IMFMediaType> current;
        UINT32 channels = 0;
        UINT32 rate = 0;
        GUID subtype{};
        if (FAILED(reader_->GetCurrentMediaType(kAudio, current.put()))) return false;
        current->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        current->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        current->GetGUID(MF_MT_SUBTYPE, &subtype);
        UINT32 bits = 0;
        current->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
        return channels == format_.channels && rate == format_.frameRate && subtype == MFAudioFormat_Float &&
               (bits == 64) == doubles_;
    }

    // Takes the reader's next sample into held_; false on a failure.
    bool nextSample(DecodeError* error) {
        for (;;) {
            if (ended_) return true;
            DWORD flags = 0;
            ComPtr<IMFSample> sample;
            HRESULT result = reader_->ReadSample(kAudio, 0, nullptr, &flags, nullptr, sample.put());
            if (SUCCEEDED(result) && (flags & MF_SOURCE_READERF_ERROR) != 0) result = E_FAIL;
            if (FAILED(result)) {
                *error = {DecodeFailure::MalformedData, hresultText("the decoder stopped", result)};
                return false;
            }
            // A decoder may settle its output type at its first frame; the
            // sound keeps the channels and rate it started with.
            if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0 && !sameLayout()) {
                *error = {DecodeFailure::MalformedData, "the channels or rate change within the file"};
                return false;
            }
            if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0) ended_ = true;
            if (!sample) continue;
            ComPtr<IMFMediaBuffer> buffer;
            result = sample->ConvertToContiguousBuffer(buffer.put());
            BYTE* bytes = nullptr;
            DWORD length = 0;
            if (SUCCEEDED(result)) result = buffer->Lock(&bytes, nullptr, &length);
            if (FAILED(result)) {
                *error = {DecodeFailure::SystemError, hresultText("no access to the decoded samples", result)};
                return false;
            }
            const size_t frameBytes = (doubles_ ? sizeof(double) : sizeof(float)) * format_.channels;
            const size_t frames = frameBytes == 0 ? 0 : length / frameBytes;
            held_.resize(frames * format_.channels);
            if (doubles_) {
                for (size_t i = 0; i < held_.size(); ++i) {
                    double value = 0;
                    std::memcpy(&value, bytes + i * sizeof value, sizeof value);
                    held_[i] = static_cast<float>(value);
                }
            } else if (!held_.empty()) {
                std::memcpy(held_.data(), bytes, held_.size() * sizeof(float));
            }
            buffer->Unlock();
            heldAt_ = 0;
            pending_ = static_cast<uint32_t>(frames);
            if (pending_ > 0) return true;
        }
    }

    DecodeServices services_;  // first in, last out: the objects below need it
    ComPtr<IMFSourceReader> reader_;
    DecodedFormat format_;
    bool doubles_ = false;     // the reader delivers 64-bit floats
    std::vector<float> held_;  // the current sample's frames
    size_t heldAt_ = 0;
    uint32_t pending_ = 0;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<DecodedStream> openMediaFoundationStream(const void* data, uint64_t size, SoundContainer container,
                                                         DecodeError* error) {
    if (size > UINT32_MAX) {
        *error = {DecodeFailure::SystemError, "files of 4 GiB or more are not read on this build"};
        return nullptr;
    }
    auto stream = std::make_unique<MediaFoundationStream>();
    if (!stream->open(data, size, container, error)) return nullptr;
    return stream;
}

}  // namespace cl::platform::win32
