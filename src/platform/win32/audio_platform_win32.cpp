/*
 * The Windows side of the audio engine's platform services: multimedia timers that set an
 * auto-reset event, audio threads that keep this module loaded until they exit, MMCSS and priority
 * raising, COM device enumeration and UTF-8/UTF-16 conversion. Timers need an event from
 * createTimerEvent first, and waitForTimer then blocks on that same event. Failures come back as
 * Win32 error codes or HRESULTs, with 0 on success. systemAudioPlatform hands every caller one
 * shared instance.
 */
#include "platform/win32/audio_objects_win32.h"

#include <avrt.h>
#include <mmsystem.h>

namespace cl::platform::win32 {
namespace {

// A failure whose GetLastError was left at 0 still reads as a failure.
uint32_t lastErrorOr(uint32_t fallback) {
    const DWORD error = GetLastError();
    return error != 0 ? error : fallback;
}

// Owns the event handle and closes it on destruction; timeSetEvent and waitForTimer cast a
// TimerEvent back to this type, so only events made by createTimerEvent may be passed to them.
class Win32TimerEvent final : public TimerEvent {
public:
    explicit Win32TimerEvent(HANDLE event) : event_(event) {}
    ~Win32TimerEvent() override { CloseHandle(event_); }
    HANDLE handle() const { return event_; }

private:
    HANDLE event_;
};

// Closing the handle neither waits for nor stops the thread, so join must come first for the
// thread to have finished.
class Win32AudioThread final : public AudioThread {
public:
    explicit Win32AudioThread(HANDLE thread) : thread_(thread) {}
    ~Win32AudioThread() override { CloseHandle(thread_); }
    void join() override { WaitForSingleObject(thread_, INFINITE); }

private:
    HANDLE thread_;
};

// The audio thread holds a reference to the module its code lives in, and
// drops it only as it exits. A game that unloads the library with the output
// still open thus leaves it loaded (and playing) instead of having the
// engine join the thread under the loader lock, which the exiting thread
// needs: a deadlock.
HMODULE referenceOwnModule() {
    HMODULE module = nullptr;
    // FROM_ADDRESS finds the module holding this function, and without the unchanged-refcount flag
    // the call adds a reference to it; on failure module stays null and the thread runs without
    // one.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&referenceOwnModule), &module);
    return module;
}

// Allocated by createThread and handed to the new thread, which deletes it.
struct ThreadStart {
    std::function<void()> body;
    HMODULE module;
};

DWORD WINAPI runThreadBody(void* argument) {
    HMODULE module = nullptr;
    {
        // FreeLibraryAndExitThread never returns, so this inner block destroys the start, and the
        // body's captured state with it, while the module's code is still loaded.
        std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
        module = start->module;
        start->body();
    }
    // Drops the reference and ends the thread in one call, so no code of this module runs after
    // the unload.
    if (module != nullptr) FreeLibraryAndExitThread(module, 0);
    return 0;
}

class Win32AudioPlatform final : public AudioPlatform {
public:
    bool hasAudioDevices() const override { return true; }

    // Wine's ntdll exports its version; Windows' has no such export.
    const char* wineVersion() const override {
        using Version = const char*(__cdecl*)();
        // GetModuleHandleW adds no reference, so nothing needs releasing.
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        const auto version =
            ntdll ? reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                  : nullptr;
        return version ? version() : nullptr;
    }

    uint32_t timeGetDevCaps(uint32_t* periodMin, uint32_t* periodMax) override {
        TIMECAPS caps{};
        // caps starts zeroed, so on failure both outputs are 0 and the result tells the caller.
        const MMRESULT result = ::timeGetDevCaps(&caps, sizeof caps);
        *periodMin = caps.wPeriodMin;
        *periodMax = caps.wPeriodMax;
        return result;
    }
    void timeBeginPeriod(uint32_t period) override { ::timeBeginPeriod(period); }
    void timeEndPeriod(uint32_t period) override { ::timeEndPeriod(period); }

    uint32_t createTimerEvent(std::unique_ptr<TimerEvent>* event) override {
        // Auto-reset and initially unsignalled: each wait consumes one timer tick.
        HANDLE handle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (handle == nullptr) return lastErrorOr(ERROR_GEN_FAILURE);
        *event = std::make_unique<Win32TimerEvent>(handle);
        return 0;
    }
    uint32_t timeSetEvent(uint32_t delayMs, TimerEvent& event, uint32_t* timerId) override {
        // With TIME_CALLBACK_EVENT_SET the callback argument is the event handle, which the timer
        // sets every delayMs; TIME_KILL_SYNCHRONOUS keeps the event from being set after
        // timeKillEvent returns.
        const UINT id =
            ::timeSetEvent(delayMs, 0, reinterpret_cast<LPTIMECALLBACK>(static_cast<Win32TimerEvent&>(event).handle()),
                           0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET | TIME_KILL_SYNCHRONOUS);
        if (id == 0) return lastErrorOr(ERROR_GEN_FAILURE);
        *timerId = id;
        return 0;
    }
    void timeKillEvent(uint32_t timerId) override { ::timeKillEvent(timerId); }

    uint32_t createThread(std::function<void()> body, std::unique_ptr<AudioThread>* thread) override {
        // The module reference is taken before the thread exists, so the thread holds it from its
        // first instruction.
        auto owned = std::make_unique<ThreadStart>(ThreadStart{std::move(body), referenceOwnModule()});
        HANDLE handle = CreateThread(nullptr, 0, runThreadBody, owned.get(), 0, nullptr);
        if (handle == nullptr) {
            const uint32_t error = lastErrorOr(ERROR_GEN_FAILURE);
            // The thread never ran, so the reference it would have dropped on exit is released
            // here.
            if (owned->module != nullptr) FreeLibrary(owned->module);
            return error;
        }
        owned.release();  // the thread owns its start now
        *thread = std::make_unique<Win32AudioThread>(handle);
        return 0;
    }

    uint32_t joinProAudioTask() override {
        DWORD taskIndex = 0;
        // Registers only the calling thread with the "Pro Audio" task; the returned task handle is
        // not kept.
        return AvSetMmThreadCharacteristicsW(L"Pro Audio", &taskIndex) != nullptr ? 0 : lastErrorOr(ERROR_GEN_FAILURE);
    }
    uint32_t raiseToTimeCritical() override {
        return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL) ? 0
                                                                                    : lastErrorOr(ERROR_GEN_FAILURE);
    }
    void waitForTimer(TimerEvent& event, uint32_t timeoutMs) override {
        // A timeout and a tick return alike; the caller cannot tell them apart.
        WaitForSingleObject(static_cast<Win32TimerEvent&>(event).handle(), timeoutMs);
    }
    void sleep(uint32_t ms) override { Sleep(ms); }

    int32_t createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator) override {
        IMMDeviceEnumerator* raw = nullptr;
        const HRESULT result = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                                __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&raw));
        // On failure the enumerator is left untouched and the HRESULT is returned as is.
        if (SUCCEEDED(result)) *enumerator = wrapDeviceEnumerator(raw);
        return result;
    }
    int32_t createResampler(std::unique_ptr<SampleRateTransform>* transform) override {
        return createMfResampler(transform);
    }
    int32_t guidText(const Guid& guid, std::wstring* text) override {
        LPOLESTR raw = nullptr;
        const HRESULT result = StringFromCLSID(reinterpret_cast<const GUID&>(guid), &raw);
        if (SUCCEEDED(result) && raw != nullptr) *text = raw;
        // The COM-allocated string is freed whether or not the call succeeded; CoTaskMemFree
        // accepts null.
        CoTaskMemFree(raw);
        return result;
    }

    uint32_t utf8ToWide(const char* text, std::wstring* wide) override {
        // With -1 as the length the count includes the terminator: "ab" gives 3, which is why the
        // buffer holds one extra character.
        const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
        if (length <= 0) return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
        std::wstring buffer(static_cast<size_t>(length), L'\0');
        if (MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer.data(), length) <= 0) {
            return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
        }
        buffer.pop_back();  // the terminator
        *wide = std::move(buffer);
        return 0;
    }
    uint32_t wideToUtf8(const wchar_t* text, std::string* utf8) override {
        // The count is in bytes and includes the terminator: L"é" gives 3, two bytes of UTF-8 plus
        // the null.
        const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (length <= 0) return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
        std::string buffer(static_cast<size_t>(length), '\0');
        if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer.data(), length, nullptr, nullptr) <= 0) {
            return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
        }
        buffer.pop_back();
        *utf8 = std::move(buffer);
        return 0;
    }
};

}  // namespace
}  // namespace cl::platform::win32

namespace cl::platform {

AudioPlatform& systemAudioPlatform() {
    // Initialised once even when first calls race, and lives until the process ends.
    static win32::Win32AudioPlatform platform;
    return platform;
}

}  // namespace cl::platform
