// core/psx_service.h — device-service calls made only by the runtime's own devices, kept out of the header
// compiled guest code includes.
#pragma once

// Nothing has touched a device since the last service ended: the step it asked for at that clock still
// holds, and the next service starts from it instead of asking every device again. Only a caller that runs
// no guest code and makes no device access between the two services may say so (the linked-list hold).
void psx_devices_keep_service_step(void);
