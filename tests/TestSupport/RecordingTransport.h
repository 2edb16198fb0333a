#pragma once

#include "Camera/PTZError.h"
#include "Camera/PTZTransport.h"
#include "Camera/SonyCGITransport.h"
#include "Camera/ViscaIPTransport.h"
#include "EventLog.h"
#include "Support/NumberText.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace palomir::test {

// A transport that writes every call to the log ("panTilt 0.3 0.0", "drive zoom 0.4",
// "recall 3", "send autoExposure off", with the camera's host) and is told by its script
// which calls fail, which are held until released, and how long each takes.
class RecordingTransport final : public PTZTransport {
public:
    class Script {
    public:
        explicit Script(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

        EventLog& log() { return *log_; }

        // Calls whose text starts with a prefix fail ("" fails every call). Recalls and stores
        // fail with invalidPreset, everything else with a transport failure.
        void fail(std::string prefix) { change([&] { failing_.push_back(std::move(prefix)); }); }
        // Calls whose text starts with the prefix wait inside the transport until released.
        void hold(std::string prefix) { change([&] { held_.push_back(std::move(prefix)); }); }
        void release(const std::string& prefix) { change([&] { std::erase(held_, prefix); }); }
        void releaseAll()
        {
            change([&] {
                held_.clear();
                failing_.clear();
            });
        }
        void setDelay(std::chrono::milliseconds delay) { change([&] { delay_ = delay; }); }
        // Calls under way right now, and the most there ever were at once.
        int inFlight() const
        {
            std::lock_guard lock(mutex_);
            return inFlight_;
        }
        int mostInFlight() const
        {
            std::lock_guard lock(mutex_);
            return mostInFlight_;
        }

        void call(const std::string& text, const Camera& camera)
        {
            log_->add(text, camera.host);
            std::unique_lock lock(mutex_);
            mostInFlight_ = std::max(mostInFlight_, ++inFlight_);
            wake_.wait(lock, [&] { return !matches(held_, text); });
            auto delay = delay_;
            bool fails = matches(failing_, text);
            lock.unlock();
            std::this_thread::sleep_for(delay);
            lock.lock();
            --inFlight_;
            if (!fails)
                return;
            if (text.starts_with("recall") || text.starts_with("store"))
                throw PTZError::invalidPreset(std::stoll(text.substr(text.find(' ') + 1)));
            throw PTZError::transportFailure("The camera did not answer.");
        }

    private:
        static bool matches(const std::vector<std::string>& prefixes, const std::string& text)
        {
            for (const auto& prefix : prefixes)
                if (text.starts_with(prefix))
                    return true;
            return false;
        }
        template <typename Fn> void change(Fn fn)
        {
            {
                std::lock_guard lock(mutex_);
                fn();
            }
            wake_.notify_all();
        }

        std::shared_ptr<EventLog> log_;
        mutable std::mutex mutex_;
        std::condition_variable wake_;
        std::vector<std::string> failing_;
        std::vector<std::string> held_;
        std::chrono::milliseconds delay_ {0};
        int inFlight_ = 0;
        int mostInFlight_ = 0;
    };

    RecordingTransport(std::shared_ptr<Script> script, CameraProtocol kind = CameraProtocol::panasonicAW)
        : script_(std::move(script)), kind_(kind)
    {
    }

    static std::string number(double value) { return NumberText::shortest(value); }

    CameraProtocol protocolKind() const override { return kind_; }
    // The redelivery of the real transport of its protocol, so the session paces it alike; it
    // joins no pan and tilt and keeps no step positions, as it only writes down calls.
    Capabilities capabilities() const override
    {
        Capabilities borrowed;
        if (kind_ == CameraProtocol::viscaIP)
            borrowed.redelivered = ViscaIPTransport::kCapabilities.redelivered;
        if (kind_ == CameraProtocol::sonyCGI)
            borrowed.redelivered = SonyCGITransport::kCapabilities.redelivered;
        return borrowed;
    }
    void drive(PTZAxis axis, double value, const Camera& camera) const override
    {
        script_->call("drive " + std::string(rawValue(axis)) + " " + number(value), camera);
    }
    void drivePanTilt(double pan, double tilt, const Camera& camera) const override
    {
        script_->call("panTilt " + number(pan) + " " + number(tilt), camera);
    }
    void recallPreset(std::int64_t preset, const Camera& camera) const override
    {
        script_->call("recall " + std::to_string(preset), camera);
    }
    void storePreset(std::int64_t preset, const Camera& camera) const override
    {
        script_->call("store " + std::to_string(preset), camera);
    }
    void send(CameraCommand command, const Camera& camera) const override
    {
        static constexpr const char* kNames[] = {"autoFocus", "autoExposure", "powerOn", "oneTouchFocus"};
        script_->call(std::string("send ") + kNames[static_cast<int>(command.kind())] + (command.on() ? " on" : " off"),
                      camera);
    }
    bool probe(const Camera& camera, Seconds) const noexcept override
    {
        try {
            script_->call("probe", camera);
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    std::shared_ptr<Script> script_;
    CameraProtocol kind_;
};

} // namespace palomir::test
