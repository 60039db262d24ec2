// gpu/gpu.h — GPU correction switches (declarations the GTE and precision tracking use).
#pragma once

// Re-applies the rule that decides whether precision tracking runs.
void gpu_pgxp_rederive_enable(void);
// Perspective-correct texturing switch; applies the same rule.
void gpu_texture_correction_set(bool on);
