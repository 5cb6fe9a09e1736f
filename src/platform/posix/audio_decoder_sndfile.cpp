// Decoders of the native build: libsndfile (Debian's 1.2, built with FLAC
// and mpg123) reading the game's bytes through its virtual I/O for WAV, FLAC
// and MP3, and for Ogg the decoder the Windows build carries (libvorbisfile
// and opusfile), so an Ogg file decodes alike on both builds. (libsndfile
// 1.2.0 also leaks its Vorbis state on some malformed Ogg files: the encoded
// fuzzer found it.) Only the formats the Windows build decodes too are let
// through, so a file loads on both builds or on neither.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/audio_decoder.h"
#include "platform/channel_layouts.h"
#include "platform/ogg_decoder.h"
#include "platform/sound_container.h"
#include "platform/wav_header.h"

namespace cl::platform {
namespace {

// The game's bytes as a read-only file.
struct MemoryFile {
    const uint8_t* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t seekFile(sf_count_t offset, int whence, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = file.position;
    if (whence == SEEK_END) base = file.size;
    // Offsets come from the file's own headers: a wild one must not overflow.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    file.position = base + offset;  // past the end is allowed; reads there find nothing
    return file.position;
}

sf_count_t readFile(void* out, sf_count_t count, void* user) {
    auto& file = *static_cast<MemoryFile*>(user);
    if (count <= 0 || file.position >= file.size) return 0;
    const sf_count_t bytes = std::min(count, file.size - file.position);
    std::memcpy(out, file.data + file.position, static_cast<size_t>(bytes));
    file.position += bytes;
    return bytes;
}

sf_count_t writeFile(const void*, sf_count_t, void*) { return 0; }

sf_count_t tellFile(void* user) { return static_cast<MemoryFile*>(user)->position; }

SF_VIRTUAL_IO memoryIo() { return {fileLength, seekFile, readFile, writeFile, tellFile}; }

struct Encoding {
    int format;  // major | subtype
    const char* name;
};

constexpr Encoding kEncodings[] = {
    {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, "WAV 8-bit PCM"},
    {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "WAV 16-bit PCM"},
    {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "WAV 24-bit PCM"},
    {SF_FORMAT_WAV | SF_FORMAT_PCM_32, "WAV 32-bit PCM"},
    {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "WAV 32-bit float"},
    {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "WAV 64-bit float"},
    {SF_FORMAT_WAVEX | SF_FORMAT_PCM_U8, "WAV extensible 8-bit PCM"},
    {SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, "WAV extensible 16-bit PCM"},
    {SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, "WAV extensible 24-bit PCM"},
    {SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, "WAV extensible 32-bit PCM"},
    {SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "WAV extensible 32-bit float"},
    {SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, "WAV extensible 64-bit float"},
    {SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, "FLAC"},
    {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC"},
    {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "FLAC"},
    {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "MP3"},
};

const Encoding* findEncoding(int format) {
    const int wanted = format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
    for (const Encoding& encoding : kEncodings) {
        if (encoding.format == wanted) return &encoding;
    }
    return nullptr;
}

// libsndfile's own name of a format it reads that this build refuses.
std::string formatName(int format) {
    std::string name;
    for (int command : {SFC_GET_FORMAT_MAJOR, SFC_GET_FORMAT_SUBTYPE}) {
        SF_FORMAT_INFO info{};
        info.format = format & (command == SFC_GET_FORMAT_MAJOR ? SF_FORMAT_TYPEMASK : SF_FORMAT_SUBMASK);
        // The lookup commands walk libsndfile's tables by index; the format
        // is matched by hand.
        int count = 0;
        sf_command(nullptr, command == SFC_GET_FORMAT_MAJOR ? SFC_GET_FORMAT_MAJOR_COUNT : SFC_GET_FORMAT_SUBTYPE_COUNT,
                   &count, sizeof count);
        for (int i = 0; i < count; ++i) {
            SF_FORMAT_INFO entry{};
            entry.format = i;
            if (sf_command(nullptr, command, &entry, sizeof entry) == 0 && entry.format == info.format &&
                entry.name != nullptr) {
                if (!name.empty()) name += ", ";
                name += entry.name;
                break;
            }
        }
    }
    if (name.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "format %#x", static_cast<unsigned>(format));
        name = code;
    }
    return name;
}

ChannelRole roleOf(int position) {
    switch (position) {
        case SF_CHANNEL_MAP_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT:
        case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return ChannelRole::FrontLeft;
        case SF_CHANNEL_MAP_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return ChannelRole::FrontRight;
        case SF_CHANNEL_MAP_MONO:
        case SF_CHANNEL_MAP_CENTER:
        case SF_CHANNEL_MAP_FRONT_CENTER:
        case SF_CHANNEL_MAP_REAR_CENTER:
        case SF_CHANNEL_MAP_TOP_CENTER:
        case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
        case SF_CHANNEL_MAP_TOP_REAR_CENTER: return ChannelRole::Centre;
        case SF_CHANNEL_MAP_LFE: return ChannelRole::LowFrequency;
        case SF_CHANNEL_MAP_REAR_LEFT:
        case SF_CHANNEL_MAP_SIDE_LEFT:
        case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
        case SF_CHANNEL_MAP_TOP_REAR_LEFT: return ChannelRole::SurroundLeft;
        case SF_CHANNEL_MAP_REAR_RIGHT:
        case SF_CHANNEL_MAP_SIDE_RIGHT:
        case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
        case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return ChannelRole::SurroundRight;
        default: return ChannelRole::Unplaced;
    }
}

std::vector<ChannelRole> channelRoles(SNDFILE* file, uint32_t channels) {
    if (channels < 1 || channels > 8) return {};
    int map[8] = {};
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map, static_cast<int>(channels * sizeof(int))) == SF_TRUE) {
        std::vector<ChannelRole> roles(channels);
        for (uint32_t i = 0; i < channels; ++i) roles[i] = roleOf(map[i]);
        return roles;
    }
    return defaultChannelRoles(channels, ChannelOrder::Wave);
}

// libsndfile's words without its "Error : " prefix: the line says it already.
std::string reasonText(const char* text) {
    if (text == nullptr) return {};
    const char prefix[] = "Error : ";
    return std::strncmp(text, prefix, sizeof prefix - 1) == 0 ? text + sizeof prefix - 1 : text;
}

DecodeError errorOf(int code, const char* text) {
    DecodeError error;
    switch (code) {
        case SF_ERR_UNRECOGNISED_FORMAT: error.failure = DecodeFailure::UnknownFormat; break;
        case SF_ERR_UNSUPPORTED_ENCODING: error.failure = DecodeFailure::UnsupportedEncoding; break;
        case SF_ERR_SYSTEM: error.failure = DecodeFailure::SystemError; break;
        default: error.failure = DecodeFailure::MalformedData; break;  // libsndfile's many header errors
    }
    // "Format not recognised." adds nothing to an unknown format.
    if (error.failure != DecodeFailure::UnknownFormat) error.detail = reasonText(text);
    return error;
}

class SndfileStream final : public DecodedStream {
public:
    SndfileStream(const void* data, uint64_t size) {
        file_.data = static_cast<const uint8_t*>(data);
        file_.size = static_cast<sf_count_t>(size);
    }
    ~SndfileStream() override {
        if (sndfile_ != nullptr) sf_close(sndfile_);
    }
    SndfileStream(const SndfileStream&) = delete;
    SndfileStream& operator=(const SndfileStream&) = delete;

    bool open(DecodeError* error) {
        SF_INFO info{};
        sndfile_ = sf_open_virtual(&io_, SFM_READ, &info, &file_);
        if (sndfile_ == nullptr) {
            const int code = sf_error(nullptr);
            *error = errorOf(code, sf_error_number(code));
            return false;
        }
        const Encoding* encoding = findEncoding(info.format);
        if (encoding == nullptr) {
            *error = {DecodeFailure::UnsupportedEncoding, formatName(info.format)};
            return false;
        }
        format_.channels = info.channels > 0 ? static_cast<uint32_t>(info.channels) : 0;
        format_.frameRate = info.samplerate > 0 ? static_cast<uint32_t>(info.samplerate) : 0;
        // SF_COUNT_MAX: a stream whose length no header gives.
        if (info.frames >= 0 && info.frames != SF_COUNT_MAX) format_.frames = static_cast<uint64_t>(info.frames);
        // A WAV file cut short still opens, libsndfile counting only the
        // frames that are there: the header's claim is read from its chunks.
        const int major = info.format & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
            const std::optional<uint64_t> claimed = wavClaimedFrames(file_.data, static_cast<uint64_t>(file_.size));
            if (claimed && format_.frames != kUnknownFrameCount && *claimed > format_.frames) format_.frames = *claimed;
        }
        format_.roles = channelRoles(sndfile_, format_.channels);
        format_.encoding = encoding->name;
        return true;
    }

    const DecodedFormat& format() const override { return format_; }

    int64_t read(float* out, uint32_t frames, DecodeError* error) override {
        const sf_count_t got = sf_readf_float(sndfile_, out, frames);
        // A short read is the end, or a decoder that gave up on the data.
        if (got < static_cast<sf_count_t>(frames)) {
            const int code = sf_error(sndfile_);
            if (code != SF_ERR_NO_ERROR) {
                *error = {DecodeFailure::MalformedData, reasonText(sf_strerror(sndfile_))};
                return -1;
            }
        }
        return got < 0 ? 0 : got;
    }

private:
    MemoryFile file_;
    SF_VIRTUAL_IO io_ = memoryIo();
    SNDFILE* sndfile_ = nullptr;
    DecodedFormat format_;
};

class SndfileDecoders final : public AudioDecoders {
public:
    std::unique_ptr<DecodedStream> open(const void* data, uint64_t size, DecodeError* error) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (sniffSoundContainer(bytes, size) == SoundContainer::Ogg) return openOggStream(data, size, error);
        auto stream = std::make_unique<SndfileStream>(data, size);
        if (!stream->open(error)) return nullptr;
        return stream;
    }
};

}  // namespace

AudioDecoders& systemAudioDecoders() {
    static SndfileDecoders decoders;
    return decoders;
}

}  // namespace cl::platform
