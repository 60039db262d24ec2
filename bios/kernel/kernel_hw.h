/* kernel_hw.h: I/O registers as the kernel and ROM code touch them (KSEG1, uncached). Guest only. */
#ifndef KERNEL_HW_H
#define KERNEL_HW_H
#include <stdint.h>

#define HW32(a) (*(volatile uint32_t *)(uintptr_t)(a))
#define HW16(a) (*(volatile uint16_t *)(uintptr_t)(a))
#define HW8(a) (*(volatile uint8_t *)(uintptr_t)(a))

#define IO_BASE 0xBF801000u
#define MEMCTRL(off) HW32(IO_BASE + (off))
#define I_STAT HW32(0xBF801070u)
#define I_MASK HW32(0xBF801074u)
#define CACHE_CONTROL HW32(0xFFFE0130u)

/* DMA */
#define DMA_MADR(ch) HW32(0xBF801080u + 16u * (ch))
#define DMA_BCR(ch) HW32(0xBF801084u + 16u * (ch))
#define DMA_CHCR(ch) HW32(0xBF801088u + 16u * (ch))
#define DMA_DPCR HW32(0xBF8010F0u)
#define DMA_DICR HW32(0xBF8010F4u)

/* Root counters */
#define TIMER_COUNT(t) HW32(0xBF801100u + 16u * (t))
#define TIMER_MODE(t) HW32(0xBF801104u + 16u * (t))
#define TIMER_TARGET(t) HW32(0xBF801108u + 16u * (t))

/* CD-ROM */
#define CD_INDEX HW8(0xBF801800u)
#define CD_REG1 HW8(0xBF801801u)
#define CD_REG2 HW8(0xBF801802u)
#define CD_REG3 HW8(0xBF801803u)

/* GPU */
#define GPU_GP0 HW32(0xBF801810u)
#define GPU_GP1 HW32(0xBF801814u)
#define GPU_READ HW32(0xBF801810u)
#define GPU_STAT HW32(0xBF801814u)

/* SIO0 */
#define SIO_DATA HW8(0xBF801040u)
#define SIO_STAT HW16(0xBF801044u)
#define SIO_MODE HW16(0xBF801048u)
#define SIO_CTRL HW16(0xBF80104Au)
#define SIO_BAUD HW16(0xBF80104Eu)

/* SPU */
#define SPU_REG(off) HW16(0xBF801C00u + (off))

/* Interrupt sources. */
enum { IRQ_VBLANK = 0, IRQ_GPU = 1, IRQ_CDROM = 2, IRQ_DMA = 3, IRQ_TIMER0 = 4, IRQ_TIMER1 = 5, IRQ_TIMER2 = 6,
       IRQ_SIO = 7, IRQ_SPU = 9 };

/* Acknowledge an interrupt: a 32-bit write of ~mask keeps the other pending bits. */
static inline void irq_ack(uint32_t mask) { I_STAT = ~mask; }

static inline uint32_t cop0_get_sr(void)
{
    uint32_t v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}

static inline void cop0_set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(v)); }

static inline void cop0_set_cause(uint32_t v) { __asm__ volatile("mtc0 %0, $13\n\tnop" : : "r"(v)); }

/* Interrupts off (IEc clear); returns the previous SR. */
static inline uint32_t irq_disable(void)
{
    uint32_t sr = cop0_get_sr();
    cop0_set_sr(sr & ~1u);
    return sr;
}

static inline void irq_restore(uint32_t sr) { cop0_set_sr(sr); }

/* Waits `passes` (at least 1) passes of 32 cycles from the cache, touching no memory and no I/O: for the
 * part of a wait a device is known to need before it can answer. Long passes keep the check points few. */
enum { SPIN_PASS_CYCLES = 32 };
static inline __attribute__((always_inline)) void spin(uint32_t passes)
{
    __asm__ volatile(".set push\n\t.set noreorder\n"
                     "1:\taddiu %0, %0, -1\n\t.rept 29\n\tnop\n\t.endr\n"
                     "\tbnez %0, 1b\n\tnop\n\t.set pop"
                     : "+r"(passes));
}

/* Waits in divides whose result nobody reads: the MFLO after each DIV stalls the divide's latency, 38
 * cycles a pair all told, so a pass of four pairs and the loop's branch is 155 cycles with one check point.
 * Touches no memory and no I/O; HI and LO are lost. `passes` of four pairs, `pairs` more of one each. */
enum { DIVIDE_PASS_CYCLES = 155, DIVIDE_PAIR_CYCLES = 41 };
static inline __attribute__((always_inline)) void divide_wait(uint32_t passes, uint32_t pairs)
{
    uint32_t one = 1, sink;
    if (passes)
        __asm__ volatile(".set push\n\t.set noreorder\n"
                         "1:\tdiv $zero, %[one], %[one]\n\tmflo %[sink]\n"
                         "\tdiv $zero, %[one], %[one]\n\tmflo %[sink]\n"
                         "\tdiv $zero, %[one], %[one]\n\tmflo %[sink]\n"
                         "\tdiv $zero, %[one], %[one]\n\tmflo %[sink]\n"
                         "\taddiu %[n], %[n], -1\n\tbnez %[n], 1b\n\tnop\n\t.set pop"
                         : [n] "+r"(passes), [sink] "=&r"(sink)
                         : [one] "r"(one)
                         : "hi", "lo");
    if (pairs)
        __asm__ volatile(".set push\n\t.set noreorder\n"
                         "1:\tdiv $zero, %[one], %[one]\n\tmflo %[sink]\n"
                         "\taddiu %[n], %[n], -1\n\tbnez %[n], 1b\n\tnop\n\t.set pop"
                         : [n] "+r"(pairs), [sink] "=&r"(sink)
                         : [one] "r"(one)
                         : "hi", "lo");
}

#endif
