// Memory-card test program: writes the data frames of the card in port 1 (frames 64 to 1023) in order, one
// frame every CARD_WRITER_VBLANKS vblanks, then idles. Frame n holds n in its first word and a pattern of n after it
// (card_writer_byte), so a reader of the card file can tell which frames were written. It polls the
// interrupt status (interrupts stay disabled); results[0] counts the frames the card accepted.
#include "ktest.h"
#include "card_writer.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define REG16(a) (*(volatile uint16_t *)(a))

#define I_STAT REG32(0x1F801070u)
#define JOY_DATA (*(volatile uint8_t *)0x1F801040u)
#define JOY_STAT REG32(0x1F801044u)
#define JOY_MODE REG16(0x1F801048u)
#define JOY_CTRL REG16(0x1F80104Au)
#define JOY_BAUD REG16(0x1F80104Eu)

// One byte each way; with wait_ack, waits for the card's acknowledge (interrupt 7) before the next byte.
static uint8_t card_exchange(uint8_t out, int wait_ack)
{
    for (int n = 0; n < 20000 && !(JOY_STAT & 1u); ++n) {
    }
    JOY_DATA = out;
    for (int n = 0; n < 20000 && !(JOY_STAT & 2u); ++n) {
    }
    const uint8_t in = JOY_DATA;
    if (wait_ack) {
        for (int n = 0; n < 20000 && !(I_STAT & 0x80u); ++n) {
        }
        I_STAT = ~0x80u;
        JOY_CTRL = (uint16_t)(JOY_CTRL | 0x0010u);
    }
    return in;
}

// The end status of one 'W' command ('G' when the card took the frame).
static uint8_t write_frame(uint32_t frame, const uint8_t data[128])
{
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = 0x1003u;  // TX on, select port 1, acknowledge interrupts on
    for (volatile int spin = 0; spin < 100; ++spin) {
    }
    const uint8_t msb = (uint8_t)(frame >> 8), lsb = (uint8_t)frame;
    uint8_t sum = (uint8_t)(msb ^ lsb);
    card_exchange(0x81u, 1);
    card_exchange('W', 1);
    card_exchange(0x00u, 1);
    card_exchange(0x00u, 1);
    card_exchange(msb, 1);
    card_exchange(lsb, 1);
    for (int i = 0; i < 128; ++i) {
        card_exchange(data[i], 1);
        sum ^= data[i];
    }
    card_exchange(sum, 1);
    card_exchange(0x00u, 1);
    card_exchange(0x00u, 1);
    const uint8_t end = card_exchange(0x00u, 0);
    JOY_CTRL = 0;
    I_STAT = ~0x80u;
    return end;
}

static void wait_vblank(void)
{
    while (!(I_STAT & 1u)) {
        for (volatile int spin = 0; spin < 64; ++spin) {
        }
    }
    I_STAT = ~1u;
}

int main(void)
{
    uint8_t data[128];
    ktest_begin();
    I_STAT = ~1u;
    uint32_t accepted = 0;
    for (uint32_t frame = CARD_WRITER_FIRST; frame < CARD_WRITER_END; ++frame) {
        for (uint32_t i = 0; i < 128; ++i)
            data[i] = card_writer_byte(frame, i);
        if (write_frame(frame, data) == 0x47u)
            ++accepted;
        KTEST_BLOCK->results[0] = accepted;
        KTEST_BLOCK->result_count = 1;
        for (uint32_t v = 0; v < CARD_WRITER_VBLANKS; ++v)
            wait_vblank();
    }
    for (;;)
        wait_vblank();
    return ktest_end();
}
