// input/psx_pad_apply.cpp — the pad bridge.
#include "input/psx_pad_apply.h"

#include "input/sio.h"

// Hands one port's record to the serial pad; a null record or a port other than 0 and 1 is
// ignored, and the pad type is requested last.
void psx_pad_apply_to_sio(int32_t port, const PsxNetPad *pad)
{
    if (!pad || port < 0 || port > 1)
        return;
    if (sio_pad_on_multitap() && !sio_get_multitap_analog())
        sio_set_pad_config_capable(port, false);
    sio_set_pad_state_slot(port, pad->buttons);
    if (pad->type == 3) {
        // NeGcon reorders the bytes: axis[0] steers, then I, II and L follow.
        sio_set_pad_sticks(port, pad->axis[0], 0x80, 0x80, 0x80);
        sio_set_pad_negcon(port, pad->axis[2], pad->axis[3], pad->axis[1]);
    } else {
        sio_set_pad_sticks(port, pad->axis[0], pad->axis[1], pad->axis[2], pad->axis[3]);
        sio_set_pad_negcon(port, 0, 0, 0);
    }
    sio_request_pad_type(port, pad->type > 3 ? 0 : pad->type);
}
