// Memory-card test program: writes the data frames of the card in port 1 (frames 64 to 1023) in order, one
// frame every CARD_WRITER_VBLANKS vblanks, then idles. Frame n holds n in its first word and a pattern of n after it
// (card_writer_byte), so a reader of the card file can tell which frames were written. It polls the
// interrupt status (interrupts stay disabled); results[0] counts the frames the card accepted.
#include "ktest.h"
#include "sio_exchange.h"
#include "card_writer.h"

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
    sio_exchange(0x81u, 1);
    sio_exchange('W', 1);
    sio_exchange(0x00u, 1);
    sio_exchange(0x00u, 1);
    sio_exchange(msb, 1);
    sio_exchange(lsb, 1);
    for (int i = 0; i < 128; ++i) {
        sio_exchange(data[i], 1);
        sum ^= data[i];
    }
    sio_exchange(sum, 1);
    sio_exchange(0x00u, 1);
    sio_exchange(0x00u, 1);
    const uint8_t end = sio_exchange(0x00u, 0);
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
