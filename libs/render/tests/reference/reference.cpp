/*
 * Draws a list of quads in software. render clears a target and hands each draw, in list order, to
 * draw, which finds the pixels whose centres the quad covers and calls shade for their colour.
 * shade picks a formula by mode, with box distances for the shapes and sample for textures and
 * tables. Results are blended into 8-bit pixels at once, so each draw builds on the rounded result
 * of those before it, and their order matters.
 */
#include "reference.hpp"

#include <algorithm>
#include <cmath>

#include "cw/render/gpu/device.hpp"

namespace cw::render::reference {

namespace {

struct V2 {
  float x = 0, y = 0;
};
struct V3 {
  float r = 0, g = 0, b = 0;
};

V2 operator+(V2 a, V2 b) {
  return {a.x + b.x, a.y + b.y};
}
V2 operator-(V2 a, V2 b) {
  return {a.x - b.x, a.y - b.y};
}
V2 operator*(V2 a, float s) {
  return {a.x * s, a.y * s};
}
V2 operator*(V2 a, V2 b) {
  return {a.x * b.x, a.y * b.y};
}
V2 operator/(V2 a, V2 b) {
  return {a.x / b.x, a.y / b.y};
}
V3 operator+(V3 a, V3 b) {
  return {a.r + b.r, a.g + b.g, a.b + b.b};
}
V3 operator-(V3 a, V3 b) {
  return {a.r - b.r, a.g - b.g, a.b - b.b};
}
V3 operator*(V3 a, V3 b) {
  return {a.r * b.r, a.g * b.g, a.b * b.b};
}
V3 operator*(V3 a, float s) {
  return {a.r * s, a.g * s, a.b * s};
}
V3 operator+(V3 a, float s) {
  return {a.r + s, a.g + s, a.b + s};
}
V3 splat(float s) {
  return {s, s, s};
}
V3 rgb_of(const Vec4f& v) {
  return {v[0], v[1], v[2]};
}
V3 rgb_of(const Rgba& v) {
  return {v.r, v.g, v.b};
}
V2 xy(const Vec4f& v) {
  return {v[0], v[1]};
}
V2 zw(const Vec4f& v) {
  return {v[2], v[3]};
}
V2 v2(const Vec2f& v) {
  return {v[0], v[1]};
}

// Rounding down keeps negative input in range too: -0.25 gives 0.75.
float fract(float x) {
  return x - std::floor(x);
}
float mixf(float a, float b, float t) {
  return a + (b - a) * t;
}
// t is not limited to [0, 1]: the grade passes weights above 1 to push a colour away from grey.
V3 mix3(V3 a, V3 b, float t) {
  return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t)};
}
// If lo is above hi the result is hi, where std::clamp would have undefined behaviour.
float clampf(float x, float lo, float hi) {
  return std::min(std::max(x, lo), hi);
}
V3 clamp3(V3 c, float lo, float hi) {
  return {clampf(c.r, lo, hi), clampf(c.g, lo, hi), clampf(c.b, lo, hi)};
}

// Equal edges make a hard step instead of dividing zero by zero; a shadow with blur 0 gets its
// sharp border this way.
float smooth_step(float e0, float e1, float x) {
  if (e1 == e0) return x < e0 ? 0.0f : 1.0f;
  const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Signed distance to a rounded box centred on the origin: negative inside, 0 on the edge. The
// radius is held to half the shorter side. With half {10, 5} and r 2, the point {13, 0} gives e =
// {5, -3} and 5 + 0 - 2 = 3 pixels outside; the centre gives 0 - 3 - 2 = -5.
float sd_round_box(V2 p, V2 half, float r) {
  const float rr = std::min(r, std::min(half.x, half.y));
  const V2 e{std::fabs(p.x) - half.x + rr, std::fabs(p.y) - half.y + rr};
  return std::hypot(std::max(e.x, 0.0f), std::max(e.y, 0.0f)) + std::min(std::max(e.x, e.y), 0.0f) - rr;
}

// Stops hold their position in the fourth number and must ascend, since a later segment overwrites
// the result of an earlier one. With stops at 0, 0.5 and 1, t = 0.75 first yields the second
// colour, then a half-way mix of the second and third. Before the first stop and past the last,
// the end colours hold.
V3 gradient_color(const Params& P, float t) {
  t = clampf(t, 0.0f, 1.0f);
  V3 c = rgb_of(P.stops[0]);
  for (std::uint32_t i = 1; i < P.stop_count && i < 8; ++i) {
    const Vec4f& a = P.stops[i - 1];
    const Vec4f& b = P.stops[i];
    // The lower bound on the width lets two stops share a position: the colour then jumps there
    // rather than dividing by zero.
    const float f = clampf((t - a[3]) / std::max(b[3] - a[3], 1e-5f), 0.0f, 1.0f);
    if (t >= a[3]) c = mix3(rgb_of(a), rgb_of(b), f);
  }
  return c;
}

// Interleaved gradient noise: a value in [0, 1) that depends on the position alone, so a picture
// comes out the same on each run.
float ign(V2 p) {
  return fract(52.9829189f * fract(0.06711056f * p.x + 0.00583715f * p.y));
}

// P.extra holds the blur radius in texture coordinates for each axis, and grad_start and grad_end
// serve here as the corners of the area that may be sampled. The per-pixel phase turns the spiral,
// which trades visible rings for fine noise.
Rgba blurred(const Params& P, const Image& tex, V2 tuv, V2 px) {
  const float phase = ign(px) * 6.28318530f;
  Rgba sum;
  float weights = 0;
  for (int i = 0; i < 64; ++i) {
    // The square root spreads the taps evenly over the disc's area, from radius 0.09 for the first
    // to 0.996 for the last; without it they would crowd the centre. The angle step below is the
    // golden angle.
    const float r = std::sqrt((static_cast<float>(i) + 0.5f) / 64.0f);
    const float angle = static_cast<float>(i) * 2.39996323f + phase;
    const V2 offset = V2{std::cos(angle), std::sin(angle)} * r;
    const float w = std::exp(-2.0f * r * r);
    const V2 t = tuv + offset * xy(P.extra);
    const Rgba s =
        sample(tex, clampf(t.x, P.grad_start[0], P.grad_end[0]), clampf(t.y, P.grad_start[1], P.grad_end[1]));
    sum.r += w * s.r;
    sum.g += w * s.g;
    sum.b += w * s.b;
    sum.a += w * s.a;
    weights += w;
  }
  // Dividing by the summed weights keeps a flat area at its own colour.
  return {sum.r / weights, sum.g / weights, sum.b / weights, sum.a / weights};
}

float luma(V3 c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// Rotates the two chroma axes of YIQ and leaves y alone. Greys have i = q = 0 and stay as they
// are. The rounded coefficients do not invert exactly (red comes back as about 0.9998 at 0 turns),
// so the caller skips a zero hue.
V3 rotate_hue(V3 c, float turns) {
  const float y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
  const float i = 0.596f * c.r - 0.274f * c.g - 0.322f * c.b;
  const float q = 0.211f * c.r - 0.523f * c.g + 0.312f * c.b;
  const float a = turns * 6.28318530f;
  const float i2 = std::cos(a) * i - std::sin(a) * q;
  const float q2 = std::sin(a) * i + std::cos(a) * q;
  return {y + 0.956f * i2 + 0.621f * q2, y - 0.272f * i2 - 0.647f * q2, y - 1.106f * i2 + 1.703f * q2};
}

// The steps do not commute, so their order is part of the result. Values may leave [0, 1] between
// steps; only the table lookup and the end clamp all channels.
V3 camera_grade(const Params& P, const Image& tex, const Volume& table, V3 c, V2 tuv, V2 px) {
  // 1. sharpen
  const float sharpen = P.grade_c[3];
  // Sharpening comes first because the neighbours are read ungraded from the texture and must be
  // compared with an ungraded c. With c = 0.6, a neighbour mean of 0.5 and sharpen 1, the result
  // is 0.6 + 0.1 * 1.5 = 0.75; flat areas do not change.
  if (sharpen > 0) {
    const float dx = P.grade_d[1], dy = P.grade_d[2];
    const V3 n = rgb_of(sample(tex, tuv.x + dx, tuv.y)) + rgb_of(sample(tex, tuv.x - dx, tuv.y)) +
                 rgb_of(sample(tex, tuv.x, tuv.y + dy)) + rgb_of(sample(tex, tuv.x, tuv.y - dy));
    c = c + (c - n * 0.25f) * (sharpen * 1.5f);
  }
  // 2. white balance
  const float t = P.grade_a[0], m = P.grade_a[1];
  // Positive t raises red and lowers blue (t = 1 gives 1.25, 1, 0.75); positive m lowers green and
  // raises the other two.
  c = c * V3{1.0f + 0.25f * t + 0.12f * m, 1.0f - 0.2f * m, 1.0f - 0.25f * t + 0.12f * m};
  // 3. offset, 4. lift
  c = c + rgb_of(P.grade_offset);
  // Lift moves black by its full amount and leaves 1 in place, because it is scaled by the
  // distance to white.
  c = c + rgb_of(P.grade_lift) * (splat(1.0f) - c);
  // 5. gamma
  c = {std::pow(std::max(c.r, 0.0f), P.grade_gamma[0]), std::pow(std::max(c.g, 0.0f), P.grade_gamma[1]),
       std::pow(std::max(c.b, 0.0f), P.grade_gamma[2])};
  // 6. gain, 7. contrast about the pivot
  c = c * rgb_of(P.grade_gain);
  // The pivot maps to itself: with contrast 2 and pivot 0.5, 0.6 becomes 0.7.
  c = (c - splat(P.grade_a[3])) * P.grade_a[2] + P.grade_a[3];
  // 8. shadows and highlights
  const float y0 = clampf(luma(c), 0.0f, 1.0f);
  // Both lines weigh by y0, measured before either acts, so the shadow shift does not change how
  // much highlight is added. At y0 = 0.25 a full shadow setting adds 0.3 * 0.5625 = 0.169, a full
  // highlight setting only 0.019.
  c = c + P.grade_b[0] * 0.3f * (1.0f - y0) * (1.0f - y0);
  c = c + P.grade_b[1] * 0.3f * y0 * y0;
  // 9. colour boost
  const float y1 = luma(c);
  const float sat = clampf(std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}), 0.0f, 1.0f);
  // Weak colours get most of the boost: the factor shrinks to 1 as the spread between the channels
  // reaches 1.
  c = mix3(splat(y1), c, 1.0f + P.grade_b[2] * (1.0f - sat));
  // 10. saturation
  c = mix3(splat(luma(c)), c, P.grade_b[3]);
  // 11. hue
  if (P.grade_c[0] != 0) c = rotate_hue(c, P.grade_c[0]);
  // 12. look-up table
  if (P.grade_c[1] > 0) {
    const float n = P.grade_d[0];
    // Maps [0, 1] onto the centres of the first and last table entries. For n = 2 that is 0.25 to
    // 0.75; without it the ends would fall in the clamped border and flatten the table's response.
    // n must match the size of the table passed in.
    const V3 k = clamp3(c, 0.0f, 1.0f) * ((n - 1.0f) / n) + 0.5f / n;
    const Rgba l = sample(table, k.r, k.g, k.b);
    c = mix3(c, rgb_of(l), P.grade_c[1]);
  }
  // 13. grain
  if (P.grade_c[2] > 0) {
    const float seed = P.grade_d[3];
    // The seed shifts the noise pattern, so each seed has its own grain. Subtracting 0.5 centres
    // it on zero, and the same amount goes to all three channels: at most 0.09 either way at full
    // strength.
    const float g = ign(px + V2{seed * 17.0f, seed * 29.0f}) - 0.5f;
    c = c + g * P.grade_c[2] * 0.18f;
  }
  // 14. clamp
  return clamp3(c, 0.0f, 1.0f);
}

Rgba scale(Rgba s, float k) {
  return {s.r * k, s.g * k, s.b * k, s.a * k};
}

// Halves round up: 0.5 * 255 = 127.5 is stored as 128.
std::uint8_t to_unorm8(float v) {
  return static_cast<std::uint8_t>(std::lround(clampf(v, 0.0f, 1.0f) * 255.0f));
}

}  // namespace

Image Image::filled(std::uint32_t width, std::uint32_t height, Rgba color) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = to_unorm8(color.r);
    image.rgba[i + 1] = to_unorm8(color.g);
    image.rgba[i + 2] = to_unorm8(color.b);
    image.rgba[i + 3] = to_unorm8(color.a);
  }
  return image;
}

Volume Volume::from_lut(const Lut& lut) {
  Volume v{lut.size, {}};
  const std::size_t n = std::size_t{lut.size} * lut.size * lut.size;
  v.rgba.resize(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float x = lut.entries[i * 3 + c];
      // The comparison is false for NaN, which therefore becomes 0 instead of passing through
      // std::min.
      v.rgba[i * 4 + c] = gpu::from_half(gpu::to_half(x >= 0.0f ? std::min(x, 1.0f) : 0.0f));
    }
    v.rgba[i * 4 + 3] = 1.0f;
  }
  return v;
}

Rgba sample(const Image& texture, float u, float v) {
  const int w = static_cast<int>(texture.width), h = static_cast<int>(texture.height);
  // Texel centres lie at half positions. In a texture 2 wide, u = 0.25 gives x = 0, texel 0 alone,
  // and u = 0.5 mixes both equally. At u = 0, x = -0.5 and floor gives -1, which texel() clamps
  // back to 0; a plain cast would truncate to 0 and leave a negative weight.
  const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
  const float fx = std::floor(x), fy = std::floor(y);
  const float ax = x - fx, ay = y - fy;
  auto texel = [&](int i, int j, int c) {
    i = std::clamp(i, 0, w - 1);
    j = std::clamp(j, 0, h - 1);
    return static_cast<float>(texture.rgba[(static_cast<std::size_t>(j) * w + i) * 4 + c]) / 255.0f;
  };
  const int i0 = static_cast<int>(fx), j0 = static_cast<int>(fy);
  float out[4];
  for (int c = 0; c < 4; ++c) {
    const float top = mixf(texel(i0, j0, c), texel(i0 + 1, j0, c), ax);
    const float bottom = mixf(texel(i0, j0 + 1, c), texel(i0 + 1, j0 + 1, c), ax);
    out[c] = mixf(top, bottom, ay);
  }
  return {out[0], out[1], out[2], out[3]};
}

Rgba sample(const Volume& table, float u, float v, float w) {
  const int n = static_cast<int>(table.size);
  float pos[3] = {u * static_cast<float>(n) - 0.5f, v * static_cast<float>(n) - 0.5f,
                  w * static_cast<float>(n) - 0.5f};
  int i0[3];
  float a[3];
  for (int k = 0; k < 3; ++k) {
    const float f = std::floor(pos[k]);
    i0[k] = static_cast<int>(f);
    a[k] = pos[k] - f;
  }
  auto texel = [&](int i, int j, int l, int c) {
    i = std::clamp(i, 0, n - 1);
    j = std::clamp(j, 0, n - 1);
    l = std::clamp(l, 0, n - 1);
    // The first coordinate varies fastest, the same order as the table entries that from_lut
    // copies, so red goes in u, green in v and blue in w.
    return table.rgba[((static_cast<std::size_t>(l) * n + j) * n + i) * 4 + c];
  };
  float out[4];
  for (int c = 0; c < 4; ++c) {
    float plane[2];
    for (int dl = 0; dl < 2; ++dl) {
      const float top =
          mixf(texel(i0[0], i0[1], i0[2] + dl, c), texel(i0[0] + 1, i0[1], i0[2] + dl, c), a[0]);
      const float bottom =
          mixf(texel(i0[0], i0[1] + 1, i0[2] + dl, c), texel(i0[0] + 1, i0[1] + 1, i0[2] + dl, c), a[0]);
      plane[dl] = mixf(top, bottom, a[1]);
    }
    out[c] = mixf(plane[0], plane[1], a[2]);
  }
  return {out[0], out[1], out[2], out[3]};
}

// Fields of P change meaning with the mode: extra, stops, grad_start and grad_end are each read
// differently below. The position is that of the unrotated quad, as draw has already undone any
// rotation.
Rgba shade(const Params& P, const Image& tex, const Volume& table, float pxx, float pxy) {
  const V2 px{pxx, pxy};
  const V2 centre = xy(P.dst) + zw(P.dst) * 0.5f;
  const V2 half = zw(P.dst) * 0.5f;
  const V2 p = px - centre;
  const float sd = sd_round_box(p, half, P.radius);
  V2 q = (px - xy(P.dst)) / zw(P.dst);
  // Only the texture coordinate flips; the box distance uses p, so the shape stays put.
  if (P.mirror == 1) q.x = 1.0f - q.x;
  const V2 tuv = xy(P.uv) + (zw(P.uv) - xy(P.uv)) * q;
  // A ramp one pixel wide, centred on the edge: 1 at half a pixel inside, 0.5 on the edge, 0 at
  // half a pixel outside.
  const float coverage = 1.0f - smooth_step(-0.5f, 0.5f, sd);
  switch (P.mode) {
    case 2: {
      const V2 d = v2(P.grad_end) - v2(P.grad_start);
      const V2 rel = px / v2(P.out_size) - v2(P.grad_start);
      // Projects the position, as a fraction of the whole output, onto the gradient's line. If
      // both ends coincide the numerator is 0 too, so t is 0 and the first stop's colour fills the
      // quad.
      const float t = (rel.x * d.x + rel.y * d.y) / std::max(d.x * d.x + d.y * d.y, 1e-6f);
      const V3 c = gradient_color(P, t);
      return scale({c.r, c.g, c.b, 1.0f}, P.alpha);
    }
    case 3: {
      // grad_start is the shadow's offset here: the body is the box moved by it.
      const float sd_body = sd_round_box(p - v2(P.grad_start), half, P.radius);
      // With blur 20 the shadow is full from 10 pixels inside the body's edge, about 0.74 on the
      // edge and gone 20 pixels outside.
      float k = 1.0f - smooth_step(-P.blur * 0.5f, P.blur, sd_body);
      if (P.extra[0] > 0) {
        // This fade is measured from the unmoved box, and squaring leaves a quarter of the
        // strength at half of the distance extra[0].
        const float fall = 1.0f - clampf(sd / P.extra[0], 0.0f, 1.0f);
        k *= fall * fall;
      }
      const float a = k * P.alpha;
      return {P.color[0] * a, P.color[1] * a, P.color[2] * a, a};
    }
    case 0: {
      const float a = coverage * P.alpha * P.color[3];
      return {P.color[0] * a, P.color[1] * a, P.color[2] * a, a};
    }
    case 4: {
      const Rgba s = sample(tex, tuv.x, tuv.y);
      // Sampling clamps to the edge, so without this test the border texels would repeat outside
      // the quad. The whole sample, alpha included, is scaled, which treats the texture as
      // premultiplied.
      const float inside = (q.x >= 0 && q.x <= 1 && q.y >= 0 && q.y <= 1) ? 1.0f : 0.0f;
      return scale(s, P.alpha * inside);
    }
    case 5: {
      const Rgba b = blurred(P, tex, tuv, px);
      const V3 rgb = mix3(rgb_of(b), rgb_of(P.color), P.extra[2]);
      const float a = coverage * P.alpha;
      return {rgb.r * a, rgb.g * a, rgb.b * a, a};
    }
    case 6: {
      float outside = 1.0f;
      for (std::uint32_t i = 0; i < P.stop_count && i < 8; ++i) {
        // In this mode the stops are holes given as x, y, width and height. Multiplying what each
        // hole leaves keeps overlapping ones from being subtracted twice.
        const Vec4f& h = P.stops[i];
        const float inside =
            1.0f - smooth_step(-0.5f, 0.5f, sd_round_box(px - (xy(h) + zw(h) * 0.5f), zw(h) * 0.5f, 0.0f));
        outside *= 1.0f - inside;
      }
      const float a = coverage * outside * P.color[3] * P.alpha;
      return {P.color[0] * a, P.color[1] * a, P.color[2] * a, a};
    }
    case 7: {
      const float d = std::hypot(p.x, p.y);
      const float r = P.extra[0], w = P.extra[1];
      const float disc = 1.0f - smooth_step(r - 0.75f, r + 0.75f, d);
      // The ring is full within w of the radius on both sides and fades over one more pixel: r =
      // 10 and w = 2 fill 8 to 12 and end at 7 and 13.
      const float ring = w > 0 ? 1.0f - smooth_step(w, w + 1.0f, std::fabs(d - r)) : 0.0f;
      const Vec4f& edge = P.stops[0];
      const float e = ring * edge[3];
      // The fill counts only where the ring leaves room, as if the ring were laid over the disc.
      const float fa = disc * (1.0f - e) * P.color[3];
      return {(edge[0] * e + P.color[0] * fa) * P.alpha, (edge[1] * e + P.color[1] * fa) * P.alpha,
              (edge[2] * e + P.color[2] * fa) * P.alpha, (e + fa) * P.alpha};
    }
    case 8: {
      const Rgba s =
          (P.extra[0] > 0 || P.extra[1] > 0) ? blurred(P, tex, tuv, px) : sample(tex, tuv.x, tuv.y);
      return scale(s, coverage * P.alpha);
    }
    default: {
      const Rgba s = sample(tex, tuv.x, tuv.y);
      V3 rgb = rgb_of(s);
      // Grading runs on the plain colour, before coverage and alpha multiply it; its curves would
      // give darker edges other colours. The texture's own alpha is not used in this mode.
      if (P.grade == 1) rgb = camera_grade(P, tex, table, rgb, tuv, px);
      const float a = coverage * P.alpha;
      return {rgb.r * a, rgb.g * a, rgb.b * a, a};
    }
  }
}

void draw(Image& target, const Params& P, const Image& tex, const Volume& table) {
  // A shadow reaches beyond its box, so its quad grows on all sides: blur 10 with offset {0, -8}
  // gives 30 + 8 + 1 = 39 pixels.
  float pad = 0;
  if (P.mode == 3)
    pad = P.blur * 3.0f + std::max(std::fabs(P.grad_start[0]), std::fabs(P.grad_start[1])) + 1.0f;
  const V2 origin = xy(P.dst) - V2{pad, pad};
  const V2 size = zw(P.dst) + V2{2 * pad, 2 * pad};
  const bool rotated = P.mode == 4 && P.rotation != 0;
  const V2 pivot = v2(P.pivot);
  const float cs = std::cos(P.rotation), sn = std::sin(P.rotation);
  // Bounds of the quad where it lands on the target.
  float x0 = origin.x, y0 = origin.y, x1 = origin.x + size.x, y1 = origin.y + size.y;
  if (rotated) {
    // Starts with empty bounds and widens them to take in the four turned corners.
    x0 = y0 = INFINITY;
    x1 = y1 = -INFINITY;
    for (V2 c : {V2{0, 0}, V2{1, 0}, V2{0, 1}, V2{1, 1}}) {
      const V2 l = origin + c * size - pivot;
      const V2 w = pivot + V2{cs * l.x - sn * l.y, sn * l.x + cs * l.y};
      x0 = std::min(x0, w.x);
      y0 = std::min(y0, w.y);
      x1 = std::max(x1, w.x);
      y1 = std::max(y1, w.y);
    }
  }
  const int W = static_cast<int>(target.width), H = static_cast<int>(target.height);
  // These bounds only limit the loop to the target and may be a pixel too wide; the test inside
  // decides what is covered.
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0))),
            iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ix1 = std::min(W, static_cast<int>(std::ceil(x1)) + 1),
            iy1 = std::min(H, static_cast<int>(std::ceil(y1)) + 1);
  for (int y = iy0; y < iy1; ++y) {
    for (int x = ix0; x < ix1; ++x) {
      V2 local{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
      // Turns the pixel back into the quad's own frame: the signs of sn are the reverse of those
      // used for the corners.
      if (rotated) {
        const V2 l = local - pivot;
        local = pivot + V2{cs * l.x + sn * l.y, -sn * l.x + cs * l.y};
      }
      // The far edges are excluded, so two quads that share an edge never both draw a centre lying
      // on it. Written as a negation, the test also skips a position that is NaN.
      if (!(local.x >= origin.x && local.x < origin.x + size.x && local.y >= origin.y &&
            local.y < origin.y + size.y))
        continue;
      const Rgba s = shade(P, tex, table, local.x, local.y);
      // Clamping comes before the blend, since an alpha above 1 would make the target's share
      // negative.
      const float src[4] = {clampf(s.r, 0, 1), clampf(s.g, 0, 1), clampf(s.b, 0, 1), clampf(s.a, 0, 1)};
      std::uint8_t* d = &target.rgba[(static_cast<std::size_t>(y) * W + x) * 4];
      for (int c = 0; c < 4; ++c)
        d[c] = to_unorm8(src[c] + static_cast<float>(d[c]) / 255.0f * (1.0f - src[3]));
    }
  }
}

Image render(const std::vector<QuadDraw>& draws, std::uint32_t width, std::uint32_t height,
             const TextureLookup& texture_of, const TableLookup& table_of) {
  Image target =
      Image::filled(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1), {0, 0, 0, 0});
  // Built on the first call and shared by later ones.
  static const Image white = Image::filled(1, 1, {1, 1, 1, 1});
  static const Volume identity = Volume::from_lut(Lut::identity(2));
  for (const QuadDraw& d : draws) {
    // texture_of must be callable once a draw has a texture. table_of may be empty and is tested
    // first, because calling an empty std::function throws.
    const Image* tex = d.texture ? texture_of(d.texture.get()) : nullptr;
    const Volume* table = d.lut && table_of ? table_of(d.lut.get()) : nullptr;
    draw(target, d.params, tex ? *tex : white, table ? *table : identity);
  }
  return target;
}

}  // namespace cw::render::reference
