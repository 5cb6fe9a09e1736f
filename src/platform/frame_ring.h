#pragma once
// Frames handed from one thread to another, in order, with neither ever
// waiting: one writer thread and one reader thread.
//
// The rule both sides keep: each side owns one counter of frames ever
// passed (written, read) and only moves its own. The writer copies frames in
// before it publishes the new written count (release); the reader loads that
// count (acquire) before it copies them out, and publishes its read count
// (release) only after the copy, so the writer (acquire) never overwrites a
// frame the reader has not copied yet.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cl {

class FrameRing {
public:
    // Allocates here, and never again. capacityFrames is at least 1.
    FrameRing(uint32_t capacityFrames, uint32_t frameBytes)
        : bytes_(static_cast<size_t>(capacityFrames) * frameBytes),
          capacity_(capacityFrames),
          frameBytes_(frameBytes) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    uint32_t capacityFrames() const { return capacity_; }

    // Writer thread. Copies in as many of `frames` as there is room for;
    // returns how many.
    uint32_t write(const uint8_t* from, uint32_t frames) {
        const uint64_t written = written_.load(std::memory_order_relaxed);
        const uint64_t read = read_.load(std::memory_order_acquire);
        const uint32_t count = std::min<uint64_t>(frames, capacity_ - (written - read));
        copy(written, count,
             [&](size_t at, size_t offset, size_t size) { std::memcpy(bytes_.data() + at, from + offset, size); });
        written_.store(written + count, std::memory_order_release);
        return count;
    }

    // Reader thread. Copies out up to `frames`; returns how many.
    uint32_t read(uint8_t* to, uint32_t frames) {
        const uint64_t read = read_.load(std::memory_order_relaxed);
        const uint64_t written = written_.load(std::memory_order_acquire);
        const uint32_t count = std::min<uint64_t>(frames, written - read);
        copy(read, count,
             [&](size_t at, size_t offset, size_t size) { std::memcpy(to + offset, bytes_.data() + at, size); });
        read_.store(read + count, std::memory_order_release);
        return count;
    }

private:
    // The `count` frames from the `first`-th ever passed, as at most two
    // runs of bytes: up to the ring's end, then from its start.
    template <class Copy>
    void copy(uint64_t first, uint32_t count, Copy&& runs) const {
        if (count == 0) return;
        const uint32_t at = static_cast<uint32_t>(first % capacity_);
        const uint32_t head = std::min(count, capacity_ - at);
        runs(static_cast<size_t>(at) * frameBytes_, 0, static_cast<size_t>(head) * frameBytes_);
        if (head < count) {
            runs(0, static_cast<size_t>(head) * frameBytes_, static_cast<size_t>(count - head) * frameBytes_);
        }
    }

    std::vector<uint8_t> bytes_;
    const uint32_t capacity_;
    const uint32_t frameBytes_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> read_{0};
};

}  // namespace cl
