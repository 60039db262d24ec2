// debug/debug_commands.h — the debug server's command table: every command name with its handler. A
// handler runs on the emulation thread at a safe point and answers with the reply helpers of
// debug_server.h.
#pragma once

using DebugCommandHandler = void (*)(int id, const char *request_line);

struct DebugCommand {
    const char *name;
    DebugCommandHandler handler;
};

// The table, ending with a null name; searched in order.
extern const DebugCommand g_debug_commands[];
// The command of that name, or null.
const DebugCommand *debug_command_find(const char *name);
