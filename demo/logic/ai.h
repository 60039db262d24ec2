/* ai.h: the driver of the attract mode: follows the centre line, slows for the corners ahead. */
#ifndef VD_AI_H
#define VD_AI_H
#include "car.h"

#ifdef __cplusplus
extern "C" {
#endif

void ai_drive(const Track *track, const CarState *car, CarControls *out);

#ifdef __cplusplus
}
#endif
#endif
