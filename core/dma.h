// core/dma.h — the DMA controller.
#pragma once

// A CD-ROM (channel 3) transfer to RAM is running and the channel is enabled.
bool dma_cdrom_transfer_active(void);
