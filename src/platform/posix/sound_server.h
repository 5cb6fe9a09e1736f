#pragma once
// What the output needs of a sound server, whichever it is (PulseAudio or
// PipeWire): its sinks, its default sink and a playback stream. The
// WASAPI-shaped objects over them are in audio_services_server.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cl::platform::posix {

struct SinkFacts {
    std::string name;         // the server's id for it
    std::string description;  // what a player reads
    uint32_t rate = 0;
    uint8_t channels = 0;
};

// One playback stream: the audio client, its render client and its clock
// share it. Frames are counted in the stream's own order: a frame written as
// the n-th plays (or would have played) as the n-th, so "played" minus
// "written" stays a true padding.
class ServerStream {
public:
    virtual ~ServerStream() = default;

    // False once the server, the sink or the stream went away: the output
    // must reopen.
    virtual bool healthy() const = 0;
    // Takes in what the server sent since the last call; the audio thread
    // calls it once a wake, before it reads anything else.
    virtual void pump() = 0;
    // Where the speaker is now, in microseconds of the stream; false before
    // the server said.
    virtual bool playedUsec(uint64_t* usec) = 0;
    // The same in frames, 0 when unknown.
    uint64_t played() {
        uint64_t usec = 0;
        if (!playedUsec(&usec)) return 0;
        return static_cast<uint64_t>(static_cast<unsigned __int128>(usec) * rate() / 1000000u);
    }
    virtual uint64_t written() const = 0;
    // True once after the server found nothing of ours to play, since the
    // last call.
    virtual bool ranDry() { return false; }

    virtual uint8_t* buffer() = 0;  // where the next write is put together
    virtual uint32_t capacityFrames() const = 0;
    virtual uint32_t frameBytes() const = 0;
    virtual uint32_t rate() const = 0;
    virtual uint32_t quantumFrames() const = 0;  // what the server takes at a time
    // Sends the first `frames` of the buffer; kOk or kDeviceInvalidated/kFail.
    virtual int32_t write(uint32_t frames) = 0;
    virtual int32_t start() = 0;
};

class ServerConnection {
public:
    virtual ~ServerConnection() = default;

    virtual const char* serverName() const = 0;  // for lines a player reads
    virtual bool alive() const = 0;
    // Queries answered before they return; false when the server did not.
    virtual bool sinks(std::vector<SinkFacts>* sinks) = 0;
    virtual bool sink(const std::string& name, SinkFacts* sink, bool* found) = 0;
    virtual bool defaultSinkName(std::string* name) = 0;
    // Calls `changed` with the default sink's name (empty when there is
    // none) when it may have changed, until stopped: on the thread that
    // pumps a stream (PulseAudio) or the connection's own (PipeWire).
    virtual bool watchDefaultSink(std::function<void(const std::string&)> changed) = 0;
    virtual void stopWatchingDefaultSink() = 0;
    // Opens a float stream of `channels` at `rate` on `sink`, not yet
    // playing, that keeps `frames` from the write to the speaker. kOk, else
    // kDeviceInvalidated (the server or the sink went away) or kFail.
    virtual int32_t openStream(const std::string& sink, uint32_t rate, uint16_t channels, uint32_t frames,
                               std::shared_ptr<ServerStream>* stream) = 0;
};

}  // namespace cl::platform::posix
