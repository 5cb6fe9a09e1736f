#pragma once
// The device's real rate and phase, fitted from its own position reports:
// a least-squares line through the most recent reports, the stream frame
// the device played against the counter value at which it held.
//
// Real devices drift from their nominal rate (and Wine's file device plays
// half as fast again as real time), and each report's time stamp carries
// jitter. The line through two seconds of reports averages the jitter out;
// while the window is still short, its slope leans toward the nominal rate,
// or the rate fitted before the device stood dry (ridge regression), so the
// first reports cannot throw it far off.
#include <array>
#include <cstddef>
#include <cstdint>

namespace cl {

// Stream frames against counter ticks: frame(t) = frame + rate * (t - ticks).
struct FitLine {
    int64_t ticks = 0;
    double frame = 0.0;
    double rate = 0.0;  // frames per tick

    double at(int64_t t) const;
};

class PositionFit {
public:
    // Reports are averaged four at a time into one point; the window holds
    // 512 points, about two seconds of reports a millisecond apart.
    static constexpr uint32_t kReportsPerPoint = 4;
    static constexpr std::size_t kCapacity = 512;
    // A latency change is judged on this many reports.
    static constexpr uint32_t kStepReports = 32;

    // Forgets every report. nominalRate: frames per second; ticksPerSecond:
    // the counter's frequency.
    void reset(double nominalRate, int64_t ticksPerSecond);
    // A report of the stream frame the device played at counter value
    // `ticks`. Reports may arrive in any order of their time stamps; one
    // that lies far behind the others means the device's position restarted,
    // and begins the window afresh. A second report at the position the
    // first gave says the device is not playing yet (a sound server may
    // start a stream late): until the position moves the line stands still
    // there, and only the last of those reports stays in the window, so the
    // wait never bends the rate fitted once it plays. A device whose
    // latency changed while it plays (a sound server's graph took another
    // quantum) reports from another place from then on: reports that lie
    // off the line on average by more than jitter puts them begin the
    // window afresh, leaning on the rate fitted before them. True when this
    // report did that.
    bool add(int64_t frame, int64_t ticks);
    // The device stood dry and plays on from where it stopped: the reports
    // before place it where it would have been, so the window begins afresh,
    // leaning on the rate they gave rather than the nominal one (Wine's file
    // device plays half as fast again).
    void restartAfterDry();
    bool empty() const { return count_ == 0 && pending_.weight == 0; }
    // False while reports say the device has not started to play.
    bool playing() const { return !waiting_ || moved(); }
    // Needs at least one report.
    FitLine line() const;

private:
    void clearWindow();
    // Positions only go forward within a window: once one passed the
    // window's first, the device plays.
    bool moved() const { return newestFrame_ != originFrame_; }
    // Keeps the latest reports' distance from the line; true once they say
    // the device's latency changed.
    bool steppedAway(int64_t frame, int64_t ticks);

    // Seconds and frames from the first report since the window began.
    struct Point {
        double seconds = 0.0;
        double frames = 0.0;
        double weight = 0.0;  // reports averaged into it
    };
    std::array<Point, kCapacity> points_{};
    uint32_t count_ = 0;
    uint32_t next_ = 0;
    Point pending_;  // sums of the reports not yet a point
    int64_t originTicks_ = 0;
    int64_t originFrame_ = 0;
    int64_t newestFrame_ = 0;
    bool waiting_ = false;  // a later report stood where the window's first did
    // How far the latest reports lay off the line, in frames, and the rate
    // fitted when the last two runs of them began (frames per second).
    std::array<double, kStepReports> offs_{};
    uint32_t offCount_ = 0;
    uint32_t offNext_ = 0;
    double rateRecent_ = 0.0;
    double rateBeforeRecent_ = 0.0;
    double nominalRate_ = 48000.0;  // frames per second
    double priorRate_ = 48000.0;    // the slope a short window leans toward, frames per second
    double ticksPerSecond_ = 1.0;
};

}  // namespace cl
