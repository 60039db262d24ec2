// host/absent/absent.h — shared by the stand-ins of subsystems that are not in this build yet. Each
// definition is weak, so a subsystem's own definition replaces it as soon as that subsystem is linked.
#pragma once

#define KORVALITH_ABSENT __attribute__((weak))
