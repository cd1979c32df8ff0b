/* zel-demo: a game stand-in that drives the library through its public header alone.
 *
 *   zel-demo --token-file PATH --speech SPEECH.au --out DIR [--seconds N] [--player-id N] [--name TEXT]
 *            [--report PATH] [--talk-only]
 *
 * It creates an input device from SPEECH.au (mono, 16 kHz, 32-bit float) and an output device that records
 * what the player hears into DIR/heard.au, joins the room of the token, moves its player in a circle, mutes
 * and emphasises the other talker, runs the speaker test and takes its callback through the game's event,
 * writes a state dump into DIR, leaves and shuts down. Every step is printed with its result. --talk-only
 * leaves out the mute, the emphasis and the speaker test. With --report it also writes key=value lines of what
 * it saw and when its devices started (for the end-to-end test and the benchmark). The exit status is 0 when
 * every step succeeded and someone was heard talking. */

#define _POSIX_C_SOURCE 200809L

#include "zel.h"

#include <errno.h>
#include <math.h>
#include <poll.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

enum { kMaxTalkers = 16 };

typedef struct Options {
    const char* token_file;
    const char* speech;
    const char* out;
    const char* report;
    const char* name;
    double seconds;
    uint64_t player_id;
    int talk_only;
} Options;

typedef struct Seen {
    uint64_t ids[kMaxTalkers];
    unsigned max_level[kMaxTalkers];
    unsigned count;
} Seen;

static int g_step = 0;
static int g_steps = 18;
static int g_failures = 0;
static struct timespec g_start;

static double Elapsed(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - g_start.tv_sec) + (double)(now.tv_nsec - g_start.tv_nsec) / 1e9;
}

static void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printf("[demo %7.3f s] ", Elapsed());
    vprintf(format, args);
    printf("\n");
    fflush(stdout);
    va_end(args);
}

/* Prints a numbered step with its result; counts failures. */
static ZEL_Error Step(ZEL_Error result, const char* what) {
    ++g_step;
    Say("[%2d/%d] %-52s %s (%d)", g_step, g_steps, what, result == 0 ? "ok" : ZEL_ErrorToString(result), (int)result);
    if (result != 0) ++g_failures;
    return result;
}

/* Wall-clock milliseconds, comparable between processes. */
static double RealtimeMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

static double CpuSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static void Sleep(double seconds) {
    struct timespec t;
    t.tv_sec = (time_t)seconds;
    t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

static char* ReadToken(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return NULL;
    char* text = malloc(4096);
    if (text && !fgets(text, 4096, f)) text[0] = '\0';
    fclose(f);
    if (text) text[strcspn(text, "\r\n")] = '\0';
    return text;
}

static int WriteFile(const char* dir, const char* name, const void* data, size_t size) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    const size_t written = fwrite(data, 1, size, f);
    fclose(f);
    return written == size ? 0 : -1;
}

static void Remember(Seen* seen, uint64_t id, unsigned level) {
    for (unsigned i = 0; i < seen->count; ++i) {
        if (seen->ids[i] == id) {
            if (level > seen->max_level[i]) seen->max_level[i] = level;
            return;
        }
    }
    if (seen->count < kMaxTalkers) {
        seen->ids[seen->count] = id;
        seen->max_level[seen->count] = level;
        ++seen->count;
    }
}

/* The game's callback for the audio test: runs inside ZEL_DoCallbacks on the demo's thread. */
static void OnTestDone(ZEL_Error result, void* user) {
    int* done = (int*)user;
    *done = 1;
    Say("       callback: speaker test ended: %s (%d)", ZEL_ErrorToString(result), (int)result);
}

/* Waits for the game's event and runs the callbacks until *done or the time runs out. */
static int WaitForCallback(ZEL_EventHandle event, int* done, double limit) {
    const double until = Elapsed() + limit;
    while (!*done && Elapsed() < until) {
        struct pollfd ready = {event, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) ZEL_DoCallbacks();
    }
    return *done;
}

/* The talker that is not the player itself: the first id seen that differs from ours. */
static int OtherTalker(const Seen* seen, uint64_t self, uint64_t* out) {
    for (unsigned i = 0; i < seen->count; ++i) {
        if (seen->ids[i] != self) {
            *out = seen->ids[i];
            return 1;
        }
    }
    return 0;
}

static int ParseOptions(int argc, char** argv, Options* o) {
    memset(o, 0, sizeof *o);
    o->seconds = 12.0;
    o->player_id = 77;
    o->name = "Demo player";
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(a, "--talk-only")) {
            o->talk_only = 1;
            continue;
        }
        if (!v) return -1;
        ++i;
        if (!strcmp(a, "--token-file")) o->token_file = v;
        else if (!strcmp(a, "--speech")) o->speech = v;
        else if (!strcmp(a, "--out")) o->out = v;
        else if (!strcmp(a, "--report")) o->report = v;
        else if (!strcmp(a, "--name")) o->name = v;
        else if (!strcmp(a, "--seconds")) o->seconds = atof(v);
        else if (!strcmp(a, "--player-id")) o->player_id = strtoull(v, NULL, 10);
        else return -1;
    }
    return o->token_file && o->speech && o->out && o->seconds > 0 ? 0 : -1;
}

int main(int argc, char** argv) {
    Options o;
    clock_gettime(CLOCK_MONOTONIC, &g_start);
    const int parsed = ParseOptions(argc, argv, &o);
    g_steps = o.talk_only ? 13 : 18;
    if (parsed != 0) {
        fprintf(stderr,
                "usage: zel-demo --token-file PATH --speech SPEECH.au --out DIR [--seconds N] [--player-id N] "
                "[--name TEXT] [--report PATH] [--talk-only]\n");
        return 2;
    }
    mkdir(o.out, 0755);
    char* token = ReadToken(o.token_file);
    if (!token || !token[0]) {
        fprintf(stderr, "zel-demo: no token in %s\n", o.token_file);
        return 2;
    }
    char heard[1024];
    snprintf(heard, sizeof heard, "%s/heard.au", o.out);
    remove(heard);

    Say("library version %s", ZEL_GetVersion());

    ZEL_DeviceGUID mic, speaker;
    Step(ZEL_CreateFakeFileInputDevice(&mic, o.speech), "create an input device from the speech file");
    /* Room for ten minutes of eight channels. */
    Step(ZEL_CreateFakeFileOutputDevice(&speaker, heard, 16000 * 4 * 8 * 600, 1),
         "create an output device recording heard.au");

    ZEL_Config config;
    memset(&config, 0, sizeof config);
    config.port = 0;
    config.game_name_short = "ZelDemo";
    config.game_name_full = "Loopback demo of the voice library";
    if (Step(ZEL_Initialise(&config, "1.3.0"), "initialise") != 0) return 1;
    Step(ZEL_EnableAudioLogging(), "switch audio logging on (for the state dump)");

    uint32_t inputs = 0, outputs = 0;
    ZEL_GetAvailableInputDevices(NULL, &inputs);
    ZEL_GetAvailableOutputDevices(NULL, &outputs);
    Say("       %u input and %u output device(s) listed", inputs, outputs);

    Step(ZEL_ConfigureAudioInput(mic, 0), "choose the speech file as the microphone");
    ZEL_EventHandle event = -1;
    Step(ZEL_GetEventHandle(&event), "get the game's event");

    uint16_t room = 0;
    if (Step(ZEL_JoinRoom(token, o.player_id, o.name, 0, &room), "join the room of the token") != 0) {
        ZEL_Shutdown();
        return 1;
    }
    /* The room's engine opened the microphone inside the join, the output device inside its choice. */
    const double inputMs = RealtimeMs();
    Step(ZEL_ConfigureRoomAudioOutput(room, speaker, 0, 3), "choose heard.au as the room's stereo output");
    const double outputMs = RealtimeMs();
    Step(ZEL_SetRoomPosition(room, 0, 0, 0, 0, 0, 0), "place the player at the origin");

    /* Connecting: the room manager, the room server, then the audio server's answer. */
    ZEL_RoomStats stats;
    int connected = 0;
    for (int i = 0; i < 300 && !connected; ++i) {
        memset(&stats, 0, sizeof stats);
        if (ZEL_GetRoomStats(room, &stats) == 0 && stats.status == 1) connected = 1;
        else Sleep(0.1);
        if (i % 10 == 9 && !connected) Say("       connecting ... (%d s, last error %d)", (i + 1) / 10, (int)stats.last_error);
    }
    Step(connected ? 0 : 100, "connected to the room's audio server");

    /* Talking: the speech file plays into the room while the player walks a circle. */
    Seen seen;
    memset(&seen, 0, sizeof seen);
    const double talkStart = Elapsed();
    const double talkCpuStart = CpuSeconds();
    int muted = 0, emphasised = 0;
    uint64_t other = 0;
    unsigned lastReport = 0;
    while (Elapsed() - talkStart < o.seconds) {
        const double t = Elapsed() - talkStart;
        const double a = t * 0.6;
        ZEL_SetRoomPosition(room, (int32_t)(10 * cos(a)), (int32_t)(10 * sin(a)), 0, (uint16_t)((int)(t * 30) % 360),
                            0, 0);
        uint64_t ids[kMaxTalkers];
        uint8_t levels[kMaxTalkers];
        uint32_t n = kMaxTalkers;
        if (ZEL_GetTalkingFlags(room, ids, levels, &n) == 0) {
            for (uint32_t i = 0; i < n; ++i) Remember(&seen, ids[i], levels[i]);
        }
        /* A third of the way in, mute the other talker for a while; two thirds in, hear it louder. */
        const int act = !o.talk_only;
        if (act && !muted && t > o.seconds / 3 && OtherTalker(&seen, o.player_id, &other)) {
            muted = 1;
            Step(ZEL_MutePlayer(room, other), "mute the other talker");
        } else if (act && muted == 1 && t > o.seconds / 2) {
            muted = 2;
            Step(ZEL_UnMutePlayer(room, other), "unmute it");
        } else if (act && !emphasised && muted == 2 && t > 2 * o.seconds / 3) {
            emphasised = 1;
            Step(ZEL_PlayerEmphasis(room, other, 2.0f), "hear it twice as loud");
        }
        const unsigned second = (unsigned)t;
        if (second != lastReport) {
            lastReport = second;
            memset(&stats, 0, sizeof stats);
            ZEL_GetRoomStats(room, &stats);
            char bar[21];
            const int filled = (int)(20 * t / o.seconds);
            for (int i = 0; i < 20; ++i) bar[i] = i < filled ? '#' : '.';
            bar[20] = '\0';
            Say("       [%s] %2u s: sending level %3u, input %.3f, output %.3f, %u talker(s) now", bar, second,
                (unsigned)stats.talking_volume, stats.input_level, stats.output_levels[0], n <= kMaxTalkers ? n : 0);
        }
        if (ZEL_DoCallbacks() != 0) ++g_failures;
        Sleep(0.05);
    }
    const double talkCpu = CpuSeconds() - talkCpuStart;
    const double talkWall = Elapsed() - talkStart;
    for (unsigned i = 0; i < seen.count; ++i) {
        Say("       heard talker %llu, loudest level %u", (unsigned long long)seen.ids[i], seen.max_level[i]);
    }
    if (!o.talk_only && muted == 0) Step(100, "mute the other talker (nobody else was heard)");

    /* The speaker test and its callback, taken through the game's event. */
    if (!o.talk_only) {
        int done = 0;
        if (Step(ZEL_StartRoomAudioOutputTest(room, OnTestDone, &done), "start the speaker test") == 0) {
            if (!WaitForCallback(event, &done, 15.0)) {
                ZEL_StopRoomAudioOutputTest(room);
                WaitForCallback(event, &done, 3.0);
            }
            Step(done ? 0 : 100, "speaker test callback taken");
        }
    }

    ZEL_StateDump* dump = NULL;
    if (Step(ZEL_CreateStateDump(&dump), "write a state dump") == 0 && dump) {
        WriteFile(o.out, "state_dump.txt", dump->text, dump->text_size);
        Say("       %s: %u bytes of text", dump->text_name, dump->text_size);
        if (dump->zip_size > 0 && dump->zip_data) {
            WriteFile(o.out, "state_dump.zip", dump->zip_data, dump->zip_size);
            Say("       %s: %u bytes of audio logs", dump->zip_name, dump->zip_size);
        }
        ZEL_DeleteStateDump(dump);
    }

    Step(ZEL_LeaveRoom(room), "leave the room");
    Step(ZEL_Shutdown(), "shut down");
    ZEL_DestroyFakeDevice(mic);
    ZEL_DestroyFakeDevice(speaker);

    if (o.report) {
        FILE* r = fopen(o.report, "w");
        if (r) {
            fprintf(r, "connected=%d\nfailures=%d\ntalkers=%u\n", connected, g_failures, seen.count);
            fprintf(r, "input_ms=%.1f\noutput_ms=%.1f\ntalk_cpu_s=%.4f\ntalk_wall_s=%.4f\n", inputMs, outputMs,
                    talkCpu, talkWall);
            for (unsigned i = 0; i < seen.count; ++i) {
                fprintf(r, "talker=%llu %u\n", (unsigned long long)seen.ids[i], seen.max_level[i]);
            }
            fclose(r);
        }
    }
    free(token);
    const int ok = g_failures == 0 && seen.count > 0;
    Say("%s: %d failed step(s), %u talker(s) heard; output in %s", ok ? "done" : "FAILED", g_failures, seen.count,
        o.out);
    return ok ? 0 : 1;
}
