/*
 * Keeps the installed sound system in one atomic pointer, falling back to the machine's own while
 * none is installed.
 */
#include "platform/sound_system.h"

#include "platform/alsa_sound_system.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<SoundSystem*> g_system{nullptr};
}

SoundSystem* SetSoundSystem(SoundSystem* system) { return g_system.exchange(system); }

SoundSystem& CurrentSoundSystem() {
    SoundSystem* system = g_system.load();
    return system ? *system : MachineSoundSystem();
}

}  // namespace platform
