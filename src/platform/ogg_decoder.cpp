/*
 * Decodes Ogg Vorbis and Ogg Opus held in memory into interleaved float frames. openOggStream
 * reads the first packet's signature to pick a stream class, builds it and calls its open. open
 * fills a DecodedFormat with channels, rate, frame count when known, roles and encoding name. read
 * then fills the caller's buffer until it is full or the stream ends. Vorbis reads the bytes
 * through callbacks that share one MemoryFile position, while Opus hands the bytes straight to
 * opusfile. Both reject a chained link whose channel count differs from the first link's.
 */
#include "platform/ogg_decoder.h"

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/channel_layouts.h"

namespace cl::platform {
namespace {

// The game's bytes as a read-only file for libvorbisfile.
struct MemoryFile {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// Behaves like fread and returns whole items only. For example, 10 bytes left with size 4 and
// count 5 copies 2 items (8 bytes) and returns 2. A zero item size, or a position at or past the
// end, returns 0, which reads as end of file.
size_t readMemory(void* out, size_t size, size_t count, void* source) {
    auto& file = *static_cast<MemoryFile*>(source);
    if (size == 0 || file.position >= file.size) return 0;
    const uint64_t wanted = static_cast<uint64_t>(count) < (file.size - file.position) / size
                                ? static_cast<uint64_t>(count)
                                : (file.size - file.position) / size;
    std::memcpy(out, file.data + file.position, static_cast<size_t>(wanted * size));
    file.position += wanted * size;
    return static_cast<size_t>(wanted);
}

// Positions past the end are accepted, and readMemory then finds nothing there. A negative or
// overflowing target returns -1 and leaves the position unchanged.
int seekMemory(void* source, ogg_int64_t offset, int whence) {
    auto& file = *static_cast<MemoryFile*>(source);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(file.position);
    if (whence == SEEK_END) base = static_cast<int64_t>(file.size);
    // Offsets come from the file's pages: a wild one must not overflow.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    file.position = static_cast<uint64_t>(base + offset);
    return 0;
}

long tellMemory(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->position); }

// snprintf truncates a longer message to fit the 96-byte buffer.
std::string errorText(const char* what, int code) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (error %d)", what, code);
    return text;
}

// Which codec the first page of an Ogg stream starts: its first packet's
// signature, after the 27-byte page header and the segment table.
enum class OggCodec : uint8_t { Vorbis, Opus, Other };

// Byte 26 of the page header is the segment count, so the first packet starts 27 + that count
// bytes in. A file too short to hold the signature there counts as Other.
OggCodec firstCodec(const uint8_t* bytes, uint64_t size) {
    if (size < 27) return OggCodec::Other;
    const uint64_t packet = 27 + uint64_t{bytes[26]};
    auto at = [&](const char* signature, size_t length) {
        return size >= packet + length && std::memcmp(bytes + packet, signature, length) == 0;
    };
    if (at("\x01vorbis", 7)) return OggCodec::Vorbis;
    if (at("OpusHead", 8)) return OggCodec::Opus;
    return OggCodec::Other;
}

class VorbisStream final : public DecodedStream {
public:
    // Only a pointer to the bytes is kept, so they must outlive the stream.
    VorbisStream(const void* data, uint64_t size) {
        file_.data = static_cast<const uint8_t*>(data);
        file_.size = size;
    }
    // open_ is set only after ov_open_callbacks succeeds, so ov_clear never runs on an unopened
    // file.
    ~VorbisStream() override {
        if (open_) ov_clear(&vorbis_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    bool open(DecodeError* error) {
        // The close callback is null because the bytes belong to the caller and there is nothing
        // to close.
        const ov_callbacks callbacks = {readMemory, seekMemory, nullptr, tellMemory};
        const int result = ov_open_callbacks(&file_, &vorbis_, nullptr, 0, callbacks);
        if (result != 0) {
            *error = {DecodeFailure::MalformedData, errorText("Vorbis headers not readable", result)};
            return false;
        }
        open_ = true;
        const vorbis_info* info = ov_info(&vorbis_, -1);
        // A non-positive channel count, or a rate outside 1 to INT32_MAX, becomes 0. frames keeps
        // its default when ov_pcm_total returns a negative error.
        format_.channels = info->channels > 0 ? static_cast<uint32_t>(info->channels) : 0;
        format_.frameRate = info->rate > 0 && info->rate <= INT32_MAX ? static_cast<uint32_t>(info->rate) : 0;
        const ogg_int64_t total = ov_pcm_total(&vorbis_, -1);
        if (total >= 0) format_.frames = static_cast<uint64_t>(total);
        format_.roles = defaultChannelRoles(format_.channels, ChannelOrder::Vorbis);
        format_.encoding = "Ogg Vorbis";
        return true;
    }

    const DecodedFormat& format() const override { return format_; }

    int64_t read(float* out, uint32_t frames, DecodeError* error) override {
        uint32_t written = 0;
        while (written < frames) {
            float** planes = nullptr;
            int link = 0;
            // ov_read_float returns planar samples, one array per channel, for at most the frames
            // still wanted. The loop below interleaves them, so frame i of channel c lands at
            // (written + i) * channels + c.
            const long got = ov_read_float(&vorbis_, &planes, static_cast<int>(frames - written), &link);
            // A return of 0 is the end of the stream; whatever was gathered so far is returned as
            // a count.
            if (got == 0) break;
            if (got < 0) {
                *error = {DecodeFailure::MalformedData, errorText("Vorbis data not decodable", static_cast<int>(got))};
                return -1;
            }
            // Chained streams must keep one layout: the sound has one.
            const vorbis_info* info = ov_info(&vorbis_, link);
            if (info == nullptr || info->channels != static_cast<int>(format_.channels) ||
                info->rate != static_cast<long>(format_.frameRate)) {
                *error = {DecodeFailure::MalformedData, "chained Vorbis streams change their channels or rate"};
                return -1;
            }
            for (long i = 0; i < got; ++i) {
                for (uint32_t c = 0; c < format_.channels; ++c) {
                    out[(written + static_cast<uint32_t>(i)) * format_.channels + c] = planes[c][i];
                }
            }
            written += static_cast<uint32_t>(got);
        }
        return written;
    }

private:
    MemoryFile file_;
    OggVorbis_File vorbis_{};
    bool open_ = false;
    DecodedFormat format_;
};

class OpusStream final : public DecodedStream {
public:
    // opus_ is non-null only after a successful op_open_memory, so op_free sees only an opened
    // file.
    ~OpusStream() override {
        if (opus_ != nullptr) op_free(opus_);
    }

    bool open(const void* data, uint64_t size, DecodeError* error) {
        int result = 0;
        opus_ = op_open_memory(static_cast<const unsigned char*>(data), static_cast<size_t>(size), &result);
        if (opus_ == nullptr) {
            *error = {DecodeFailure::MalformedData, errorText("Opus headers not readable", result)};
            return false;
        }
        const OpusHead* head = op_head(opus_, -1);
        format_.channels = head->channel_count > 0 ? static_cast<uint32_t>(head->channel_count) : 0;
        format_.frameRate = 48000;  // Opus always decodes at 48000 Hz
        const ogg_int64_t total = op_pcm_total(opus_, -1);
        if (total >= 0) format_.frames = static_cast<uint64_t>(total);
        // Family 255 gives channels no place.
        if (head->mapping_family <= 1) format_.roles = defaultChannelRoles(format_.channels, ChannelOrder::Vorbis);
        format_.encoding = "Ogg Opus";
        return true;
    }

    const DecodedFormat& format() const override { return format_; }

    int64_t read(float* out, uint32_t frames, DecodeError* error) override {
        uint32_t written = 0;
        while (written < frames) {
            int link = 0;
            // op_read_float measures room in floats but returns frames per channel. For example,
            // 100 frames wanted in stereo gives a room of 200, and got counts frames.
            const int room = static_cast<int>((frames - written) * format_.channels);
            const int got = op_read_float(opus_, out + written * format_.channels, room, &link);
            if (got == 0) break;
            if (got < 0) {
                *error = {DecodeFailure::MalformedData, errorText("Opus data not decodable", got)};
                return -1;
            }
            // link is the chained section the frames came from; its header must keep the first
            // link's channel count, or the interleaving above would be wrong.
            const OpusHead* head = op_head(opus_, link);
            if (head == nullptr || head->channel_count != static_cast<int>(format_.channels)) {
                *error = {DecodeFailure::MalformedData, "chained Opus streams change their channels"};
                return -1;
            }
            written += static_cast<uint32_t>(got);
        }
        return written;
    }

private:
    OggOpusFile* opus_ = nullptr;
    DecodedFormat format_;
};

}  // namespace

std::unique_ptr<DecodedStream> openOggStream(const void* data, uint64_t size, DecodeError* error) {
    // The codec is decided by the first page alone. Any other codec, or Opus data larger than
    // size_t can hold, ends in the UnsupportedEncoding error below.
    switch (firstCodec(static_cast<const uint8_t*>(data), size)) {
        case OggCodec::Vorbis: {
            auto stream = std::make_unique<VorbisStream>(data, size);
            if (!stream->open(error)) return nullptr;
            return stream;
        }
        case OggCodec::Opus: {
            // op_open_memory takes a size_t length, so a larger size cannot be passed on.
            if (size > SIZE_MAX) break;
            auto stream = std::make_unique<OpusStream>();
            if (!stream->open(data, size, error)) return nullptr;
            return stream;
        }
        case OggCodec::Other: break;
    }
    *error = {DecodeFailure::UnsupportedEncoding, "an Ogg stream of neither Vorbis nor Opus"};
    return nullptr;
}

}  // namespace cl::platform
