#pragma once
// The alarm sound: one WAV file played once, start to end.

#include <filesystem>
#include <string>

namespace vl::platform {

struct SoundOutcome {
    enum class Result {
        Played,    // played to its end
        NoPlayer,  // nothing on this computer can play it (the caller warns on the console)
        Failed,    // the player could not play it
    };
    Result result = Result::Failed;
    /// The player used and, on failure, why ("aplay exited with status 1").
    std::string detail;
};

/// Plays `wav_file` once and returns when it has finished, so the caller runs it on a thread of
/// its own. Windows: the system's WAV playback. Elsewhere the first installed of aplay, paplay,
/// pw-play and play (sox), as a child process that is handed the path as its own argument.
SoundOutcome play_wav_file(const std::filesystem::path& wav_file);

}  // namespace vl::platform
