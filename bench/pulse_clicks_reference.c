/* The native reference of bench/heard_clicks.sh: the same tone and clicks as
 * bench/heard_clicks_bench.cpp, played by a plain libpulse client on the
 * clocked rig and timed the way native engines time a PulseAudio stream:
 * pa_stream_get_time() with interpolation and automatic timing updates. Not
 * a test.
 *
 *   pulse_clicks_reference --latency-ms MS --samples FILE [--clicks N]
 *
 * The stream (float32 stereo at 48000 Hz, the server's queue asked for MS
 * ms, as pacat --latency-msec asks) carries the benches' tone on the left
 * and N (48) clicks of 64 frames on the right, 12000 frames apart, the first
 * at stream frame 48000. Every millisecond the main thread reads the stream's
 * time between two reads of CLOCK_MONOTONIC_RAW (the counter Wine's
 * QueryPerformanceCounter reads, so both clients share one axis) and keeps
 * the pair. FILE gets "# click SECONDS" for each click, then one line
 * "WALL HEARD" per read, both in seconds: the format bench/heard_clicks.py
 * reads from both clients. */
#include <math.h>
#include <pulse/pulseaudio.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum {
    kRate = 48000,
    kFirstClick = 48000,
    kClickSpacing = 12000,
    kClickFrames = 64,
    kToneLoop = 12000,
    kToneCycles = 109,
    kTail = 48000 /* frames played after the last click */
};

struct Player {
    pa_threaded_mainloop* loop;
    pa_stream* stream;
    int64_t written; /* stream frames handed to the server */
    int64_t total;
    int clicks;
    int failed;
};

static float toneAt(int64_t frame) {
    return 0.5f * (float)sin(2.0 * M_PI * kToneCycles * (double)(frame % kToneLoop) / kToneLoop + 0.3);
}

static float clickAt(int64_t frame, int clicks) {
    if (frame < kFirstClick) return 0.0f;
    const int64_t k = (frame - kFirstClick) / kClickSpacing;
    return k < clicks && (frame - kFirstClick) % kClickSpacing < kClickFrames ? 0.8f : 0.0f;
}

static void onWritable(pa_stream* stream, size_t bytes, void* data) {
    struct Player* player = data;
    while (bytes > 0 && player->written < player->total) {
        size_t chunk = bytes;
        float* out = NULL;
        if (pa_stream_begin_write(stream, (void**)&out, &chunk) < 0 || out == NULL) {
            player->failed = 1;
            break;
        }
        int64_t frames = (int64_t)(chunk / (2 * sizeof(float)));
        if (frames > player->total - player->written) frames = player->total - player->written;
        for (int64_t i = 0; i < frames; ++i) {
            out[2 * i] = toneAt(player->written + i);
            out[2 * i + 1] = clickAt(player->written + i, player->clicks);
        }
        if (pa_stream_write(stream, out, (size_t)frames * 2 * sizeof(float), NULL, 0, PA_SEEK_RELATIVE) < 0) {
            player->failed = 1;
            break;
        }
        player->written += frames;
        bytes -= (size_t)frames * 2 * sizeof(float);
    }
    pa_threaded_mainloop_signal(player->loop, 0);
}

static void onStateChange(pa_stream* stream, void* data) {
    (void)stream;
    pa_threaded_mainloop_signal(((struct Player*)data)->loop, 0);
}

static void onContextChange(pa_context* context, void* data) {
    (void)context;
    pa_threaded_mainloop_signal(((struct Player*)data)->loop, 0);
}

static double rawSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

int main(int argc, char** argv) {
    int latencyMs = -1;
    int clicks = 48;
    const char* samplesPath = NULL;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--latency-ms") == 0)
            latencyMs = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--clicks") == 0)
            clicks = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--samples") == 0)
            samplesPath = argv[i + 1];
        else
            latencyMs = -1;
    }
    if (argc % 2 == 0 || latencyMs < 1 || latencyMs > 2000 || clicks < 2 || clicks > 1000 || !samplesPath) {
        fprintf(stderr, "usage: pulse_clicks_reference --latency-ms 1..2000 --samples FILE [--clicks 2..1000]\n");
        return 2;
    }
    FILE* samples = fopen(samplesPath, "w");
    if (!samples) {
        perror(samplesPath);
        return 1;
    }

    struct Player player = {0};
    player.clicks = clicks;
    player.total = kFirstClick + (int64_t)(clicks - 1) * kClickSpacing + kTail;
    player.loop = pa_threaded_mainloop_new();
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(player.loop), "pulse_clicks_reference");
    pa_context_set_state_callback(context, onContextChange, &player);
    pa_threaded_mainloop_lock(player.loop);
    if (pa_threaded_mainloop_start(player.loop) < 0 ||
        pa_context_connect(context, NULL, PA_CONTEXT_NOAUTOSPAWN, NULL) < 0) {
        fprintf(stderr, "pulse_clicks_reference: no server\n");
        return 1;
    }
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            fprintf(stderr, "pulse_clicks_reference: %s\n", pa_strerror(pa_context_errno(context)));
            return 1;
        }
        pa_threaded_mainloop_wait(player.loop);
    }
    const pa_sample_spec streamFormat = {PA_SAMPLE_FLOAT32LE, kRate, 2};
    player.stream = pa_stream_new(context, "clicks", &streamFormat, NULL);
    pa_stream_set_state_callback(player.stream, onStateChange, &player);
    pa_stream_set_write_callback(player.stream, onWritable, &player);
    pa_buffer_attr attr;
    memset(&attr, 0xff, sizeof attr); /* the server's choice for all but the queue */
    attr.tlength = (uint32_t)pa_usec_to_bytes((pa_usec_t)latencyMs * 1000, &streamFormat);
    const pa_stream_flags_t flags =
        PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY;
    if (pa_stream_connect_playback(player.stream, NULL, &attr, flags, NULL, NULL) < 0) {
        fprintf(stderr, "pulse_clicks_reference: %s\n", pa_strerror(pa_context_errno(context)));
        return 1;
    }
    while (pa_stream_get_state(player.stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(player.stream))) {
            fprintf(stderr, "pulse_clicks_reference: %s\n", pa_strerror(pa_context_errno(context)));
            return 1;
        }
        pa_threaded_mainloop_wait(player.loop);
    }
    pa_threaded_mainloop_unlock(player.loop);

    for (int k = 0; k < clicks; ++k)
        fprintf(samples, "# click %.9f\n", (double)(kFirstClick + (int64_t)k * kClickSpacing) / kRate);
    /* Read until half a second after the last click: the stream's time
     * stops short of its end once it runs dry (by the sink's latency). */
    const double lastHeard = (double)(player.total - kTail / 2) / kRate;
    const double giveUp = rawSeconds() + 3.0 * lastHeard + 10.0;
    double heard = 0.0;
    while (heard < lastHeard && !player.failed && rawSeconds() < giveUp) {
        pa_usec_t usec = 0;
        pa_threaded_mainloop_lock(player.loop);
        const double before = rawSeconds();
        const int got = pa_stream_get_time(player.stream, &usec);
        const double after = rawSeconds();
        pa_threaded_mainloop_unlock(player.loop);
        if (got == 0) {
            heard = (double)usec * 1e-6;
            fprintf(samples, "%.9f %.9f\n", 0.5 * (before + after), heard);
        }
        const struct timespec pause = {0, 1000000};
        nanosleep(&pause, NULL);
    }
    fclose(samples);

    pa_threaded_mainloop_lock(player.loop);
    pa_stream_disconnect(player.stream);
    pa_stream_unref(player.stream);
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(player.loop);
    pa_threaded_mainloop_stop(player.loop);
    pa_threaded_mainloop_free(player.loop);
    if (player.failed) fprintf(stderr, "pulse_clicks_reference: a write failed\n");
    if (heard < lastHeard) fprintf(stderr, "pulse_clicks_reference: the stream's time stayed at %.3f s\n", heard);
    return player.failed || heard < lastHeard ? 1 : 0;
}
