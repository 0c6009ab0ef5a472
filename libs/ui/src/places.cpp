/*
 * Remembers a point per id and keeps it in the toolkit's settings. install_place_memory must run
 * first; without it a lookup finds nothing and changes are ignored. An id whose point was
 * forgotten stays in the map with an empty value, which reads as none and is not written out.
 */
#include "cw/ui/places.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "context_impl.hpp"
#include "memory_section.hpp"
#include "place_memory.hpp"

namespace cw::ui {

namespace {

constexpr std::string_view kPlacesMemoryKey = "cw.ui.places";

struct PlaceMemory {
  std::map<std::string, std::optional<Vec2>, std::less<>> points;
};

PlaceMemory* places_of(Context& ctx) {
  auto* held = ctx.memory_get<std::shared_ptr<PlaceMemory>>(kPlacesMemoryKey);
  return held ? held->get() : nullptr;
}

void* read_place_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  auto* memory = static_cast<PlaceMemory*>(handler->UserData);
  auto& entry = memory->points[name];
  // A section read again replaces the old point, even when its Point line is bad or absent.
  entry.reset();
  return &entry;
}

void read_place_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  float x = 0, y = 0;
  // Both numbers must parse and be finite, or the entry is left alone: "Point=3" sets nothing.
  if (std::sscanf(line, "Point=%f,%f", &x, &y) == 2 && std::isfinite(x) && std::isfinite(y))
    *static_cast<std::optional<Vec2>*>(entry) = Vec2{x, y};
}

void write_places(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  auto* memory = static_cast<PlaceMemory*>(handler->UserData);
  for (const auto& [id, point] : memory->points) {
    if (!point) continue;
    out->appendf("[%s][%s]\nPoint=%.6f,%.6f\n\n", handler->TypeName, id.c_str(),
                 static_cast<double>(point->x), static_cast<double>(point->y));
  }
}

}  // namespace

void install_place_memory(Context& ctx) {
  auto memory = std::make_shared<PlaceMemory>();
  ImGuiSettingsHandler handler;
  handler.TypeName = "CwPlace";
  handler.ReadOpenFn = read_place_open;
  handler.ReadLineFn = read_place_line;
  handler.WriteAllFn = write_places;
  // Not owning: the context's memory holds the shared_ptr that keeps this alive for the callbacks.
  handler.UserData = memory.get();
  add_memory_section(ctx, handler);
  ctx.memory_put(kPlacesMemoryKey, std::move(memory));
}

std::optional<Vec2> remembered_point(Context& ctx, std::string_view id) {
  PlaceMemory* memory = places_of(ctx);
  if (memory == nullptr) return std::nullopt;
  auto it = memory->points.find(id);
  return it == memory->points.end() ? std::nullopt : it->second;
}

void remember_point(Context& ctx, std::string_view id, Vec2 point) {
  PlaceMemory* memory = places_of(ctx);
  // The id is written between brackets on a header line, so a closing bracket or a newline in it
  // would spoil the section when read back. Such an id is silently not remembered.
  if (memory == nullptr || id.find_first_of("]\n") != std::string_view::npos) return;
  auto& entry = memory->points[std::string(id)];
  if (entry && entry->x == point.x && entry->y == point.y) return;
  entry = point;
  // MarkIniSettingsDirty acts on ImGui's current context, so ctx has to be made that one first.
  ctx.make_current();
  ImGui::MarkIniSettingsDirty();
}

void forget_point(Context& ctx, std::string_view id) {
  PlaceMemory* memory = places_of(ctx);
  if (memory == nullptr) return;
  auto it = memory->points.find(id);
  // With no point to forget there is nothing to save, so the settings are not marked.
  if (it == memory->points.end() || !it->second) return;
  it->second.reset();
  ctx.make_current();
  ImGui::MarkIniSettingsDirty();
}

}  // namespace cw::ui
