# The library's sources; the platform layer differs between the two builds.
set(CANTRELLE_SOURCES
  src/api/exports_engine.cpp
  src/api/exports_input.cpp
  src/api/exports_loading.cpp
  src/api/exports_mixer.cpp
  src/api/exports_playback.cpp
  src/api/exports_timeline.cpp
  src/api/global_engine.cpp
  src/api/global_input.cpp
  src/audio/audio_thread.cpp
  src/audio/audio_wasapi.cpp
  src/audio/client_open.cpp
  src/audio/device_change.cpp
  src/audio/device_clock.cpp
  src/audio/device_enumeration.cpp
  src/audio/format_log.cpp
  src/audio/format_negotiation.cpp
  src/audio/null_provider.cpp
  src/audio/resampler.cpp
  src/clock/clock.cpp
  src/clock/heard_clock.cpp
  src/clock/position_curve.cpp
  src/clock/position_fit.cpp
  src/clock/stream_records.cpp
  src/clock/render_handshake.cpp
  src/core/engine_core.cpp
  src/core/log.cpp
  src/core/provider_registry.cpp
  src/engine/audio_init.cpp
  src/engine/engine.cpp
  src/engine/output_info.cpp
  src/engine/provider_list.cpp
  src/engine/tick.cpp
  src/input/controller_state.cpp
  src/input/default_input.cpp
  src/input/hook_logic.cpp
  src/input/input_core.cpp
  src/input/input_registry.cpp
  src/input/own_client_area.cpp
  src/input/polling_input.cpp
  src/input/safe_input.cpp
  src/mixer/limiter_controls.cpp
  src/mixer/mix_kernel.cpp
  src/mixer/render.cpp
  src/mixer/voice_mix.cpp
  src/mixer/voice_params.cpp
  src/mixer/voice_start.cpp
  src/sound/channel_fold.cpp
  src/sound/decoding.cpp
  src/sound/load_checks.cpp
  src/sound/loading.cpp
  src/sound/output_change.cpp
  src/sound/playback.cpp
  src/sound/sample_memory.cpp
  src/sound/scheduling.cpp
  src/sound/sound_preparation.cpp
  src/sound/sound_record.cpp
  src/sound/sound_table.cpp
  src/sound/start_event.cpp
  src/platform/thread_start.cpp
  src/platform/channel_layouts.cpp
  src/platform/sound_container.cpp
  src/platform/ogg_decoder.cpp
  src/platform/wav_header.cpp
)
if(WIN32)
  list(APPEND CANTRELLE_SOURCES
    src/platform/win32/thread_win32.cpp
    src/platform/win32/own_library_win32.cpp
    src/platform/win32/audio_client_win32.cpp
    src/platform/win32/audio_platform_win32.cpp
    src/platform/win32/mf_resampler_win32.cpp
    src/platform/win32/mmdevice_win32.cpp
    src/platform/win32/input_win32.cpp
    src/platform/win32/hook_thread_win32.cpp
    src/platform/win32/counter_win32.cpp
    src/platform/win32/audio_decoders_win32.cpp
    src/platform/win32/media_foundation_decoder.cpp
  )
  set(CANTRELLE_WIN32_LIBS ole32 winmm avrt mfplat mfreadwrite mfuuid shlwapi uuid)
else()
  list(APPEND CANTRELLE_SOURCES src/platform/posix/thread_posix.cpp src/platform/posix/own_library_posix.cpp
       src/platform/posix/audio_services_posix.cpp src/platform/posix/audio_timing_posix.cpp
       src/platform/posix/input_posix.cpp src/platform/posix/counter_posix.cpp
       src/platform/posix/audio_decoder_sndfile.cpp src/platform/posix/pulse_library.cpp
       src/platform/posix/pulse_connection.cpp src/platform/posix/pulse_stream.cpp
       src/platform/posix/audio_services_server.cpp src/platform/posix/pipewire_library.cpp
       src/platform/posix/pipewire_connection.cpp src/platform/posix/pipewire_stream.cpp
       src/platform/posix/wide_text.cpp)
endif()
