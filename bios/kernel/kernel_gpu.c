/* kernel_gpu.c: GPU helpers of the A0 table; words go to GP0 by the CPU unless told otherwise. */
#include "kernel.h"
#include "kernel_hw.h"

/* Feeds the GPU by CPU writes or DMA channel 2. The drawing and transfer helpers call gpu_sync
   first, which waits for earlier DMA and for the ready bit and switches an active DMA direction
   off again; the DMA helpers then set the direction they need. The waits are bounded, so a stuck
   GPU cannot hold the caller in them forever. */
#define GPU_WAIT_LIMIT 0x100000

void gpu_send_gp1(uint32_t word) { GPU_GP1 = word; }
uint32_t gpu_get_status(void) { return GPU_STAT; }

int gpu_sync(void)
{
    uint32_t direction = (GPU_STAT >> 29) & 3;
    /* One budget covers both waits of the DMA case. */
    int n = GPU_WAIT_LIMIT;
    if (direction == 0) {
        while (!(GPU_STAT & (1u << 28)))
            if (--n <= 0)
                return -1;
        return 0;
    }
    while (DMA_CHCR(2) & (1u << 24))
        if (--n <= 0)
            return -1;
    while (!(GPU_STAT & (1u << 28)))
        if (--n <= 0)
            return -1;
    GPU_GP1 = 0x04000000;
    return 0;
}

int gpu_cw(uint32_t word)
{
    int r = gpu_sync();
    GPU_GP0 = word;
    return r;
}

int gpu_cwb(const uint32_t *src, uint32_t count)
{
    if (!src)
        return 0;
    gpu_sync();
    while (count--)
        GPU_GP0 = *src++;
    return 0;
}

/* GPU_dw: a CPU-to-VRAM rectangle, w*h halfwords from src. */
void gpu_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src)
{
    if (!src)
        return;
    gpu_sync();
    GPU_GP0 = 0xA0000000;
    GPU_GP0 = (y << 16) | (x & 0xFFFF);
    GPU_GP0 = (h << 16) | (w & 0xFFFF);
    /* Two pixels share a word and an odd count is rounded up: 3 by 3 is 9 halfwords, so 5 words. */
    for (uint32_t n = (w * h + 1) / 2; n; --n)
        GPU_GP0 = *src++;
}

static void dma2_wait(void)
{
    for (int n = GPU_WAIT_LIMIT; n > 0 && (DMA_CHCR(2) & (1u << 24)); --n) {
    }
}

void gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src)
{
    if (!src)
        return;
    uint32_t words = (w * h + 1) / 2;
    gpu_sync();
    GPU_GP1 = 0x04000002; /* DMA direction CPU to GP0 */
    GPU_GP0 = 0xA0000000;
    GPU_GP0 = (y << 16) | (x & 0xFFFF);
    GPU_GP0 = (h << 16) | (w & 0xFFFF);
    DMA_DPCR |= 0x800;
    DMA_MADR(2) = (uint32_t)(uintptr_t)src & 0x00FFFFFF;
    /* A count above 0xFFFF does not fit the size field, so it goes as blocks of 16: 1024 by 512 is
       262144 words, sent as 16384 blocks. */
    DMA_BCR(2) = words > 0xFFFF ? ((words / 16) << 16) | 16 : (1u << 16) | words;
    DMA_CHCR(2) = 0x01000201;
    dma2_wait();
}

int gpu_send_linked_list(const uint32_t *list)
{
    if (!list)
        return 0;
    gpu_sync();
    GPU_GP1 = 0x04000002;
    DMA_DPCR |= 0x800;
    DMA_MADR(2) = (uint32_t)(uintptr_t)list & 0x00FFFFFF;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401;
    /* Returns while the transfer may still run, so the list must stay intact until a later
       gpu_sync has waited for it. */
    return 1;
}

void gpu_abort_dma(void)
{
    DMA_CHCR(2) = 0x00000401;
    GPU_GP1 = 0x04000000;
    GPU_GP1 = 0x02000000;
    GPU_GP1 = 0x01000000;
}
