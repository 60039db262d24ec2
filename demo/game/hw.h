/* hw.h: the console's registers as the game uses them. */
#ifndef VD_HW_H
#define VD_HW_H
#include <stdint.h>

#define HW_REG32(a) (*(volatile uint32_t *)(a))
#define HW_REG16(a) (*(volatile uint16_t *)(a))
#define HW_REG8(a) (*(volatile uint8_t *)(a))

/* Interrupt controller. */
#define I_STAT HW_REG32(0x1F801070u)
#define I_MASK HW_REG32(0x1F801074u)
enum { IRQ_VBLANK = 0, IRQ_GPU = 1, IRQ_CDROM = 2, IRQ_DMA = 3 };

/* DMA controller: channel n at 0x1F801080 + 16n. */
#define DMA_MADR(n) HW_REG32(0x1F801080u + 16u * (n))
#define DMA_BCR(n) HW_REG32(0x1F801084u + 16u * (n))
#define DMA_CHCR(n) HW_REG32(0x1F801088u + 16u * (n))
#define DMA_DPCR HW_REG32(0x1F8010F0u)
#define DMA_DICR HW_REG32(0x1F8010F4u)
enum { DMA_MDEC_IN = 0, DMA_MDEC_OUT = 1, DMA_GPU = 2, DMA_CDROM = 3, DMA_SPU = 4, DMA_OTC = 6 };
#define DMA_CHCR_BUSY (1u << 24)

/* GPU. */
#define GPU_GP0 HW_REG32(0x1F801810u)
#define GPU_GP1 HW_REG32(0x1F801814u)
#define GPU_STAT HW_REG32(0x1F801814u)
#define GPUSTAT_READY_CMD (1u << 26)
#define GPUSTAT_READY_DMA (1u << 28)

/* MDEC. */
#define MDEC_DATA HW_REG32(0x1F801820u)
#define MDEC_CTRL HW_REG32(0x1F801824u)
#define MDEC_STAT HW_REG32(0x1F801824u)

/* SPU: voice v's registers at 0x1F801C00 + 16v. */
#define SPU_VOICE_VOL_L(v) HW_REG16(0x1F801C00u + 16u * (v))
#define SPU_VOICE_VOL_R(v) HW_REG16(0x1F801C02u + 16u * (v))
#define SPU_VOICE_PITCH(v) HW_REG16(0x1F801C04u + 16u * (v))
#define SPU_VOICE_START(v) HW_REG16(0x1F801C06u + 16u * (v))
#define SPU_VOICE_ADSR1(v) HW_REG16(0x1F801C08u + 16u * (v))
#define SPU_VOICE_ADSR2(v) HW_REG16(0x1F801C0Au + 16u * (v))
#define SPU_VOICE_REPEAT(v) HW_REG16(0x1F801C0Eu + 16u * (v))
#define SPU_MAIN_VOL_L HW_REG16(0x1F801D80u)
#define SPU_MAIN_VOL_R HW_REG16(0x1F801D82u)
#define SPU_REVERB_VOL_L HW_REG16(0x1F801D84u)
#define SPU_REVERB_VOL_R HW_REG16(0x1F801D86u)
#define SPU_KEY_ON_LO HW_REG16(0x1F801D88u)
#define SPU_KEY_ON_HI HW_REG16(0x1F801D8Au)
#define SPU_KEY_OFF_LO HW_REG16(0x1F801D8Cu)
#define SPU_KEY_OFF_HI HW_REG16(0x1F801D8Eu)
#define SPU_PMON_LO HW_REG16(0x1F801D90u)
#define SPU_NOISE_LO HW_REG16(0x1F801D94u)
#define SPU_REVERB_ON_LO HW_REG16(0x1F801D98u)
#define SPU_REVERB_ON_HI HW_REG16(0x1F801D9Au)
#define SPU_REVERB_BASE HW_REG16(0x1F801DA2u)
#define SPU_TRANSFER_ADDR HW_REG16(0x1F801DA6u)
#define SPU_CTRL HW_REG16(0x1F801DAAu)
#define SPU_TRANSFER_CTRL HW_REG16(0x1F801DACu)
#define SPU_STAT HW_REG16(0x1F801DAEu)
#define SPU_CD_VOL_L HW_REG16(0x1F801DB0u)
#define SPU_CD_VOL_R HW_REG16(0x1F801DB2u)
#define SPU_EXT_VOL_L HW_REG16(0x1F801DB4u)
#define SPU_EXT_VOL_R HW_REG16(0x1F801DB6u)
#define SPU_REVERB_REG(i) HW_REG16(0x1F801DC0u + 2u * (i))

/* CD-ROM controller: an index register and three banked ports. */
#define CD_INDEX HW_REG8(0x1F801800u)
#define CD_REG1 HW_REG8(0x1F801801u)
#define CD_REG2 HW_REG8(0x1F801802u)
#define CD_REG3 HW_REG8(0x1F801803u)

/* Acknowledges interrupt-controller bits (a 32-bit write of the complement). */
static inline void irq_ack(uint32_t bits) { I_STAT = ~bits; }

/* Segment-free physical address for DMA. */
static inline uint32_t hw_phys(const void *p) { return (uint32_t)(uintptr_t)p & 0x00FFFFFFu; }

/* Waits (bounded) for a DMA channel to finish; returns 0 when it did. */
static inline int dma_wait(int channel)
{
    for (uint32_t n = 0; n < 0x800000u; ++n)
        if (!(DMA_CHCR(channel) & DMA_CHCR_BUSY))
            return 0;
    return -1;
}

#endif
