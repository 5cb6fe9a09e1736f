/* Plays a sound file: play_file PATH
 *
 * The library reads no files: the game reads the file's bytes and hands
 * them to loadencoded, which decodes WAV, FLAC, MP3, Ogg Vorbis and Ogg
 * Opus. This program does that, prints the sound's length, plays it once
 * and waits for it to end.
 *
 * On Windows it plays through the default device. Natively, against
 * libcantrelle.so, only the null output exists, which renders nothing: the
 * program loads the file, says how long it is and stops there.
 */
#ifndef _WIN32
#    define _POSIX_C_SOURCE 200809L /* nanosleep, also under strict C */
#endif
#include <stdio.h>
#include <stdlib.h>

#ifdef _WIN32
#    include <mfapi.h>
#    include <objbase.h>
#    include <windows.h>
/* COM for the output, Media Foundation for converting the file should the
 * device run at another rate: the game's to start (see metronome.c). */
static void startPlatform(void) {
    CoInitializeEx(NULL, COINIT_MULTITHREADED);
    MFStartup(MF_VERSION, MFSTARTUP_LITE);
}
static void stopPlatform(void) {
    MFShutdown();
    CoUninitialize();
}
static void sleepMs(unsigned ms) { Sleep(ms); }
enum { kProvider = 0, kOutputRate = 0 }; /* WASAPI at the device's rate */
#else
#    include <time.h>
static void startPlatform(void) {}
static void stopPlatform(void) {}
static void sleepMs(unsigned ms) {
    struct timespec pause = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}
enum { kProvider = 1, kOutputRate = 48000 }; /* the null output */
#endif

#include "cantrelle.h"

static void printLine(const char* line) { fputs(line, stderr); }

/* The whole file in memory, or NULL. */
static unsigned char* readFile(const char* path, long* size) {
    FILE* file = fopen(path, "rb");
    unsigned char* bytes = NULL;
    if (file != NULL && fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)*size);
        if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
            free(bytes);
            bytes = NULL;
        }
    }
    if (file != NULL) fclose(file);
    return bytes;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: play_file PATH (a WAV, FLAC, MP3, Ogg Vorbis or Ogg Opus file)\n");
        return 2;
    }
    long size = 0;
    unsigned char* bytes = readFile(argv[1], &size);
    if (bytes == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }

    setlogfunc(0, printLine);
    startPlatform();
    if (!initaudio(kProvider, kOutputRate, 0, 0.0f, 0, 0, NULL, NULL, NULL, false)) {
        fprintf(stderr, "initaudio failed\n");
        free(bytes);
        stopPlatform();
        return 1;
    }
    const int32_t id = loadencoded(bytes, (uint64_t)size, 0, 1.0f, 0.0f, argv[1]);
    free(bytes); /* read only during the call */
    int status = 1;
    if (id >= 0) {
        const double seconds = getlength((uint32_t)id);
        printf("loaded %s: %.3f s\n", argv[1], seconds);
        if (kProvider != 1) {
            play((uint32_t)id);
            while (isplaying((uint32_t)id)) {
                tick(); /* the main thread's turn: device changes, freed sounds */
                sleepMs(20);
            }
            printf("played to the end\n");
        }
        unload((uint32_t)id);
        status = 0;
    }
    freeaudio();
    stopPlatform();
    return status;
}
