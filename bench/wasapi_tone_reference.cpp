// The tone of tone_breaks_bench through WASAPI directly, without Cantrelle:
// the smallest shared-mode client there is (open the default endpoint, fill
// the buffer, start, top it up after every wait). bench/tone_breaks.sh runs
// it beside the DLL, so that a break both show is the platform's and a break
// only the DLL shows is ours. Not a test.
//
//   wasapi_tone_reference [--buffer-ms MS] [--wait-ms MS] [--seconds S] [--positions FILE]
//
// --buffer-ms  the buffer duration given to Initialize (0: Wine's default)
// --wait-ms    Sleep between top-ups (1)
// --positions  after every top-up, one line of what the device says:
//              "NOW QPC_POSITION POSITION PADDING WRITTEN" (the counter
//              when asked, IAudioClock::GetPosition's counter value and
//              frames, GetCurrentPadding, frames written), for seeing how a
//              driver's position moves
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kToneFrames = 12000;
constexpr uint32_t kToneCycles = 109;  // the bench's tone: 436 Hz at 48000 Hz
constexpr double kToneLevel = 0.5;

template <class T>
void release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Writes the tone from its frame `position` on into `frames` frames of the
// mix format (float or 16-bit, the tone in every channel).
void writeTone(BYTE* out, uint32_t frames, const WAVEFORMATEX& format, bool isFloat, uint64_t position) {
    for (uint32_t i = 0; i < frames; ++i) {
        const uint64_t frame = (position + i) % kToneFrames;
        const double sample =
            kToneLevel * std::sin(2.0 * 3.14159265358979323846 * kToneCycles * frame / kToneFrames + 0.3);
        for (uint32_t channel = 0; channel < format.nChannels; ++channel) {
            if (isFloat) {
                reinterpret_cast<float*>(out)[i * format.nChannels + channel] = static_cast<float>(sample);
            } else {
                reinterpret_cast<int16_t*>(out)[i * format.nChannels + channel] =
                    static_cast<int16_t>(std::lround(sample * 32767.0));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    double bufferMs = 0.0;
    DWORD waitMs = 1;
    double seconds = 10.0;
    const char* positionsPath = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--buffer-ms") {
            bufferMs = std::atof(argv[i + 1]);
        } else if (arg == "--wait-ms") {
            waitMs = static_cast<DWORD>(std::atoi(argv[i + 1]));
        } else if (arg == "--seconds") {
            seconds = std::atof(argv[i + 1]);
        } else if (arg == "--positions") {
            positionsPath = argv[i + 1];
        } else {
            std::fprintf(
                stderr,
                "usage: wasapi_tone_reference [--buffer-ms MS] [--wait-ms MS] [--seconds S] [--positions FILE]\n");
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fprintf(stderr,
                     "usage: wasapi_tone_reference [--buffer-ms MS] [--wait-ms MS] [--seconds S] [--positions FILE]\n");
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;
    IAudioRenderClient* render = nullptr;
    IAudioClock* clock = nullptr;
    WAVEFORMATEX* format = nullptr;
    HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&enumerator));
    if (SUCCEEDED(result)) result = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (SUCCEEDED(result)) {
        result = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client));
    }
    if (SUCCEEDED(result)) result = client->GetMixFormat(&format);
    bool isFloat = false;
    if (SUCCEEDED(result)) {
        isFloat = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
                  (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
                   reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format)->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
        if (!isFloat && format->wBitsPerSample != 16) result = E_FAIL;
    }
    if (SUCCEEDED(result)) {
        const REFERENCE_TIME duration = static_cast<REFERENCE_TIME>(bufferMs * 10000.0);
        result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, format, nullptr);
    }
    UINT32 bufferFrames = 0;
    if (SUCCEEDED(result)) result = client->GetBufferSize(&bufferFrames);
    if (SUCCEEDED(result)) {
        result = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render));
    }
    if (SUCCEEDED(result) && positionsPath != nullptr) {
        result = client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock));
    }
    FILE* positions = positionsPath != nullptr && SUCCEEDED(result) ? std::fopen(positionsPath, "w") : nullptr;
    if (positionsPath != nullptr && positions == nullptr) result = E_FAIL;
    if (FAILED(result) || format->nSamplesPerSec != 48000) {
        std::printf("opened=0 result=%#lx\n", static_cast<unsigned long>(result));
        return 1;
    }
    uint64_t position = 0;
    unsigned long underruns = 0;
    bool started = false;
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000.0);
    while (GetTickCount64() < end) {
        UINT32 padding = 0;
        if (FAILED(client->GetCurrentPadding(&padding))) break;
        if (started && padding == 0) underruns++;
        const UINT32 frames = bufferFrames - padding;
        BYTE* out = nullptr;
        if (frames > 0 && SUCCEEDED(render->GetBuffer(frames, &out))) {
            writeTone(out, frames, *format, isFloat, position);
            render->ReleaseBuffer(frames, 0);
            position += frames;
        }
        if (positions != nullptr) {
            UINT64 devicePosition = 0, counterAt = 0, frequency = 1;
            LARGE_INTEGER now;
            QueryPerformanceCounter(&now);
            if (SUCCEEDED(clock->GetFrequency(&frequency)) &&
                SUCCEEDED(clock->GetPosition(&devicePosition, &counterAt))) {
                std::fprintf(positions, "%lld %llu %llu %u %llu\n", static_cast<long long>(now.QuadPart),
                             static_cast<unsigned long long>(counterAt),
                             static_cast<unsigned long long>(devicePosition * format->nSamplesPerSec / frequency),
                             padding, static_cast<unsigned long long>(position));
            }
        }
        if (!started) {
            if (FAILED(client->Start())) break;
            started = true;
        }
        Sleep(waitMs);
    }
    // The tone stops; silence plays on while the end reaches the server.
    const ULONGLONG quiet = GetTickCount64() + 200;
    while (GetTickCount64() < quiet) {
        UINT32 padding = 0;
        BYTE* out = nullptr;
        if (SUCCEEDED(client->GetCurrentPadding(&padding)) && padding < bufferFrames &&
            SUCCEEDED(render->GetBuffer(bufferFrames - padding, &out))) {
            render->ReleaseBuffer(bufferFrames - padding, AUDCLNT_BUFFERFLAGS_SILENT);
        }
        Sleep(waitMs);
    }
    client->Stop();
    std::printf("opened=1 buffer=%u fill_target=%u underruns=%lu float=%d\n", bufferFrames, bufferFrames, underruns,
                isFloat ? 1 : 0);
    if (positions != nullptr) std::fclose(positions);
    CoTaskMemFree(format);
    release(clock);
    release(render);
    release(client);
    release(device);
    release(enumerator);
    CoUninitialize();
    return 0;
}
