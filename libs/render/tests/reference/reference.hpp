// The composite shader's maths on the CPU, one pixel at a time: the
// reference that the GPU's pictures are held to, and the baseline of the
// render benchmark. Written from the shader's definition, not from its
// source: bilinear clamp-to-edge sampling at texel centres, trilinear
// sampling of the table, the 64-tap spiral blur and the 14 grade steps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "cw/render/gpu/compositor.hpp"
#include "cw/render/gpu/params.hpp"
#include "cw/render/lut.hpp"

namespace cw::render::reference {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;
};

// RGBA8 pixels, top row first: textures and the target alike.
struct Image {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::vector<std::uint8_t> rgba;

  static Image filled(std::uint32_t width, std::uint32_t height, Rgba color);
};

// A 3D table as the GPU holds it: entries clamped to [0, 1] and rounded to
// half floats, alpha 1.
struct Volume {
  std::uint32_t size = 2;
  std::vector<float> rgba;

  static Volume from_lut(const Lut& lut);
};

Rgba sample(const Image& texture, float u, float v);
Rgba sample(const Volume& table, float u, float v, float w);

// The fragment stage at pixel position (px, py) (a pixel's centre is at
// its coordinates + 0.5): premultiplied RGBA, not yet clamped.
Rgba shade(const Params& params, const Image& texture, const Volume& table, float px, float py);

// One quad drawn into `target` as the pipeline does: the vertex stage's
// quad (padded for shadows, rotated for sprites) covers pixel centres; each
// covered pixel's shade is clamped to [0, 1] and blended with one and one
// minus source alpha, then stored as 8 bits.
void draw(Image& target, const Params& params, const Image& texture, const Volume& table);

// Every draw of a list into a cleared target of width × height (each at
// least 1). `texture_of` gives the CPU pixels of a draw's texture (null for
// none: white) and `table_of` those of its table (null: the identity).
using TextureLookup = std::function<const Image*(const GpuTexture*)>;
using TableLookup = std::function<const Volume*(const LutTexture*)>;
Image render(const std::vector<QuadDraw>& draws, std::uint32_t width, std::uint32_t height,
             const TextureLookup& texture_of, const TableLookup& table_of = {});

}  // namespace cw::render::reference
