// render_vk/gpu_vk_renderer.h — Vulkan renderer entry point (declaration the GPU uses).
#pragma once

struct psx_gpu_backend;

const psx_gpu_backend *vk_backend_get(void);
