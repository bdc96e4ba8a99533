#include "platform/VL_Sound.h"

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

namespace vl::platform {

SoundOutcome play_wav_file(const std::filesystem::path& wav_file) {
    // No default sound in its place: a missing or unreadable file must show as a failure.
    if (::PlaySoundW(wav_file.c_str(), nullptr, SND_FILENAME | SND_SYNC | SND_NODEFAULT)) {
        return {SoundOutcome::Result::Played, "PlaySound"};
    }
    return {SoundOutcome::Result::Failed, "PlaySound could not play the file"};
}

}  // namespace vl::platform
