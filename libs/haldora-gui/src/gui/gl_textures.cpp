/*
 * Creates and deletes OpenGL 2D textures and keeps a serial number that moves on with each new
 * context. The id that upload hands out is the GL texture name itself, recorded in live_ under
 * mutex_; free and info go by that record. Upload and free make GL calls, so they need the context
 * current on the calling thread.
 */
#include "haldora/gui/gl_textures.hpp"

// Has to come before the GL headers, or glext.h leaves out prototypes such as that of
// glGenerateMipmap.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

namespace haldora::gui {
namespace {

std::atomic<std::uint64_t> context_serial{0};

// Magnification is asked for with MipmapMode::None, because GL accepts only GL_NEAREST and
// GL_LINEAR there.
GLint filter(TextureFilter f, MipmapMode mipmap) {
  const bool linear = f == TextureFilter::Linear;
  switch (mipmap) {
    case MipmapMode::None: return linear ? GL_LINEAR : GL_NEAREST;
    case MipmapMode::Nearest: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case MipmapMode::Linear: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
  return GL_LINEAR;
}

GLint wrap(TextureWrap w) {
  switch (w) {
    case TextureWrap::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case TextureWrap::Repeat: return GL_REPEAT;
    case TextureWrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

}  // namespace

std::uint64_t gl_context_serial() { return context_serial.load(std::memory_order_acquire); }
void next_gl_context() { context_serial.fetch_add(1, std::memory_order_acq_rel); }

std::uint64_t GlTextureManager::upload(std::string name, std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> rgba, const TextureOptions& options) {
  // The product is taken in size_t, so large sides do not wrap at 32 bits. Zero means failure;
  // glGenTextures does not hand it out as a name.
  if (rgba.size() < std::size_t{width} * height * 4 || !context_alive()) return 0;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(options.magnification, MipmapMode::None));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(options.minification, options.mipmap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(options.wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(options.wrap));
  // Rows are tightly packed: at width 3 a row has 12 bytes, and an alignment of 8 would make GL
  // step 16.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba.data());
  // A mipmap filter without its smaller levels leaves the texture incomplete, so they are made
  // from level 0 while it is still bound.
  if (options.mipmap != MipmapMode::None) glGenerateMipmap(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  std::lock_guard lock(mutex_);
  live_[texture] = TextureInfo{std::move(name), width, height, 4, options};
  return texture;
}

void GlTextureManager::free(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    // An unknown or already freed id stops here, so a name is not deleted twice.
    if (live_.erase(id) == 0) return;
  }
  if (!context_alive()) return;  // the context took its textures with it
  const auto texture = static_cast<GLuint>(id);
  glDeleteTextures(1, &texture);
}

std::optional<TextureInfo> GlTextureManager::info(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  auto it = live_.find(id);
  if (it == live_.end()) return std::nullopt;
  return it->second;
}

void* GlTextureManager::draw_id(std::uint64_t id) const {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}

}  // namespace haldora::gui
