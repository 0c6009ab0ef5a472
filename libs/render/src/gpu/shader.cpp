/*
 * Holds the GLSL of the quad compositor and chooses, for each draw, the variant of it to compile.
 * `variant_of` reduces a draw's Params to a mode, a count and feature flags;
 * `composite_fragment_source` turns these into defines in front of the shared fragment body, so
 * that choices which hold for the whole draw are settled by the compiler and not at each fragment.
 * One vertex source serves every variant. Both stages declare the same std140 block, so a change
 * to a field must be made in the C++ Params as well, at the same offset.
 */
#include "shader.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace cw::render::detail {

// Shared by both stages: the uniform block, laid out as the C++ Params.
#define CW_PARAMS_BLOCK                                                                 \
  "layout(std140) uniform Params {\n"                                                   \
  "  vec2 out_size;\n  vec2 pivot;\n  vec4 dst;\n  vec4 uv;\n"                          \
  "  float radius;\n  uint mode;\n  float blur;\n  float alpha;\n"                      \
  "  vec4 color;\n  vec2 grad_start;\n  vec2 grad_end;\n"                               \
  "  float rotation;\n  uint mirror;\n  uint stop_count;\n  uint grade;\n"              \
  "  vec4 extra;\n  vec4 stops[8];\n"                                                   \
  "  vec4 grade_lift;\n  vec4 grade_gamma;\n  vec4 grade_gain;\n  vec4 grade_offset;\n" \
  "  vec4 grade_a;\n  vec4 grade_b;\n  vec4 grade_c;\n  vec4 grade_d;\n"                \
  "} P;\n"

// The corners come from gl_VertexID, six for two triangles, so no vertex attributes are read. In
// mode 3 `grad_start` is the shadow's offset and the quad grows on each side: blur 10 with offset
// (4, -6) gives 10 × 3 + 6 + 1 = 37 pixels. The texture coordinate then runs past the `uv`
// rectangle, as it is worked out from the unpadded `dst`. Only mode 4 rotates, and `v_px` keeps
// the position before rotation, so the fragment stage measures in the quad's own axes.
const char* const composite_vertex_source = "#version 330 core\n" CW_PARAMS_BLOCK R"glsl(
out vec2 v_px;
out vec2 v_uv;

const vec2 corners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(0.0, 1.0),
                                vec2(0.0, 1.0), vec2(1.0, 0.0), vec2(1.0, 1.0));

vec2 rot(vec2 v, float a) {
  return vec2(cos(a) * v.x - sin(a) * v.y, sin(a) * v.x + cos(a) * v.y);
}

void main() {
  vec2 c = corners[gl_VertexID];
  float pad = 0.0;
  if (P.mode == 3u) pad = P.blur * 3.0 + max(abs(P.grad_start.x), abs(P.grad_start.y)) + 1.0;
  vec2 origin = P.dst.xy - vec2(pad);
  vec2 size = P.dst.zw + vec2(2.0 * pad);
  vec2 local = origin + c * size;
  vec2 world = local;
  if (P.mode == 4u && P.rotation != 0.0) world = P.pivot + rot(local - P.pivot, P.rotation);
  // Pixel row 0 is memory row 0 of the target, so y is not flipped here:
  // texture row 0, target row 0 and read-back row 0 are all the top.
  gl_Position = vec4(world.x / P.out_size.x * 2.0 - 1.0, world.y / P.out_size.y * 2.0 - 1.0, 0.0, 1.0);
  v_px = local;
  // Where the fragment samples: affine in the pixel, so interpolated.
  vec2 q = (local - P.dst.xy) / P.dst.zw;
  if (P.mirror == 1u) q.x = 1.0 - q.x;
  v_uv = P.uv.xy + (P.uv.zw - P.uv.xy) * q;
}
)glsl";

// Not compilable alone: it needs the CW_ defines. Fields change meaning with the mode:
// `grad_start` and `grad_end` are the gradient's ends in mode 2 but the limits for blur taps in
// modes 5 and 8; `stops` holds colours in mode 2, hole rectangles in mode 6 and the ring's colour
// in mode 7. `sd_round_box` is negative inside, so coverage is 1 at -0.5, 0.5 on the edge and 0 at
// 0.5. A shadow with blur 10 is full up to 5 pixels inside its body, half at 2.5 outside and gone
// at 10. The blur turns its taps per pixel, trading banding for noise.
const char* const composite_fragment_body = CW_PARAMS_BLOCK R"glsl(
in vec2 v_px;
in vec2 v_uv;
out vec4 frag;

uniform sampler2D tex;
uniform sampler3D lut;

// smoothstep with the Hermite formula itself: GLSL leaves equal edges
// undefined, here they give a step at the edge.
float smooth_step(float e0, float e1, float x) {
  if (e1 == e0) return x < e0 ? 0.0 : 1.0;
  float t = clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

float sd_round_box(vec2 p, vec2 half_size, float r) {
  float rr = min(r, min(half_size.x, half_size.y));
  vec2 e = abs(p) - half_size + vec2(rr);
  return length(max(e, vec2(0.0))) + min(max(e.x, e.y), 0.0) - rr;
}

vec3 gradient_color(float t) {
  t = clamp(t, 0.0, 1.0);
  vec3 c = P.stops[0].rgb;
  // The variant's count of stops: constant, so the loop unrolls.
  for (int i = 1; i < CW_COUNT; ++i) {
    vec4 a = P.stops[i - 1];
    vec4 b = P.stops[i];
    float f = clamp((t - a.w) / max(b.w - a.w, 1e-5), 0.0, 1.0);
    if (t >= a.w) c = mix(a.rgb, b.rgb, f);
  }
  return c;
}

float ign(vec2 p) {
  return fract(52.9829189 * fract(0.06711056 * p.x + 0.00583715 * p.y));
}

vec4 blurred(vec2 tuv, vec2 px) {
  float phase = ign(px) * 6.28318530;
  vec4 sum = vec4(0.0);
  float weights = 0.0;
  for (int i = 0; i < 64; ++i) {
    float r = sqrt((float(i) + 0.5) / 64.0);
    float angle = float(i) * 2.39996323 + phase;
    vec2 offset = vec2(cos(angle), sin(angle)) * r;
    float w = exp(-2.0 * r * r);
    vec2 tap = clamp(tuv + offset * P.extra.xy, P.grad_start, P.grad_end);
    sum += w * textureLod(tex, tap, 0.0);
    weights += w;
  }
  return sum / weights;
}

float luma(vec3 c) {
  return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

vec3 rotate_hue(vec3 c, float turns) {
  float y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  float i = 0.596 * c.r - 0.274 * c.g - 0.322 * c.b;
  float q = 0.211 * c.r - 0.523 * c.g + 0.312 * c.b;
  float a = turns * 6.28318530;
  float i2 = cos(a) * i - sin(a) * q;
  float q2 = sin(a) * i + cos(a) * q;
  return vec3(y + 0.956 * i2 + 0.621 * q2, y - 0.272 * i2 - 0.647 * q2, y - 1.106 * i2 + 1.703 * q2);
}

vec3 camera_grade(vec3 c, vec2 tuv, vec2 px) {
#if CW_SHARPEN
  float sharpen = P.grade_c.w;
  {
    vec3 n = textureLod(tex, tuv + vec2(P.grade_d.y, 0.0), 0.0).rgb +
             textureLod(tex, tuv - vec2(P.grade_d.y, 0.0), 0.0).rgb +
             textureLod(tex, tuv + vec2(0.0, P.grade_d.z), 0.0).rgb +
             textureLod(tex, tuv - vec2(0.0, P.grade_d.z), 0.0).rgb;
    c = c + (c - n * 0.25) * sharpen * 1.5;
  }
#endif
  float t = P.grade_a.x;
  float m = P.grade_a.y;
  c = c * vec3(1.0 + 0.25 * t + 0.12 * m, 1.0 - 0.2 * m, 1.0 - 0.25 * t + 0.12 * m);
  c = c + P.grade_offset.rgb;
  c = c + P.grade_lift.rgb * (vec3(1.0) - c);
#if CW_GAMMA
  c = pow(max(c, vec3(0.0)), P.grade_gamma.rgb);
#else
  // Gamma 1 on every channel.
  c = max(c, vec3(0.0));
#endif
  c = c * P.grade_gain.rgb;
  c = (c - vec3(P.grade_a.w)) * P.grade_a.z + vec3(P.grade_a.w);
  float y0 = clamp(luma(c), 0.0, 1.0);
  c = c + vec3(P.grade_b.x * 0.3 * (1.0 - y0) * (1.0 - y0));
  c = c + vec3(P.grade_b.y * 0.3 * y0 * y0);
  float y1 = luma(c);
  float sat = clamp(max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)), 0.0, 1.0);
  c = mix(vec3(y1), c, 1.0 + P.grade_b.z * (1.0 - sat));
  c = mix(vec3(luma(c)), c, P.grade_b.w);
#if CW_HUE
  c = rotate_hue(c, P.grade_c.x);
#endif
#if CW_TABLE
  {
    float n = P.grade_d.x;
    vec3 uvw = clamp(c, 0.0, 1.0) * (n - 1.0) / n + 0.5 / n;
    vec3 l = textureLod(lut, uvw, 0.0).rgb;
    c = mix(c, l, P.grade_c.y);
  }
#endif
#if CW_GRAIN
  {
    float seed = P.grade_d.w;
    float g = ign(px + vec2(seed * 17.0, seed * 29.0)) - 0.5;
    c = c + vec3(g * P.grade_c.z * 0.18);
  }
#endif
  return clamp(c, 0.0, 1.0);
}

void main() {
  vec2 px = v_px;
  vec2 centre = P.dst.xy + P.dst.zw * 0.5;
  vec2 half_size = P.dst.zw * 0.5;
  vec2 p = px - centre;
  float sd = sd_round_box(p, half_size, P.radius);
  vec2 q = (px - P.dst.xy) / P.dst.zw;
  if (P.mirror == 1u) q.x = 1.0 - q.x;
  vec2 tuv = v_uv;
#if CW_INSIDE
  // Drawn only where the rounded rectangle covers whole pixels.
  float coverage = 1.0;
#else
  float coverage = 1.0 - smooth_step(-0.5, 0.5, sd);
#endif
  // The variant's mode: P.mode, or 1 for a value past 8.
  uint mode = uint(CW_MODE);
  if (mode == 2u) {
    vec2 d = P.grad_end - P.grad_start;
    float t = dot(px / P.out_size - P.grad_start, d) / max(dot(d, d), 1e-6);
    frag = vec4(gradient_color(t), 1.0) * P.alpha;
  } else if (mode == 3u) {
    float sd_body = sd_round_box(p - P.grad_start, half_size, P.radius);
    float k = 1.0 - smooth_step(-P.blur * 0.5, P.blur, sd_body);
    if (CW_DIRECTIONAL == 1) {
      float fall = 1.0 - clamp(sd / P.extra.x, 0.0, 1.0);
      k = k * fall * fall;
    }
    float a = k * P.alpha;
    frag = vec4(P.color.rgb * a, a);
  } else if (mode == 0u) {
    float a = coverage * P.alpha * P.color.a;
    frag = vec4(P.color.rgb * a, a);
  } else if (mode == 4u) {
    vec4 s = texture(tex, tuv);
    float inside = (q.x >= 0.0 && q.x <= 1.0 && q.y >= 0.0 && q.y <= 1.0) ? 1.0 : 0.0;
    frag = s * P.alpha * inside;
  } else if (mode == 5u) {
    vec4 b = blurred(tuv, px);
    vec3 rgb = mix(b.rgb, P.color.rgb, P.extra.z);
    float a = coverage * P.alpha;
    frag = vec4(rgb * a, a);
  } else if (mode == 6u) {
    float outside = 1.0;
    for (int i = 0; i < CW_COUNT; ++i) {
      vec4 h = P.stops[i];
      float inside = 1.0 - smooth_step(-0.5, 0.5, sd_round_box(px - (h.xy + h.zw * 0.5), h.zw * 0.5, 0.0));
      outside = outside * (1.0 - inside);
    }
    float a = coverage * outside * P.color.a * P.alpha;
    frag = vec4(P.color.rgb * a, a);
  } else if (mode == 7u) {
    float d = length(p);
    float r = P.extra.x;
    float w = P.extra.y;
    float disc = 1.0 - smooth_step(r - 0.75, r + 0.75, d);
    float ring = w > 0.0 ? 1.0 - smooth_step(w, w + 1.0, abs(d - r)) : 0.0;
    vec4 edge = P.stops[0];
    float e = ring * edge.a;
    float fa = disc * (1.0 - e) * P.color.a;
    frag = vec4((edge.rgb * e + P.color.rgb * fa) * P.alpha, (e + fa) * P.alpha);
  } else if (mode == 8u) {
#if CW_BLUR
    vec4 s = blurred(tuv, px);
#else
    vec4 s = texture(tex, tuv);
#endif
    frag = s * coverage * P.alpha;
  } else {
    vec3 rgb = texture(tex, tuv).rgb;
#if CW_GRADE
    rgb = camera_grade(rgb, tuv, px);
#endif
    float a = coverage * P.alpha;
    frag = vec4(rgb * a, a);
  }
}
)glsl";

#undef CW_PARAMS_BLOCK

// The version line has to come first and the defines before the body that tests them. The body is
// passed as an argument, since its braces would be taken for placeholders in the format string.
// Arguments must keep the order of the defines.
std::string composite_fragment_source(ShaderVariant v) {
  // Gives 1 or 0 and leaves no define out: CW_DIRECTIONAL is compared in ordinary GLSL, where a
  // missing name would not compile.
  auto on = [&](std::uint32_t feature) { return (v.features & feature) != 0 ? 1 : 0; };
  return fmt::format(
      "#version 330 core\n#define CW_MODE {}\n#define CW_COUNT {}\n#define CW_GRADE {}\n"
      "#define CW_SHARPEN {}\n#define CW_GAMMA {}\n#define CW_HUE {}\n#define CW_TABLE {}\n"
      "#define CW_GRAIN {}\n#define CW_BLUR {}\n#define CW_DIRECTIONAL {}\n#define CW_INSIDE {}\n{}",
      v.mode, v.count, on(feature::grade), on(feature::sharpen), on(feature::gamma), on(feature::hue),
      on(feature::table), on(feature::grain), on(feature::blur), on(feature::directional),
      on(feature::inside), composite_fragment_body);
}

// Depends on the Params alone, so draws with equal settings get equal variants. Fields a mode does
// not use stay at their defaults, which avoids variants that differ without effect.
// `feature::inside` is not set here, because it depends on the piece being drawn and not on the
// draw.
ShaderVariant variant_of(const Params& p) {
  ShaderVariant v;
  // A mode past 8, such as 9, becomes 1, the plain texture draw that the shader's last branch
  // handles.
  v.mode = p.mode <= 8 ? p.mode : 1;
  switch (v.mode) {
    case 1:
      // Without the grade the other flags stay off too, as the steps they enable sit inside
      // `camera_grade`.
      if (p.grade == 1) {
        v.features |= feature::grade;
        // The conditions of the grade's optional steps, as the shader would test them.
        if (p.grade_c[3] > 0.0f) v.features |= feature::sharpen;
        // Hue is a turn in either direction, so any value but 0 counts, while the sharpen, table
        // and grain amounts count only above 0.
        if (p.grade_c[0] != 0.0f) v.features |= feature::hue;
        // This is the weight of the table's colour in the mix; at 0 the lookup would change
        // nothing.
        if (p.grade_c[1] > 0.0f) v.features |= feature::table;
        if (p.grade_c[2] > 0.0f) v.features |= feature::grain;
        // One channel off 1 is enough, as with (1, 1, 1.1), because the shader raises all three in
        // a single `pow`. The variant without it still cuts negatives to 0, so both agree at gamma
        // 1.
        if (!(p.grade_gamma[0] == 1.0f && p.grade_gamma[1] == 1.0f && p.grade_gamma[2] == 1.0f))
          v.features |= feature::gamma;
      }
      break;
    case 2:
    case 6:
      // The block holds 8 entries, so 12 stops are cut to 8 and the loop stays within the array.
      // With a count of 0 the gradient is the first stop's colour throughout, and the highlight
      // has no holes.
      v.count = std::min<std::uint32_t>(p.stop_count, 8);
      break;
    case 3:
      // `extra[0]` is the length of the fade, and the shader divides by it, so a length of 0 must
      // not select the fade. With length 60, a pixel 30 outside the body's rectangle gets a factor
      // of 0.5 squared, 0.25.
      if (p.extra[0] > 0.0f) v.features |= feature::directional;
      break;
    case 8:
      // The blur's reach along each axis; one above 0 is enough. With both at 0 all 64 taps would
      // land on one point, so a single fetch does. Mode 5 needs no flag, as it blurs in every
      // variant.
      if (p.extra[0] > 0.0f || p.extra[1] > 0.0f) v.features |= feature::blur;
      break;
    default:
      break;
  }
  return v;
}

}  // namespace cw::render::detail
