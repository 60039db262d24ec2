// The korvalith executable.
#include "host/host_startup.h"

int main(int argc, char **argv)
{
    return host_main(argc, argv);
}
