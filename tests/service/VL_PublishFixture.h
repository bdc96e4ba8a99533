#pragma once
// A stand-in for the service's public area: files published under a fresh publisher key, each
// with its NAME.sig, served through the download fetch function without any network. The
// program's folders go to a temp folder, and every shared value is put back afterwards.

#include "core/runtime/VL_G.h"
#include "core/runtime/VL_Global.h"
#include "core/runtime/VL_Paths.h"
#include "core/runtime/VL_Shutdown.h"
#include "service/VL_Download.h"
#include "support/VL_TempDir.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace vl::test {

class Publisher {
public:
    Publisher() : keys_(make_publisher_key_pair()), state_(std::make_shared<State>()) {
        G_CORVANE_HOST.set("service.test");
        G_PublisherKey.set(keys_.public_key_hex);
        set_download_fetch([state = state_](const FetchRequest& request) {
            std::lock_guard lock(state->mutex);
            state->fetched.push_back(request.path);
            state->user_agents.push_back(request.user_agent);
            const auto it = state->files.find(request.path);
            if (it == state->files.end()) {
                return FetchResult{true, 404, "not found", {}};
            }
            return it->second;
        });
    }
    ~Publisher() { set_download_fetch({}); }

    /// Publishes `bytes` at `path` with the signature of its own name.
    void publish(const std::string& path, const std::string& bytes) {
        publish_signed_as(path, bytes, published_name(path));
    }
    /// Publishes with a signature made for another name (one firmware passed off as the other).
    void publish_signed_as(const std::string& path, const std::string& bytes, const std::string& signed_name) {
        put(path, FetchResult{true, 200, bytes, {}});
        put(path + ".sig", FetchResult{true, 200, sign_published_file(signed_name, bytes, keys_.secret_key), {}});
    }
    void put(const std::string& path, FetchResult answer) {
        std::lock_guard lock(state_->mutex);
        state_->files[path] = std::move(answer);
    }
    void remove(const std::string& path) {
        std::lock_guard lock(state_->mutex);
        state_->files.erase(path);
    }
    std::vector<std::string> fetched() const {
        std::lock_guard lock(state_->mutex);
        return state_->fetched;
    }
    std::vector<std::string> user_agents() const {
        std::lock_guard lock(state_->mutex);
        return state_->user_agents;
    }
    const PublisherKeyPair& keys() const { return keys_; }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, FetchResult> files;
        std::vector<std::string> fetched;
        std::vector<std::string> user_agents;
    };
    PublisherKeyPair keys_;
    std::shared_ptr<State> state_;
};

/// The program's folders in a temp folder, shared values at their defaults before and after.
class ProgramFolder {
public:
    ProgramFolder() {
        reset_globals_to_defaults();
        set_base_path(dir_.path());
    }
    ~ProgramFolder() {
        set_base_path({});
        reset_globals_to_defaults();
    }
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
};

}  // namespace vl::test
