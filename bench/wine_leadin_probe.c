/* Preloaded into a Wine process by bench/wine_leadins.sh: logs every ALSA
 * write winealsa makes (buffer address and frames) and every device it opens
 * to the file named by CANTRELLE_LEADIN_LOG, one line each. winealsa writes
 * a stream from its local buffer, and its lead-in of silence from a buffer
 * of its own, so the addresses tell the two apart. A native Linux library,
 * not part of Cantrelle. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct _snd_pcm snd_pcm_t;
typedef unsigned long snd_pcm_uframes_t;
typedef long snd_pcm_sframes_t;

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static void logLine(const char* what, const void* address, long frames) {
    pthread_mutex_lock(&lock);
    static FILE* out;
    if (out == NULL) {
        const char* path = getenv("CANTRELLE_LEADIN_LOG");
        out = path != NULL ? fopen(path, "a") : NULL;
        if (out != NULL) setvbuf(out, NULL, _IOLBF, 0);
    }
    if (out != NULL) fprintf(out, "%s %p %ld\n", what, address, frames);
    pthread_mutex_unlock(&lock);
}

/* winealsa opens libasound with dlopen, out of reach of RTLD_NEXT. */
static void* alsa(const char* name) {
    void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    return library != NULL ? dlsym(library, name) : NULL;
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) {
    static snd_pcm_sframes_t (*real)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    if (real == NULL) real = (snd_pcm_sframes_t(*)(snd_pcm_t*, const void*, snd_pcm_uframes_t))alsa("snd_pcm_writei");
    const snd_pcm_sframes_t written = real(pcm, buffer, frames);
    logLine("write", buffer, (long)written);
    return written;
}

int snd_pcm_open(snd_pcm_t** pcm, const char* name, int stream, int mode) {
    static int (*real)(snd_pcm_t**, const char*, int, int);
    if (real == NULL) real = (int (*)(snd_pcm_t**, const char*, int, int))alsa("snd_pcm_open");
    const int result = real(pcm, name, stream, mode);
    logLine("open", pcm != NULL ? (void*)*pcm : NULL, result);
    return result;
}
