// state/savestate.h — save-state services the CD-ROM drive calls.
#pragma once

void savestate_set_disc_scope(int disc_number);
