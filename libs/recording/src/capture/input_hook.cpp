#include "cw/recording/capture/input_hook.hpp"

#include <mutex>
#include <thread>

#include "cw/core/threads.hpp"

namespace cw::recording {

struct InputHook::Control {
  std::string display;
  std::mutex mutex;
  bool stopping = false;
  platform::InputListener* listener = nullptr;  // while the hook thread listens
  std::jthread tap;
  std::jthread hook;  // handed over by the tap thread
};

void input_hook_thread(std::shared_ptr<InputHook::Control> control, InputCallback callback,
                       Sender<std::monostate> failure) {
  platform::set_input_callback(std::move(callback));
  auto listener = platform::InputListener::open(control->display);
  if (!listener) {
    (void)failure.try_send(std::monostate{});
    return;
  }
  {
    std::lock_guard lock(control->mutex);
    if (control->stopping) return;
    control->listener = listener->get();
  }
  const bool listened = (*listener)->run();
  {
    std::lock_guard lock(control->mutex);
    control->listener = nullptr;
  }
  if (!listened) (void)failure.try_send(std::monostate{});
}

void input_tap_thread(std::shared_ptr<InputHook::Control> control, InputCallback callback,
                      Sender<bool> verdict) {
  auto [failure_tx, failure_rx] = make_channel<std::monostate>(1);
  // A hook that ends by an exception has failed, as one that cannot listen.
  auto escape_tx = failure_tx;
  auto hook = start_thread(
      "cw-input-hook",
      [control, callback = std::move(callback), tx = std::move(failure_tx)]() mutable {
        input_hook_thread(std::move(control), std::move(callback), std::move(tx));
      },
      [tx = std::move(escape_tx)](const std::string& what) mutable {
        log_escaped("cw-input-hook", what);
        (void)tx.try_send(std::monostate{});
      });
  if (!hook) {
    (void)verdict.try_send(true);
    return;
  }
  {
    std::lock_guard lock(control->mutex);
    control->hook = std::move(*hook);
  }
  auto message = failure_rx.recv_for(input_hook_watch);
  (void)verdict.try_send(received(message) != nullptr);
}

InputHook InputHook::start(InputCallback callback, Sender<bool> verdict, std::string display) {
  auto control = std::make_shared<Control>();
  control->display = std::move(display);
  // A tap that ends by an exception gives the verdict of a failed hook.
  auto tap = start_thread(
      "cw-input-tap",
      [control, callback = std::move(callback), verdict]() mutable {
        input_tap_thread(std::move(control), std::move(callback), std::move(verdict));
      },
      [verdict](const std::string& what) mutable {
        log_escaped("cw-input-tap", what);
        (void)verdict.try_send(true);
      });
  if (!tap) {
    (void)verdict.try_send(true);
  } else {
    control->tap = std::move(*tap);
  }
  return InputHook(std::move(control));
}

void InputHook::stop() {
  if (!control_) return;
  // The tap thread ends within its watch; after it the hook thread is ours.
  if (control_->tap.joinable()) control_->tap.join();
  std::jthread hook;
  {
    std::lock_guard lock(control_->mutex);
    control_->stopping = true;
    if (control_->listener != nullptr) control_->listener->stop();
    hook = std::move(control_->hook);
  }
  if (hook.joinable()) hook.join();
  control_.reset();
}

}  // namespace cw::recording
