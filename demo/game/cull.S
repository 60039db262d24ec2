# The side test of the track's groups: 1 in v0 when a box spanning columns [a0, a1] of the 320-wide
# picture lies wholly at or right of its right side or wholly left of its left side. Its two compares
# are the forms the widescreen hooks widen by the cull margin; the build lists their labels in
# game.toml's [widescreen.cull].
    .set noreorder
    .text

    .globl r3d_beyond_sides
    .type r3d_beyond_sides, @function
r3d_beyond_sides:
    .globl r3d_cull_right_site
r3d_cull_right_site:
    slti    $t0, $a0, 320
    beq     $t0, $zero, 1f
    addiu   $v0, $zero, 1
    .globl r3d_cull_left_site
r3d_cull_left_site:
    bltz    $a1, 1f
    nop
    addiu   $v0, $zero, 0
1:  jr      $ra
    nop
    .size r3d_beyond_sides, . - r3d_beyond_sides
