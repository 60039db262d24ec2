// core/psx_service.h — device-service calls made only by the runtime's own devices, kept out of the header
// compiled guest code includes.
#pragma once

// The service keeps the step it last asked the devices for until guest time reaches the next service, a
// port access moves an event, or this is called. Whatever changes a device's next event other than through
// its ports or inside the service (a restore, a reset, a device's state set directly, a test's stand-in
// device) calls it before the next service.
void psx_devices_invalidate_service_step(void);
