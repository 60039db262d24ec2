// widescreen/ws_frame.h — the GP0 execution's command scope. From begin to end the widescreen layer works
// out the offset, the display width and the command's tag once; from steps on (after the command's
// bookkeeping) its 4:3 decision too.
#pragma once

void ws_command_begin(void);
void ws_command_steps(void);
void ws_command_end(void);
