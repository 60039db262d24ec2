/* movie.h: the intro movie, streamed from the disc in chunks by the kernel's asynchronous CD reads
 * and decoded by the MDEC straight into the frame buffers. */
#ifndef VD_MOVIE_H
#define VD_MOVIE_H
#include <stdint.h>

/* Plays the movie to its end, or until start or cross is pressed. Returns the frames shown, or -1
 * when the movie could not be played at all. */
int32_t mov_play(void);

#endif
