// The context's frames: this frame's input in, the toolkit's frame with the
// root Ui that the caller draws on, and the frame's output back.
#include <algorithm>
#include <cfloat>
#include <functional>

#include "context_impl.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

void Context::RootDeleter::operator()(Ui* ui) const {
  delete ui;
}

void Context::begin_frame(const FrameInput& input) {
  update_fonts();
  prev_keys_ = input_.keys;
  taken_keys_ = {};
  prev_buttons_ = input_.buttons;
  input_ = input;
  close_popups_under_press(*impl_, input_, prev_buttons_);
  // Escape that closes a popup is taken: the screen under it (a dialog, a
  // selection, a mode) does not also act on it.
  if (key_pressed(Key::Escape) && close_popup_on_escape(*impl_)) take_key_press(Key::Escape);
  output_ = FrameOutput{};
  ++frame_;
  impl_->controls_before.swap(impl_->controls);
  impl_->controls.clear();
  impl_->texts_before.swap(impl_->texts);
  impl_->texts.clear();
  if (impl_->text_rows.begin_frame(frame_)) ++impl_->atlas_epoch;
  if (impl_->icon_sprites.begin_frame(frame_)) ++impl_->atlas_epoch;
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = im(input.screen_size);
  io.DisplayFramebufferScale = {input.pixels_per_point, input.pixels_per_point};
  double dt = impl_->last_time < 0 ? 1.0 / 60 : input.time - impl_->last_time;
  io.DeltaTime = static_cast<float>(std::max(dt, 1e-5));
  io.MousePos = input.pointer ? im(*input.pointer) : ImVec2(-FLT_MAX, -FLT_MAX);
  for (std::size_t i = 0; i < input.buttons.size(); ++i) {
    io.MouseDown[i] = input.buttons[i];
    // The toolkit compares the frame's time with its last press's; make
    // that difference the presses' own. A negative time marks the second
    // press of a double-click, whose next press starts anew.
    if (input.buttons[i] && !prev_buttons_[i] && input.press_gap[i] && io.MouseClickedTime[i] >= 0)
      io.MouseClickedTime[i] = ImGui::GetTime() + io.DeltaTime - *input.press_gap[i];
  }
  install_key_map(io);
  // A press taken by a shortcut stays hidden from the toolkit's widgets
  // for as long as the key is held (else its first held frame would read
  // as a fresh press to them).
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    if (!input.keys[i]) swallowed_keys_[i] = false;
    io.KeysDown[i] = input.keys[i] && !swallowed_keys_[i];
  }
  io.KeyCtrl = input.ctrl;
  io.KeyShift = input.shift;
  io.KeyAlt = input.alt;
  io.MouseWheel = input.wheel;
  io.MouseWheelH = input.wheel_x;
  for (char32_t c : input.characters) io.AddInputCharacter(static_cast<unsigned int>(c));
  // The toolkit's clipboard is the window's, through this context (the
  // runner's back-end sets its own at start; this one wins).
  io.ClipboardUserData = this;
  io.SetClipboardTextFn = [](void* self, const char* text) { static_cast<Context*>(self)->copy_text(text); };
  io.GetClipboardTextFn = [](void* self) -> const char* {
    auto* ctx = static_cast<Context*>(self);
    ctx->impl().clipboard = ctx->clipboard_text();
    return ctx->impl().clipboard.c_str();
  };
  ImGui::NewFrame();
  impl_->focus_at_start = GImGui->ActiveId;
  impl_->modal_at_start = ImGui::GetTopMostPopupModal() != nullptr;
  impl_->modals_shown.clear();
  impl_->in_frame = true;

  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  root_.reset(new Ui(*this, hash_id(0, "root"), Rect{{0, 0}, input.screen_size}, Layout::top_down(), true));
  if (input.cleared && input.cleared->a == 255) root_->set_ground(input.cleared);
}

void Context::take_key_press(Key k) {
  const auto i = static_cast<std::size_t>(k);
  taken_keys_[i] = true;
  swallowed_keys_[i] = true;
  if (impl_->in_frame) {
    ImGuiIO& io = impl_->imgui->IO;
    io.KeysDown[i] = false;
    io.KeysDownDuration[i] = -1;
  }
}

bool Context::wants_keyboard() const {
  return ImGui::GetIO().WantTextInput;
}

Ui& Context::root() {
  return *root_;
}

FrameOutput Context::end_frame() {
  for (auto& hook : frame_end_hooks_) hook();
  close_unshown_modals(*impl_);
  ImGui::End();
  switch (output_.cursor) {
    case CursorIcon::Default:
      break;
    case CursorIcon::PointingHand:
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      break;
    case CursorIcon::Text:
      ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
      break;
    case CursorIcon::Grab:  // GLFW 3.3 has no grab cursor: the hand stands in
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      break;
    case CursorIcon::ResizeHorizontal:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      break;
    case CursorIcon::ResizeVertical:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
      break;
    case CursorIcon::ResizeNwSe:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
      break;
    case CursorIcon::ResizeNeSw:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
      break;
    case CursorIcon::Move:
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
      break;
  }
  ImGui::Render();
  // A text asked for a size or a character not baked yet: the next frame
  // bakes it, and must come even when no input does, or the stand-in stays.
  if (impl_->pending) output_.repaint_after = 0.0;
  impl_->in_frame = false;
  impl_->last_time = input_.time;
  root_.reset();
  return std::move(output_);
}

void* Context::draw_data() {
  ImGui::SetCurrentContext(impl_->imgui);
  return ImGui::GetDrawData();
}

FrameOutput Context::run_frame(const FrameInput& input, const std::function<void(Ui&)>& draw) {
  begin_frame(input);
  draw(root());
  return end_frame();
}

}  // namespace cw::ui
