/* cdaudio.h: music from the disc, driven through the CD-ROM controller's registers: the XA channels
 * of MUSIC.XA (looped at their end) and the CD-DA track. The kernel's CD services must not run
 * while music plays: they move the drive's head. */
#ifndef VD_CDAUDIO_H
#define VD_CDAUDIO_H
#include <stdint.h>

int cda_init(void);
/* Streams one XA channel of the music file from its start. */
int cda_play_xa(int channel);
/* Plays a CD-DA track from its start. */
int cda_play_cdda(int track);
/* Stops whatever plays. */
void cda_stop(void);
/* Once a frame: restarts the music when it reached its end, takes stray interrupts. */
void cda_poll(void);

#endif
