// widescreen/ws_ui_group.h — automatic UI grouping: the prepass over a GPU linked list that finds the
// interface layer, groups its items into elements and anchors each element to an edge, the centre or
// itself; the validation of the walk against what the prepass saw; the JSON of the result.
// The tables themselves (ws_ui_prepass, ws_ui_prepass_nodes, ...) are declared in widescreen.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "widescreen/widescreen.h"

// One element of ws_ui_group_assign: the first five fields in, anchor_x and group out.
struct WsUiGroupRecord {
    int32_t style_key, x, width, y, height, anchor_x, group;
};

// Reject counters, in the order of the JSON's "rejected" (the last two count events).
enum WsUiReject {
    k_ui_reject_opcode,
    k_ui_reject_not_axis,
    k_ui_reject_degenerate,
    k_ui_reject_too_big,
    k_ui_reject_cap,
    k_ui_reject_rank,
    k_ui_reject_stale,
    k_ui_reject_backing_panels,
    k_ui_reject_enclosed_parts,
    k_ui_reject_kinds,
};

// Invalidation reasons (indices of ws_ui_stale_why).
enum WsUiStaleReason {
    k_ui_stale_content = 1,  // an executed command differs from its item
    k_ui_stale_missing = 2,  // the walk reached a node the prepass never saw
    k_ui_stale_header = 3,
    k_ui_stale_words = 4,
    k_ui_stale_node_content = 5,
};

struct WsUiRankDrop {
    int32_t  x, y, width, height;
    uint16_t rank;
    uint8_t  opcode;
};

constexpr int32_t  k_ws_ui_join_gap = 24;       // horizontal gap that still joins two items
constexpr uint32_t k_ws_ui_node_budget = 0x40001;  // node advances before a list without an end is dropped
constexpr uint64_t k_ws_ui_empty_node_hash = 0x44bd2bd473ccf799ull;

// Advanced at each prepass start, node recorded, invalidation and abort; the node index follows it.
extern uint32_t     ws_ui_prepass_gen;
extern uint32_t     ws_ui_reject[k_ui_reject_kinds];
extern uint32_t     ws_ui_stale_why[6];
extern uint32_t     ws_ui_stale_addr;
extern WsUiRankDrop ws_ui_rankdrop[8];
extern int32_t      ws_ui_rankdrop_count;
extern uint64_t     ws_auto_ui_candidate_count, ws_auto_ui_transform_count;

// Empties the prepass (what setting automatic UI squashing does).
void ws_ui_prepass_clear(void);

// The node the prepass recorded under a packet key, or null.
const WsUiPrepassNode *ws_ui_prepass_find_node(uint32_t key);

// Fills anchor_x and group of `count` records for a screen `width`. Counts above the item table's size
// (2048) leave every record its own group.
void ws_ui_group_assign(WsUiGroupRecord *records, int32_t count, int32_t width, int32_t dense, int32_t in_place);

// The edge anchor of one box: 0 (left third), width (right third) or width / 2.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width);

// x shift of the shared copy being drawn (ws_shared_ui_copy 0 or 1).
int32_t ws_shared_ui_delta(void);

// The prepass as JSON members without the enclosing braces; returns the length written.
int psx_ws_ui_groups_json(char *buffer, size_t size);
