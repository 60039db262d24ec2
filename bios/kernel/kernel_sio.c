/* kernel_sio.c: SIO0 byte exchanges for pads (the prio-2 element) and memory-card sectors. A byte is
 * written, RX is read once STAT bit 1 shows, then the ACK is awaited on I_STAT bit 7 (bounded). */
#include "kernel.h"
#include "kernel_hw.h"

/* A byte takes 1,088 cycles from the TX write to RX, whether or not a device answers, and a device's /ACK
 * follows 170 cycles after RX; an empty port gives none, and the vblank handler waits its window out every
 * frame. Both waits pass in divides (no I/O, a check point every 155 cycles) up to the time the device
 * answers, so RX and the ACK are each seen at the first poll; the polls after them only cover a device
 * slower than that. The empty port's window stays about as long as the 150 polls it started as (~1,800
 * cycles), looked at five times. */
enum {
    RX_PASSES = 1088 / DIVIDE_PASS_CYCLES, RX_PAIRS = 1088 % DIVIDE_PASS_CYCLES / DIVIDE_PAIR_CYCLES,
    RX_WAIT_LIMIT = 2000, ACK_PAIRS = 170 / DIVIDE_PAIR_CYCLES, ACK_GAP_PASSES = 2, ACK_GAP_PAIRS = 2,
    ACK_WAIT_LIMIT = 5,
    PAD_BUFFER_MAX = 0x22
};

static uint8_t *s_pad_buf[2];
static uint32_t s_pad_size[2];
static uint32_t s_pad_started, s_pad_clear = 1;
static ChainElem s_pad_element;
static volatile uint32_t s_sio_busy; /* a card transfer owns SIO0 */
static uint32_t s_cards_on, s_pads_with_cards = 1;
static uint32_t s_card_result[2], s_last_port;

extern int rcnt_vblank_started(void);

/* One byte: returns RX, or -1 when the device gave no ACK although one was wanted. */
static int exchange(uint16_t ctrl, uint8_t tx, int want_ack)
{
    SIO_DATA = tx;
    divide_wait(RX_PASSES, RX_PAIRS);
    for (int n = RX_WAIT_LIMIT; n > 0 && !(SIO_STAT & 2); --n) {
    }
    int rx = SIO_DATA;
    if (!want_ack)
        return rx;
    divide_wait(0, ACK_PAIRS);
    int n = ACK_WAIT_LIMIT;
    while (!(I_STAT & (1u << IRQ_SIO))) {
        if (--n <= 0)
            return -1;
        divide_wait(ACK_GAP_PASSES, ACK_GAP_PAIRS);
    }
    irq_ack(1u << IRQ_SIO);
    SIO_CTRL = ctrl | 0x10;
    return rx;
}

static uint16_t select_port(uint32_t port)
{
    uint16_t ctrl = (uint16_t)(0x1003 | (port << 13));
    SIO_CTRL = ctrl;
    return ctrl;
}

static void pad_read_port(uint32_t port, uint8_t *buf, uint32_t size)
{
    if (!buf || size < 2)
        return;
    uint16_t ctrl = select_port(port);
    int id = -1;
    if (exchange(ctrl, 0x01, 1) >= 0 && (id = exchange(ctrl, 0x42, 1)) >= 0 && exchange(ctrl, 0x00, 1) == 0x5A) {
        uint32_t count = (id & 0xF) ? (uint32_t)(id & 0xF) * 2 : 32;
        buf[0] = 0x00;
        buf[1] = (uint8_t)id;
        for (uint32_t i = 0; i < count; ++i) {
            int rx = exchange(ctrl, 0x00, i + 1 < count);
            if (2 + i < size)
                buf[2 + i] = (uint8_t)rx;
            if (rx < 0)
                break;
        }
    } else {
        buf[0] = 0xFF;
        if (id >= 0)
            buf[1] = (uint8_t)id;
    }
    SIO_CTRL = 0;
}

static uint32_t pad_element(void)
{
    if (!(I_STAT & I_MASK & 1))
        return 0;
    if (s_pad_started && !s_sio_busy && (!s_cards_on || s_pads_with_cards)) {
        pad_read_port(0, s_pad_buf[0], s_pad_size[0]);
        pad_read_port(1, s_pad_buf[1], s_pad_size[1]);
    }
    if (s_pad_clear) {
        irq_ack(1);
        return_from_exception();
    }
    return 0;
}

int pad_init(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2)
{
    s_pad_buf[0] = buf1;
    s_pad_buf[1] = buf2;
    s_pad_size[0] = size1 > PAD_BUFFER_MAX ? PAD_BUFFER_MAX : size1;
    s_pad_size[1] = size2 > PAD_BUFFER_MAX ? PAD_BUFFER_MAX : size2;
    for (int p = 0; p < 2; ++p)
        if (s_pad_buf[p])
            k_memset(s_pad_buf[p], 0xFF, s_pad_size[p]);
    return 1;
}

int pad_start(void)
{
    if (!s_pad_started) {
        s_pad_element.second = 0;
        s_pad_element.first = (uint32_t)(uintptr_t)pad_element;
        chain_enqueue(2, &s_pad_element);
        s_pad_started = 1;
    }
    s_pad_clear = 1;
    I_MASK |= 1;
    return 1;
}

int pad_stop(void)
{
    if (s_pad_started) {
        chain_dequeue(2, &s_pad_element);
        s_pad_started = 0;
    }
    if (!rcnt_vblank_started())
        I_MASK &= ~1u;
    return 1;
}

uint32_t pad_change_clear(uint32_t flag)
{
    uint32_t old = s_pad_clear;
    s_pad_clear = flag;
    return old;
}

/* ---- memory-card sectors ---- */

void card_driver_init(uint32_t pads_with_cards)
{
    s_pads_with_cards = pads_with_cards;
    s_card_result[0] = s_card_result[1] = CARD_IO_OK;
    bu_init();
}

int card_driver_start(void)
{
    s_cards_on = 1;
    return 1;
}

int card_driver_stop(void)
{
    s_cards_on = 0;
    return 1;
}

static uint32_t transfer(uint32_t slot, uint32_t sector, uint8_t *buf, int write)
{
    uint16_t ctrl = select_port(slot);
    uint8_t msb = (uint8_t)(sector >> 8), lsb = (uint8_t)sector;
    uint32_t result = CARD_IO_ERROR;
    int flag;
    if (exchange(ctrl, 0x81, 1) < 0) {
        result = CARD_IO_NO_CARD;
        goto done;
    }
    flag = exchange(ctrl, write ? 'W' : 'R', 1);
    if (flag < 0 || exchange(ctrl, 0, 1) != 0x5A || exchange(ctrl, 0, 1) != 0x5D)
        goto done;
    exchange(ctrl, msb, 1);
    exchange(ctrl, lsb, 1);
    uint8_t sum = msb ^ lsb;
    if (write) {
        for (int i = 0; i < 128; ++i) {
            exchange(ctrl, buf[i], 1);
            sum ^= buf[i];
        }
        exchange(ctrl, sum, 1);
        if (exchange(ctrl, 0, 1) != 0x5C || exchange(ctrl, 0, 1) != 0x5D)
            goto done;
        if (exchange(ctrl, 0, 0) != 0x47)
            goto done;
    } else {
        if (exchange(ctrl, 0, 1) != 0x5C || exchange(ctrl, 0, 1) != 0x5D)
            goto done;
        if (exchange(ctrl, 0, 1) != msb || exchange(ctrl, 0, 1) != lsb)
            goto done;
        for (int i = 0; i < 128; ++i) {
            int rx = exchange(ctrl, 0, 1);
            buf[i] = (uint8_t)rx;
            sum ^= (uint8_t)rx;
        }
        if (exchange(ctrl, 0, 1) != sum || exchange(ctrl, 0, 0) != 0x47)
            goto done;
    }
    result = (flag & 0x08) ? CARD_IO_NEW : CARD_IO_OK;
done:
    SIO_CTRL = 0;
    return result;
}

static int sector_io(uint32_t port, uint32_t sector, uint8_t *buf, int write)
{
    if ((port != 0x00 && port != 0x10) || sector > 0x3FF || !buf)
        return 0;
    uint32_t slot = port >> 4;
    s_sio_busy = 1;
    uint32_t result = transfer(slot, sector, buf, write);
    s_sio_busy = 0;
    s_card_result[slot] = result;
    s_last_port = port;
    if (result == CARD_IO_NEW)
        bu_drop_cache(port);
    event_deliver(0xF0000011u, result == CARD_IO_OK ? 4 : result);
    return 1;
}

int card_sector_read(uint32_t port, uint32_t sector, uint8_t *buf) { return sector_io(port, sector, buf, 0); }

int card_sector_write(uint32_t port, uint32_t sector, const uint8_t *buf)
{
    return sector_io(port, sector, (uint8_t *)buf, 1);
}

uint32_t card_last_result(uint32_t port) { return s_card_result[(port >> 4) & 1]; }

uint32_t card_status(uint32_t slot)
{
    uint32_t r = s_card_result[(slot >> 4) & 1];
    return r == CARD_IO_OK || r == CARD_IO_NEW ? 0x01 : r == CARD_IO_NO_CARD ? 0x11 : 0x21;
}

int card_info(uint32_t port)
{
    uint8_t scratch[128];
    return card_sector_read(port, 0, scratch);
}

int card_write_test(uint32_t port)
{
    uint8_t frame[128];
    if (!card_sector_read(port, 0x3F, frame) || card_last_result(port) == CARD_IO_NO_CARD)
        return 0;
    return card_sector_write(port, 0x3F, frame);
}

int card_new(void) { return 1; }
uint32_t card_chan(void) { return s_last_port; }
void card_auto(uint32_t flag) { (void)flag; }
void pad_reset(void) { s_pad_clear = 1; }
