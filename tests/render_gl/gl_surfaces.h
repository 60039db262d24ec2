// tests/render_gl/gl_surfaces.h — the raw and hi-res surfaces (scale 1) read back as they stand, without
// packing the hi-res surface into the raw one first.
#pragma once
#include <cstdint>
#include <vector>

#include "render_gl/gl_internal.h"
#include "render_gl/gpu_gl_renderer.h"

struct GlSurfaces {
    std::vector<uint16_t> raw;
    std::vector<uint8_t> hr;
    bool operator==(const GlSurfaces &) const = default;
};

inline GlSurfaces gl_surfaces_read(void) {
    glr::flush_batches();
    gl_renderer_flush_cpu_uploads();
    GlSurfaces s{std::vector<uint16_t>(1024 * 512), std::vector<uint8_t>(size_t(1024) * 512 * 4)};
    glr::glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    glr::glReadPixels(0, 0, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE, s.hr.data());
    glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_raw_fbo);
    glr::glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, s.raw.data());
    glr::glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glr::glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return s;
}
