#pragma once
// NDI audio sender and receiver. NDI is an outside party's technology with an
// SDK this program does not carry, so on this computer the service is a
// placeholder that reports why it is not available and does nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {

class Ndi {
public:
    // The process-wide object, made once on first use from any thread.
    static Ndi& get();

    bool available() const { return false; }
    std::string why() const;
    std::string libraryPath() const { return {}; }
    std::vector<std::string> sources() const { return {}; }
    void load() {}

    class Sender {
    public:
        explicit Sender(const std::string& source);
        void send(const float* samples, int frames, int channels);
        int connections() const { return 0; }
        bool active() const { return false; }

    private:
        std::vector<float> buffer_;
        std::mutex lock_;
    };

    using AudioFn = std::function<void(const float* samples, int frames, int channels)>;

    class Receiver {
    public:
        // Keeps the callback; no audio ever arrives here, so it is never called.
        Receiver(const std::string& source, AudioFn audio);
        ~Receiver();
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;

        void run(const std::string& source);
        // CLOCK_MONOTONIC in milliseconds: the clock of lastAudioMs.
        static uint64_t GetTickCount64Safe();

        std::atomic<int64_t> framesReceived{0};
        std::atomic<int> sampleRate{0};
        std::atomic<uint64_t> lastAudioMs{0};

    private:
        AudioFn audio_;
        std::thread thread_; // never started
    };

private:
    Ndi() = default;
    std::mutex lock_;
    std::string libraryPath_;
    std::string error_;
};

} // namespace orvane
