// Modal layers: the toolkit's modal popups over the whole window, closed
// when a frame no longer shows them.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "context_impl.hpp"
#include "cw/ui/layout.hpp"

namespace cw::ui {

void close_unshown_modals(Context::Impl& impl) {
  // A modal that this frame did not show is closed (the toolkit would keep
  // it open, and with it the block on everything under it).
  ImGuiContext& g = *GImGui;
  for (int n = 0; n < g.OpenPopupStack.Size; ++n) {
    const ImGuiPopupData& p = g.OpenPopupStack[n];
    const bool ours = p.Window != nullptr && (p.Window->Flags & ImGuiWindowFlags_Modal) != 0;
    if (ours &&
        std::find(impl.modals_shown.begin(), impl.modals_shown.end(), p.PopupId) == impl.modals_shown.end()) {
      ImGui::ClosePopupToLevel(n, false);
      break;
    }
  }
}

void Ui::modal(std::string_view name, AddFn add) {
  // The toolkit's modal popup: it takes the focus when it appears, and its
  // hover and navigation rules keep every window under it from input.
  const std::string label = fmt::format("##modal-{}", name);
  const ImGuiID popup = ImGui::GetID(label.c_str());
  if (!ImGui::IsPopupOpen(popup, ImGuiPopupFlags_None)) {
    ImGui::OpenPopupEx(popup, ImGuiPopupFlags_None);
    // The toolkit hides a popup on the frame it opens: without a next frame
    // (nothing else changing) the modal would never show.
    ctx_->request_repaint();
  }
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(screen);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_ModalWindowDimBg, 0u);  // the caller draws its own backdrop
  const bool open = ImGui::BeginPopupModal(
      label.c_str(), nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  if (!open) return;
  ctx_->impl().modals_shown.push_back(popup);
  Ui layer(*ctx_, hash_id(id_, name), Rect{{0, 0}, {screen.x, screen.y}}, Layout::top_down(), enabled_);
  layer.in_modal_ = true;
  add(layer);
  ImGui::EndPopup();
}

bool Ui::input_blocked() const {
  return !in_modal_ && ctx_->impl().modal_at_start;
}

}  // namespace cw::ui
