// state/psx_lobby_client.h — lobby client calls the disc checks make.
#pragma once

void psx_lobby_set_disc_fp(const char *fingerprint);
