/*
 * Plays a WAV file by running the first player program it finds and waiting for it to end, then
 * reports the player's name or the reason for failure.
 */
#include "platform/VL_Sound.h"

#include "platform/posix/VL_Spawn.h"

#include <array>
#include <vector>

namespace vl::platform {

SoundOutcome play_wav_file(const std::filesystem::path& wav_file) {
    struct Player {
        const char* program;
        std::vector<std::string> options;
    };
    const std::array<Player, 4> players{{{"aplay", {"-q"}}, {"paplay", {}}, {"pw-play", {}}, {"play", {"-q"}}}};
    // An absolute path cannot be mistaken for an option, whatever the file is called.
    std::error_code ec;
    const std::string file = std::filesystem::absolute(wav_file, ec).string();
    // The table order is the preference. Only a missing player moves the loop on: once one is
    // found its result is final, so a failing aplay is not followed by paplay.
    for (const auto& player : players) {
        const auto program = posix::find_program(player.program);
        if (program.empty()) {
            continue;
        }
        // A copy, because the file goes after the player's own options: aplay gets -q, then the
        // path.
        std::vector<std::string> arguments = player.options;
        arguments.push_back(file);
        const auto child = posix::run_and_wait(program, arguments);
        const std::string name = player.program;
        if (!child.started) {
            return {SoundOutcome::Result::Failed, "cannot start " + name + ": " + child.error};
        }
        if (child.exit_code == 0) {
            return {SoundOutcome::Result::Played, name};
        }
        if (child.signal != 0) {
            return {SoundOutcome::Result::Failed, name + " was ended by signal " + std::to_string(child.signal)};
        }
        return {SoundOutcome::Result::Failed, name + " exited with status " + std::to_string(child.exit_code)};
    }
    return {SoundOutcome::Result::NoPlayer, "none of aplay, paplay, pw-play, play is installed"};
}

}  // namespace vl::platform
