/*
 * Draws a list of quads with OpenGL into a texture of its own and brings finished frames back to
 * memory. draw_quads and draw_layers save the caller's GL state, size the target, let encode draw
 * into it and close with a fence and a flush. encode turns the list into planned pieces, may copy
 * unchanged leading draws from a kept picture, and passes the remaining pieces to draw_pieces. The
 * read-back functions take the last drawn target, either at once or through a queue of pixel-pack
 * buffers that is emptied oldest first. These steps share one context, so entry points activate
 * the device before they call GL.
 */
#include "cw/render/gpu/compositor.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "draw_plan.hpp"
#include "shader.hpp"

namespace cw::render {

namespace {

// The shader name returned has no owner object, so the caller has to delete it. On failure it is
// deleted here and the driver's log goes into the error.
Result<GLuint> compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The length GL reports counts the closing NUL. At least one byte is allocated, so a driver that
  // reports 0 still leaves an empty string to show.
  std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  glDeleteShader(shader);
  return std::unexpected(RenderError::gpu(fmt::format("GL: the composite {} shader does not compile",
                                                      stage == GL_VERTEX_SHADER ? "vertex" : "fragment"),
                                          log.c_str()));
}

// Has to undo ShaderVariant::key(), because program_for is handed the packed number alone. The low
// four bits are the first field, the next four the second, the rest the third: 0x2a1 gives 1, 10
// and 2.
detail::ShaderVariant variant_from_key(std::uint32_t key) {
  return {key & 0xfu, (key >> 4) & 0xfu, key >> 8};
}

// Compiles both stages, links them, checks the uniform block against Params and fixes the bindings
// that draw_pieces counts on. It does not activate the device, so the context must already be
// current.
Result<gpu::Object> link_composite(const gpu::DeviceHandle& device, detail::ShaderVariant variant) {
  auto vs = compile(GL_VERTEX_SHADER, detail::composite_vertex_source);
  if (!vs) return std::unexpected(vs.error());
  const std::string fragment = detail::composite_fragment_source(variant);
  auto fs = compile(GL_FRAGMENT_SHADER, fragment.c_str());
  if (!fs) {
    // The vertex shader is still a bare name at this point; without this call it would leak.
    glDeleteShader(*vs);
    return std::unexpected(fs.error());
  }
  GLuint program = glCreateProgram();
  // Owned before linking, so the error returns below give the program back through its Object.
  gpu::Object object(device, gpu::NameKind::Program, program);
  glAttachShader(program, *vs);
  glAttachShader(program, *fs);
  glLinkProgram(program);
  // A linked program no longer needs its shaders. A deleted shader lives on while it is attached,
  // so detaching first lets GL free it at once.
  glDetachShader(program, *vs);
  glDetachShader(program, *fs);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    return std::unexpected(RenderError::gpu("GL: the composite program does not link", log.c_str()));
  }
  // The index is GL_INVALID_INDEX when the program has no active block of this name; the size then
  // stays 0 and the message below says 0 bytes.
  const GLuint block = glGetUniformBlockIndex(program, "Params");
  GLint block_size = 0;
  if (block != GL_INVALID_INDEX)
    glGetActiveUniformBlockiv(program, block, GL_UNIFORM_BLOCK_DATA_SIZE, &block_size);
  // draw_pieces copies Params byte for byte into the buffer, so the block must take up exactly as
  // many bytes. After a change to one side only, this fails at link time instead of drawing from
  // shifted values.
  if (block == GL_INVALID_INDEX || block_size != static_cast<GLint>(sizeof(Params)))
    return std::unexpected(RenderError::gpu(
        fmt::format("GL: the composite uniform block holds {} bytes, not {}", block_size, sizeof(Params))));
  // Binding point 0 is where draw_pieces binds the record of the current draw.
  glUniformBlockBinding(program, block, 0);
  // glUniform1i acts on the program in use. The unit numbers are stored in the program, so setting
  // them once is enough: unit 0 for the 2D texture, unit 1 for the 3D table, as draw_pieces binds
  // them.
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "tex"), 0);
  glUniform1i(glGetUniformLocation(program, "lut"), 1);
  // program_for can get here in the middle of draw_pieces. That is harmless to its bookkeeping:
  // the new program's name differs from the one it last bound, so it calls glUseProgram again.
  glUseProgram(0);
  return object;
}

}  // namespace

Compositor::~Compositor() = default;

Result<GpuDevice> create_gpu_device() {
  auto device = gpu::Device::create_headless();
  if (!device) return std::unexpected(device.error());
  // Made before the handle is moved into the result; the other way round the queue would receive
  // an empty handle.
  auto queue = std::make_shared<gpu::Queue>(*device);
  return GpuDevice{std::move(*device), std::move(queue)};
}

// Makes what all drawings share: the first program, the vertex array, the sampler, the uniform
// buffer and the two fallback textures. The target comes later, in prepare_target, once a size is
// known. If a step fails, the half-built compositor is dropped with what it holds so far.
Result<Compositor> create_composite_pipeline(gpu::DeviceHandle device, gpu::QueueHandle queue) {
  device->activate();
  Compositor c;
  c.device_ = device;
  c.queue_ = queue;
  // The variant with every feature of mode 1 now, so that a shader that
  // does not compile fails here; the others when first drawn.
  namespace feature = detail::feature;
  const detail::ShaderVariant full{
      1, 0,
      feature::grade | feature::sharpen | feature::gamma | feature::hue | feature::table | feature::grain};
  auto program = c.program_for(full.key());
  if (!program) return std::unexpected(program.error());
  // Just the name; the Object that owns the program stays in programs_.
  c.full_program_ = *program;
  // GL accepts a uniform range only at a multiple of the device's alignment, so records lie this
  // far apart in the buffer and not sizeof(Params).
  c.uniform_stride_ = uniform_stride(device->limits().uniform_offset_alignment);

  // No vertex attribute is ever set on it. The core profile still refuses to draw without a vertex
  // array bound.
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  c.vertex_array_ = gpu::Object(device, gpu::NameKind::VertexArray, vao);

  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  c.sampler_ = gpu::Object(device, gpu::NameKind::Sampler, sampler);
  // Clamped, so that linear filtering at an edge does not mix in texels from the opposite side. R
  // matters for the 3D table.
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glSamplerParameteri(sampler, wrap, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // While bound, a sampler object overrides the filters stored in a texture, so those that
  // prepare_target sets on the target do not affect sampling here.
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, 32.0f);

  auto uniforms = gpu::create_buffer(device, draws_per_batch * c.uniform_stride_, gpu::BufferUse::Uniform,
                                     "composite-uniforms");
  if (!uniforms) return std::unexpected(uniforms.error());
  c.uniforms_ = std::move(*uniforms);

  // Bound for draws that bring no texture, so that unit 0 holds a complete texture for them too.
  const std::uint8_t white[4] = {255, 255, 255, 255};
  auto white_texture = upload_texture(device, *queue, 1, 1, white, "white");
  if (!white_texture) return std::unexpected(white_texture.error());
  c.white_ = std::move(*white_texture);
  // The same for unit 1: bound for draws that bring no table.
  auto identity = create_lut_texture(device, *queue, Lut::identity(2), "lut-identity");
  if (!identity) return std::unexpected(identity.error());
  c.identity_lut_ = std::move(*identity);
  return c;
}

// Does nothing while the size stays the same. Otherwise the new texture and framebuffer are both
// made before target_ is touched, so a failure leaves the old target usable. Callers raise a size
// of 0 to 1 beforehand.
Result<void> Compositor::prepare_target(std::uint32_t width, std::uint32_t height) {
  device_->activate();
  if (target_ && target_->texture.width == width && target_->texture.height == height) return {};
  auto texture = new_video_texture(device_, width, height, "composite-target");
  if (!texture) return std::unexpected(texture.error());
  auto framebuffer = gpu::create_framebuffer(device_, texture->texture);
  if (!framebuffer) return std::unexpected(framebuffer.error());
  // The target is also shown as it is by the GUI's renderer, which samples
  // with the texture's own state: linear, no mipmaps.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture->texture.object.name());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
  target_.emplace(Target{std::move(*texture), std::move(*framebuffer)});
  // The kept picture has the old size and could not be copied one to one. keep_still makes another
  // when it is next needed.
  still_ = {};
  return {};
}

// Vertex arrays and framebuffers belong to one context even when contexts share their other
// objects, so they must go while device_ is still the old one: call this before move_to_device.
// Textures, buffers, programs and the sampler stay. A framebuffer that was never made has name 0,
// and its reset does nothing.
void Compositor::release_unshared_objects() {
  device_->activate();
  vertex_array_.reset();
  if (target_) target_->framebuffer.reset();
  held_.framebuffer.reset();
  still_.framebuffer.reset();
  frame_done_.reset();
}

// The second half of the move: makes the per-context objects again on the new device. Its context
// has to share objects with the old one, because textures, programs and buffers are used on under
// their old names. Those objects also keep their old device handle and are released through it.
Result<void> Compositor::move_to_device(gpu::DeviceHandle device, gpu::QueueHandle queue) {
  device_ = std::move(device);
  queue_ = std::move(queue);
  device_->activate();
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  vertex_array_ = gpu::Object(device_, gpu::NameKind::VertexArray, vao);
  // Replaces the framebuffer only once the new one is complete.
  auto remake = [&](const gpu::Texture& texture, gpu::Object& framebuffer) -> Result<void> {
    auto made = gpu::create_framebuffer(device_, texture);
    if (!made) return std::unexpected(made.error());
    framebuffer = std::move(*made);
    return {};
  };
  if (target_)
    if (auto made = remake(target_->texture.texture, target_->framebuffer); !made) return made;
  // Held and still textures exist only after a drawing needed them, so either may be missing.
  if (held_.texture)
    if (auto made = remake(held_.texture->texture, held_.framebuffer); !made) return made;
  if (still_.texture)
    if (auto made = remake(still_.texture->texture, still_.framebuffer); !made) return made;
  return {};
}

// Links a variant the first time it is asked for and answers from programs_ afterwards. A failure
// is not stored, so the next call for that key tries again. The name stays good as long as
// programs_ keeps its entry.
Result<std::uint32_t> Compositor::program_for(std::uint32_t variant_key) {
  if (auto found = programs_.find(variant_key); found != programs_.end()) return found->second.name();
  auto program = link_composite(device_, variant_from_key(variant_key));
  if (!program) return std::unexpected(program.error());
  // Read before the move below empties the object.
  const std::uint32_t name = program->name();
  programs_.emplace(variant_key, std::move(*program));
  return name;
}

// Sets the state that clear_pass, draw_pieces and the copies in encode rely on, since the caller's
// renderer may have left anything behind. It does not switch blending on; draw_pieces does that.
void Compositor::begin_pass(const Target& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.name());
  glViewport(0, 0, static_cast<GLsizei>(target.texture.width), static_cast<GLsizei>(target.texture.height));
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  // A colour mask left by someone else would hold back channels in glClear as well as in draws.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlendEquation(GL_FUNC_ADD);
  // Colours are premultiplied by alpha. Half-transparent white, 0.5 in all four channels, over
  // opaque black gives 0.5 + 0 × 0.5 = 0.5 for colour and 0.5 + 1 × 0.5 = 1 for alpha.
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Clears whichever framebuffer is bound, the target or the kept picture, to transparent black. The
// scissor test has to be off, or just its box would be cleared.
void Compositor::clear_pass() {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Draws the pieces of the plan into the bound framebuffer, using the viewport and blend function
// from begin_pass. Pieces name their draw by index into draws and must come in rising order of it,
// because the batches only move forward. State is set just where it differs from the piece before.
// If a program fails, drawing stops there and the closing steps still run.
Result<void> Compositor::draw_pieces(const std::vector<QuadDraw>& draws,
                                     std::span<const detail::PlannedDraw> plan) {
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  bool blending = true;
  glBindVertexArray(vertex_array_.name());
  glBindSampler(0, sampler_.name());
  glBindSampler(1, sampler_.name());

  const std::size_t stride = uniform_stride_;
  const GLuint uniforms = uniforms_.object.name();
  glBindBuffer(GL_UNIFORM_BUFFER, uniforms);
  // 0 is the name of no texture or program, so the first piece binds all it needs.
  GLuint bound_texture = 0, bound_lut = 0, bound_program = 0;
  // An index no draw has: nothing is bound yet.
  std::size_t bound_draw = draws.size();
  // Lies outside the target, so the first piece sets its own scissor.
  detail::PixelRect scissor{-1, -1, -1, -1};
  Result<void> result;
  auto next = plan.begin();
  // The uniform buffer holds 256 records; longer lists go in batches, so
  // the last layers (cursor, captions, labels) are drawn too.
  while (next != plan.end() && result) {
    // Rounds down to the start of the batch the next piece falls in. With 600 draws and 256
    // records, a piece of draw 520 gives first = 512 and count = 88. Batches no piece refers to
    // are not uploaded.
    const std::size_t first = next->draw / draws_per_batch * draws_per_batch;
    const std::size_t count = std::min(draws_per_batch, draws.size() - first);
    // Zeroed, so the gap between the end of one Params and the next stride has defined bytes.
    staging_.assign(count * stride, 0);
    for (std::size_t i = 0; i < count; ++i)
      std::memcpy(staging_.data() + i * stride, &draws[first + i].params, sizeof(Params));
    // Fresh storage each batch: the draws before keep reading theirs.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(uniforms_.size), nullptr, GL_DYNAMIC_DRAW);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(staging_.size()), staging_.data());
    bound_draw = draws.size();
    // Leaves off at the first piece past this batch; the outer loop then uploads the batch that
    // piece needs.
    for (; next != plan.end() && next->draw < first + count; ++next) {
      const QuadDraw& draw = draws[next->draw];
      auto program = program_for(next->variant.key());
      if (!program) {
        result = std::unexpected(program.error());
        // Leaves the inner loop; the outer one ends because result now holds an error.
        break;
      }
      if (*program != bound_program) {
        glUseProgram(*program);
        bound_program = *program;
      }
      // Pieces cut from one draw follow each other and share its textures and record, so these are
      // bound once per draw.
      if (next->draw != bound_draw) {
        const GLuint texture = (draw.texture ? draw.texture : white_)->texture.object.name();
        const GLuint lut = (draw.lut ? draw.lut : identity_lut_)->texture.object.name();
        if (texture != bound_texture) {
          glActiveTexture(GL_TEXTURE0);
          glBindTexture(GL_TEXTURE_2D, texture);
          bound_texture = texture;
        }
        if (lut != bound_lut) {
          glActiveTexture(GL_TEXTURE1);
          glBindTexture(GL_TEXTURE_3D, lut);
          bound_lut = lut;
        }
        // The offset counts from the start of the batch: draw 258 in the batch from 256 is record
        // 2, at byte 512 if the stride is 256.
        glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniforms,
                          static_cast<GLintptr>((next->draw - first) * stride), sizeof(Params));
        bound_draw = next->draw;
      }
      if (next->blend != blending) {
        if (next->blend)
          glEnable(GL_BLEND);
        else
          glDisable(GL_BLEND);
        blending = next->blend;
      }
      if (next->scissor != scissor) {
        const detail::PixelRect& r = next->scissor;
        // GL wants a corner and a size, the rectangle holds two corners: (10, 20) to (110, 70)
        // becomes 10, 20, 100, 50.
        glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
        scissor = r;
      }
      // Six vertices make the two triangles of the quad. No vertex buffer is read, and the scissor
      // cuts the quad down to this piece.
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
  }
  // Blits obey the scissor test too: left on, the copy into the held frame in draw_layers would be
  // cut to the last piece.
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBindVertexArray(0);
  glUseProgram(0);
  glActiveTexture(GL_TEXTURE0);
  return result;
}

// A frame's leading draws that sample no texture, or only a fixed one (a
// picture), are a pure function of their Params and texture (a backdrop,
// the shadow under the screen): those that repeat the last frame's are
// drawn once, kept, and copied. Video textures are left out: their pixels
// change under one handle.
std::size_t Compositor::choose_still(const std::vector<QuadDraw>& draws, std::size_t leading) {
  const Target& target = *target_;
  // Counts from the front how many draws equal the one at the same place in the last frame, and
  // stops at the first that differs.
  std::size_t repeated = 0;
  while (repeated < leading && repeated < last_still_.size() &&
         last_still_[repeated].repeats(draws[repeated]))
    ++repeated;
  // Replaced only after the count above, which needed the last frame's list.
  last_still_.clear();
  for (std::size_t i = 0; i < leading; ++i) last_still_.push_back({draws[i].params, draws[i].texture});
  const std::size_t kept = still_.draws.size();
  // The kept picture can serve if it has the target's size and its draws are the first ones of
  // this frame. The test kept <= leading comes before std::equal, which would otherwise read past
  // the end of a shorter list.
  const bool held = still_.texture && still_.texture->width == target.texture.width &&
                    still_.texture->height == target.texture.height && kept <= leading &&
                    std::equal(still_.draws.begin(), still_.draws.end(), draws.begin(),
                               [](const StillDraw& s, const QuadDraw& d) { return s.repeats(d); });
  // What is kept serves until more draws have repeated than it holds.
  return held && kept >= repeated ? kept : repeated;
}

// Sees to it that still_ shows exactly the first `still` draws. It relies on the viewport and
// blend function begin_pass has just set, and can leave another framebuffer bound, which is why
// encode calls begin_pass again afterwards.
Result<void> Compositor::keep_still(const std::vector<QuadDraw>& draws, std::size_t still) {
  const Target& target = *target_;
  const bool sized = still_.texture && still_.texture->width == target.texture.width &&
                     still_.texture->height == target.texture.height;
  // The picture already shows these draws, the usual case while nothing changes.
  if (sized && still_.draws.size() == still &&
      std::equal(still_.draws.begin(), still_.draws.end(), draws.begin(),
                 [](const StillDraw& s, const QuadDraw& d) { return s.repeats(d); }))
    return {};
  if (!sized) {
    auto texture = new_video_texture(device_, target.texture.width, target.texture.height, "still-draws");
    if (!texture) return std::unexpected(texture.error());
    auto framebuffer = gpu::create_framebuffer(device_, texture->texture);
    if (!framebuffer) return std::unexpected(framebuffer.error());
    still_.texture = std::make_shared<const GpuTexture>(std::move(*texture));
    still_.framebuffer = std::move(*framebuffer);
  }
  // Emptied before drawing and filled after it, so if drawing fails the picture is not taken for
  // one that shows these draws.
  still_.draws.clear();
  // Planned on their own. The plan of the whole list may leave out what later draws cover, and
  // those can move while this picture is kept.
  const std::vector<QuadDraw> leading(draws.begin(), draws.begin() + static_cast<std::ptrdiff_t>(still));
  const std::vector<detail::PlannedDraw> plan =
      detail::plan_draws(leading, target.texture.width, target.texture.height);
  glBindFramebuffer(GL_FRAMEBUFFER, still_.framebuffer.name());
  clear_pass();
  if (auto drawn = draw_pieces(leading, plan); !drawn) return drawn;
  for (const QuadDraw& d : leading) still_.draws.push_back({d.params, d.texture});
  return {};
}

// Fills the target with the whole list. Where it pays, the unchanged leading draws come as a copy
// from still_ and only the remaining pieces are drawn; otherwise the target is cleared and the
// whole plan is drawn. Without cut_draws the second way is taken each time.
Result<void> Compositor::encode(const std::vector<QuadDraw>& draws) {
  const Target& target = *target_;
  const std::uint32_t width = target.texture.width, height = target.texture.height;
  const std::vector<detail::PlannedDraw> plan =
      cut_draws ? detail::plan_draws(draws, width, height) : detail::whole_draws(draws, width, height);
  // The run ends at the first draw with a table or a texture that is not fixed. Later still draws
  // cannot be moved ahead of it, since they lie on top.
  std::size_t leading = 0;
  while (leading < draws.size() && (!draws[leading].texture || draws[leading].texture->fixed) &&
         !draws[leading].lut)
    ++leading;
  std::span<const detail::PlannedDraw> rest(plan);
  std::vector<detail::PixelRect> copy;
  if (const std::size_t still = cut_draws && leading > 0 ? choose_still(draws, leading) : 0; still > 0) {
    // Worth it where the still draws shade at least as many pixels as the
    // copy moves (what later draws replace is not copied).
    auto first_live =
        std::find_if(plan.begin(), plan.end(), [&](const detail::PlannedDraw& p) { return p.draw >= still; });
    // The plan is in draw order, so the pieces before first_live are those of the still draws.
    std::int64_t shaded = 0;
    for (auto piece = plan.begin(); piece != first_live; ++piece) shaded += piece->scissor.area();
    copy = detail::uncovered(draws, still, width, height);
    std::int64_t copied = 0;
    for (const detail::PixelRect& r : copy) copied += r.area();
    // If the still pieces add up to 8000 pixels and the copy would move 10000, they are drawn as
    // usual; at 12000 they are copied.
    if (shaded >= copied) {
      // keep_still needs the viewport and blend state of a pass, though it draws into its own
      // framebuffer.
      begin_pass(target);
      if (auto kept = keep_still(draws, still); !kept) return kept;
      // The pieces of the still draws are skipped, as the copy brings their pixels.
      rest = rest.subspan(static_cast<std::size_t>(first_live - plan.begin()));
    } else {
      copy.clear();
    }
  }
  begin_pass(target);
  // An empty copy list alone does not mean that all is drawn: it is also empty when later draws
  // replace every still pixel. In that case the plan has been shortened.
  if (copy.empty() && rest.size() == plan.size()) {
    clear_pass();
  } else {
    // Every pixel is copied or replaced by a later draw: no clear.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, still_.framebuffer.name());
    // Same rectangle on both sides, so pixels arrive unscaled and unchanged. begin_pass has bound
    // the target for drawing and switched the scissor test off.
    for (const detail::PixelRect& r : copy)
      glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  // The full list goes along even if the pieces start later, because they index into it.
  auto drawn = draw_pieces(draws, rest);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return drawn;
}

void Compositor::finish_frame() {
  // The fence goes in behind the frame's commands and before the flush, so the flush sends both.
  // read_back_frame_into waits for it.
  frame_done_ = gpu::Fence(device_);
  queue_->submit();
}

namespace {

// The GL state a drawing changes that its caller may rely on (a GUI
// renderer drawing into whatever is bound): put back as found.
class KeptGlState {
 public:
  // Queries the current context, so the device has to be activated before an object of this class
  // is made.
  KeptGlState() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_SCISSOR_BOX, scissor_box_.data());
    blend_ = glIsEnabled(GL_BLEND);
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src_rgb_);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst_rgb_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &src_alpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_alpha_);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq_rgb_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_alpha_);
  }
  KeptGlState(const KeptGlState&) = delete;
  KeptGlState& operator=(const KeptGlState&) = delete;
  // Runs when draw_quads or draw_layers returns, on their error paths too, after the frame's last
  // command.
  ~KeptGlState() {
    // Kept apart from the read binding, as the caller may have two different framebuffers bound
    // and drawing here changes both.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fb_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb_));
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glScissor(scissor_box_[0], scissor_box_[1], scissor_box_[2], scissor_box_[3]);
    if (blend_ == GL_TRUE) {
      glEnable(GL_BLEND);
    } else {
      glDisable(GL_BLEND);
    }
    if (scissor_ == GL_TRUE) {
      glEnable(GL_SCISSOR_TEST);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    // RGB and alpha are put back separately, because the single calls in begin_pass overwrite both
    // pairs.
    glBlendFuncSeparate(static_cast<GLenum>(src_rgb_), static_cast<GLenum>(dst_rgb_),
                        static_cast<GLenum>(src_alpha_), static_cast<GLenum>(dst_alpha_));
    glBlendEquationSeparate(static_cast<GLenum>(eq_rgb_), static_cast<GLenum>(eq_alpha_));
  }

 private:
  GLint draw_fb_ = 0, read_fb_ = 0;
  std::array<GLint, 4> viewport_{}, scissor_box_{};
  GLboolean blend_ = GL_FALSE, scissor_ = GL_FALSE;
  GLint src_rgb_ = 0, dst_rgb_ = 0, src_alpha_ = 0, dst_alpha_ = 0, eq_rgb_ = 0, eq_alpha_ = 0;
};

}  // namespace

// Draws the quads and leaves the result in the target for a later read-back. A width or height of
// 0 is raised to 1, since a texture without texels cannot be made.
Result<void> draw_quads(Compositor& c, std::uint32_t width, std::uint32_t height,
                        const std::vector<QuadDraw>& draws) {
  c.device_->activate();
  const KeptGlState kept;
  if (auto made = c.prepare_target(std::max<std::uint32_t>(width, 1), std::max<std::uint32_t>(height, 1));
      !made)
    return made;
  auto encoded = c.encode(draws);
  // Also after a failed encode: commands issued up to then are fenced and flushed, and the error
  // is returned afterwards.
  c.finish_frame();
  return encoded;
}

// Like draw_quads, but builds the list from a composed frame, which can also use the picture held
// from an earlier call. If the frame carries a hold_key, the finished target is copied into held_
// for calls to come.
Result<void> draw_layers(Compositor& c, const ComposedFrame& frame) {
  c.device_->activate();
  const KeptGlState kept;
  const std::uint32_t width = std::max<std::uint32_t>(frame.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(frame.height, 1);
  if (auto made = c.prepare_target(width, height); !made) return made;
  build_draw_list(frame, HeldFrameState{c.held_.texture, c.held_.key}, c.draws_);
  auto encoded = c.encode(c.draws_);
  // Texture references of the frame are not kept past the call.
  c.draws_.clear();
  if (!encoded) {
    c.finish_frame();
    return encoded;
  }

  if (frame.hold_key) {
    const gpu::DeviceHandle& device = c.device_;
    Compositor::Held& held = c.held_;
    // A held texture of the right size is used again. A new one replaces it only when its
    // framebuffer is complete too.
    if (!held.texture || held.texture->width != width || held.texture->height != height) {
      auto texture = new_video_texture(device, width, height, "held-frame");
      if (!texture) return std::unexpected(texture.error());
      auto framebuffer = gpu::create_framebuffer(device, texture->texture);
      if (!framebuffer) return std::unexpected(framebuffer.error());
      held.texture = std::make_shared<const GpuTexture>(std::move(*texture));
      held.framebuffer = std::move(*framebuffer);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.target_->framebuffer.name());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, held.framebuffer.name());
    const auto w = static_cast<GLint>(width), h = static_cast<GLint>(height);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Set last, so a failure above leaves the older picture together with its own key.
    held.key = *frame.hold_key;
  }
  c.finish_frame();
  return {};
}

namespace {

// Waits at most the compositor's read-back timeout for `fence`.
Result<void> wait_for(gpu::Fence& fence, std::chrono::nanoseconds timeout) {
  // A negative timeout becomes 0, which only polls. Cast directly, -1 would turn into the largest
  // 64-bit number and wait practically for ever.
  const auto timeout_ns = static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 0));
  switch (fence.wait(timeout_ns)) {
    case gpu::Fence::Wait::Done:
      return {};
    case gpu::Fence::Wait::TimedOut:
      return std::unexpected(RenderError::timeout());
    case gpu::Fence::Wait::Failed:
      return std::unexpected(RenderError::gpu("GL: waiting for the GPU failed"));
  }
  return std::unexpected(RenderError::gpu("GL: waiting for the GPU failed"));
}

}  // namespace

// Waits for the frame and copies it in one call. The span must have exactly width × height × 4
// bytes, for instance 8294400 for 1920 × 1080, with rows packed without gaps.
Result<void> read_back_frame_into(Compositor& c, std::span<std::uint8_t> out, PixelOrder order) {
  if (!c.target_) return std::unexpected(RenderError::nothing_rendered());
  const GpuTexture& target = c.target_->texture;
  const std::size_t size = std::size_t{target.width} * target.height * 4;
  if (out.size() != size)
    return std::unexpected(RenderError::gpu("the read-back buffer has the wrong size",
                                            fmt::format("{} bytes where {} are needed", out.size(), size)));
  const gpu::DeviceHandle& device = c.device_;
  device->activate();
  // The frame itself first, with a limit: a GPU that never finishes must not hang the copy.
  if (auto done = wait_for(c.frame_done_, c.readback_timeout); !done) return done;
  // Dropped only after a successful wait, so a timeout can be followed by another try. Reading the
  // same frame again does not wait, because an empty fence counts as done.
  c.frame_done_ = gpu::Fence();

  // The frame is finished, so the copy goes straight into the caller's bytes: a
  // pixel-pack buffer in between would copy every byte twice.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, c.target_->framebuffer.name());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Rows of 4-byte pixels meet this alignment without padding, and a row length of 0 means the
  // width read. Other settings left in the context would shift the rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  // With a pack buffer bound, GL would take the pointer below for an offset into it.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  while (glGetError() != GL_NO_ERROR) {
  }  // only this copy's error counts
  glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height),
               order == PixelOrder::Rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (const GLenum failed = glGetError(); failed != GL_NO_ERROR)
    return std::unexpected(
        RenderError::gpu("GL: reading the frame back failed", fmt::format("GL error 0x{:x}", failed)));
  return {};
}

// Queues a copy of the target into a pixel-pack buffer and returns without waiting for the GPU.
// Each started read is later taken by finish_read_back or map_read_back, in the order they were
// started.
Result<void> start_read_back(Compositor& c, PixelOrder order) {
  if (!c.target_) return std::unexpected(RenderError::nothing_rendered());
  const GpuTexture& target = c.target_->texture;
  const std::size_t size = std::size_t{target.width} * target.height * 4;
  const gpu::DeviceHandle& device = c.device_;
  device->activate();
  // Spare buffers left from another target size do not fit and are deleted. Reads still pending
  // keep their buffers.
  std::erase_if(c.spare_reads_, [&](const gpu::Buffer& b) { return b.size != size; });
  gpu::Buffer buffer;
  if (!c.spare_reads_.empty()) {
    buffer = std::move(c.spare_reads_.back());
    c.spare_reads_.pop_back();
  } else {
    auto made = gpu::create_buffer(device, size, gpu::BufferUse::PixelPack, "frame-read-back");
    if (!made) return std::unexpected(made.error());
    buffer = std::move(*made);
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  // Queued behind the frame's draws: GL copies once they are done, and the
  // fence after it says when the bytes are there.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, c.target_->framebuffer.name());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.object.name());
  // The last argument is an offset here, not an address: the pixels go to the start of the bound
  // buffer.
  glReadPixels(0, 0, static_cast<GLsizei>(target.width), static_cast<GLsizei>(target.height),
               order == PixelOrder::Rgba ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  if (const GLenum failed = glGetError(); failed != GL_NO_ERROR)
    return std::unexpected(
        RenderError::gpu("GL: reading the frame back failed", fmt::format("GL error 0x{:x}", failed)));
  // The fence is made after the copy was issued, so it covers it. A copy that failed is not
  // queued, and its buffer goes away with this call.
  c.reads_.push_back({std::move(buffer), gpu::Fence(device)});
  // Starts the GPU on the copy now, so that less is left to wait for when it is collected.
  c.queue_->submit();
  return {};
}

// Takes the oldest started read. It leaves the queue before anything is checked, so if a step
// below fails, the next call goes on with the read after it.
Result<void> finish_read_back(Compositor& c, std::span<std::uint8_t> out) {
  if (c.reads_.empty()) return std::unexpected(RenderError::nothing_rendered());
  Compositor::PendingRead read = std::move(c.reads_.front());
  c.reads_.pop_front();
  // Compared with the buffer and not with the target, which may have changed its size since the
  // read was started.
  if (out.size() != read.buffer.size)
    return std::unexpected(
        RenderError::gpu("the read-back buffer has the wrong size",
                         fmt::format("{} bytes where {} are needed", out.size(), read.buffer.size)));
  c.device_->activate();
  if (auto done = wait_for(read.done, c.readback_timeout); !done) return done;
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer.object.name());
  const void* mapped =
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(read.buffer.size), GL_MAP_READ_BIT);
  if (mapped != nullptr) {
    std::memcpy(out.data(), mapped, out.size());
    // The buffer must not stay mapped, as it is about to become the destination of another
    // glReadPixels.
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // A null mapping counts as a failure even if GL reports no error.
  if (const GLenum failed = glGetError(); mapped == nullptr || failed != GL_NO_ERROR)
    return std::unexpected(
        RenderError::gpu("GL: reading the frame back failed", fmt::format("GL error 0x{:x}", failed)));
  c.spare_reads_.push_back(std::move(read.buffer));
  return {};
}

// Like finish_read_back, but without the copy: the buffer stays mapped and the result points
// straight into it. Hand it to give_back_read_back when done, which unmaps the buffer and makes it
// available again.
Result<MappedReadBack> map_read_back(Compositor& c) {
  if (c.reads_.empty()) return std::unexpected(RenderError::nothing_rendered());
  Compositor::PendingRead read = std::move(c.reads_.front());
  c.reads_.pop_front();
  c.device_->activate();
  if (auto done = wait_for(read.done, c.readback_timeout); !done) return std::unexpected(done.error());
  while (glGetError() != GL_NO_ERROR) {
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, read.buffer.object.name());
  const void* mapped =
      glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(read.buffer.size), GL_MAP_READ_BIT);
  // Unbinding does not unmap; the pointer stays good until glUnmapBuffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (const GLenum failed = glGetError(); mapped == nullptr || failed != GL_NO_ERROR)
    return std::unexpected(
        RenderError::gpu("GL: reading the frame back failed", fmt::format("GL error 0x{:x}", failed)));
  MappedReadBack frame;
  frame.pixels_ = {static_cast<const std::uint8_t*>(mapped), read.buffer.size};
  // The pixels lie in this buffer, so it travels with the view of them.
  frame.buffer_ = std::move(read.buffer);
  return frame;
}

void give_back_read_back(Compositor& c, MappedReadBack&& frame) {
  MappedReadBack taken = std::move(frame);
  // A frame that holds no buffer, such as one already given back, needs nothing.
  if (!taken.buffer_.object) return;
  c.device_->activate();
  glBindBuffer(GL_PIXEL_PACK_BUFFER, taken.buffer_.object.name());
  glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Only after unmapping, since start_read_back may pick it at once. It also sorts out buffers
  // whose size no longer fits.
  c.spare_reads_.push_back(std::move(taken.buffer_));
}

// Counts reads that were started and not yet taken; they may or may not be finished on the GPU.
std::size_t read_backs_pending(const Compositor& c) {
  return c.reads_.size();
}

Result<FrameImage> read_back_frame(Compositor& c, PixelOrder order) {
  const GpuTexture* target = c.target();
  if (target == nullptr) return std::unexpected(RenderError::nothing_rendered());
  FrameImage image{target->width, target->height, order, {}};
  // Sized to the exact byte count that read_back_frame_into insists on.
  image.pixels.resize(std::size_t{target->width} * target->height * 4);
  if (auto read = read_back_frame_into(c, image.pixels, order); !read) return std::unexpected(read.error());
  return image;
}

}  // namespace cw::render
