/* render3d.c: 3D drawing through the geometry coprocessor. */
#include "render3d.h"

#include "gfx.h"
#include "gte.h"
#include "vd_game.h"

#define NEAR_Z 48
#define FAR_Z 15000
#define FOG_R 176
#define FOG_G 186
#define FOG_B 206

/* Light from above, to the right and ahead; unit length, Q12. */
static const int32_t k_light_dir[3] = {1430, -3480, 1640};

/* cull.S: 1 when screen columns [x0, x1] lie wholly beyond a side of the picture. */
int r3d_beyond_sides(int32_t x0, int32_t x1);

void r3d_init(void)
{
    gte_set_screen(VD_SCREEN_W / 2, VD_SCREEN_H / 2, CAM_PROJECTION);
    /* Average depth / 16 as the ordering-table slot. */
    gte_set_z_scale(4096 / 48, 4096 / 64);
    /* Depth cue: none nearer than 4000 units, fading towards the far colour beyond. */
    gte_set_depth_cue(-4000, 0x1000000);
    gte_set_far_colour(FOG_R, FOG_G, FOG_B);
    FxMatrix colour = {{{4096, 0, 0}, {4096, 0, 0}, {4096, 0, 0}}};
    gte_set_light_colour(&colour);
    gte_set_back_colour(0x700, 0x700, 0x780);
}

void r3d_backdrop(const Camera *cam)
{
    int32_t horizon = VD_SCREEN_H / 2 - CAM_PROJECTION * fx_sin(cam->pitch) / fx_cos(cam->pitch);
    horizon = fx_clamp(horizon, 8, VD_SCREEN_H - 8);
    uint32_t fog = ((uint32_t)FOG_B << 16) | ((uint32_t)FOG_G << 8) | FOG_R;
    gfx_gradient(0, 0, VD_SCREEN_W, horizon, 0x803810, fog, GFX_Z_BACK);
    gfx_gradient(0, horizon, VD_SCREEN_W, VD_SCREEN_H - horizon, 0x50A078, 0x206030, GFX_Z_BACK);
}

static uint32_t pack_rgb(const uint8_t c[3]) { return ((uint32_t)c[2] << 16) | ((uint32_t)c[1] << 8) | c[0]; }

/* The corner colours of a face: lit, fogged or as stored. */
static void face_colours(const FmtFace *f, const FmtModel *m, int fog, int corners, uint32_t out[4])
{
    if (f->kind & FMT_FACE_LIT) {
        gte_load_v0(&m->normals[f->normal]);
        gte_set_rgbc(pack_rgb(f->rgb[0]));
        gte_nccs();
        uint32_t c = gte_rgb2() & 0xFFFFFF;
        out[0] = out[1] = out[2] = out[3] = c;
        return;
    }
    uint32_t last_in = 0xFFFFFFFFu, last_out = 0;
    for (int i = 0; i < corners; ++i) {
        uint32_t in = pack_rgb(f->rgb[(f->kind & FMT_FACE_GOURAUD) ? i : 0]);
        if (!fog) {
            out[i] = in;
            continue;
        }
        if (in != last_in) {
            gte_set_rgbc(in);
            gte_dpcs();
            last_out = gte_rgb2() & 0xFFFFFF;
            last_in = in;
        }
        out[i] = last_out;
    }
}

/* Projects and sorts one face with the rotation and translation already set. */
static void draw_face(const FmtModel *m, const FmtFace *f, int fog, int32_t z_bias)
{
    const FmtVertex *v = m->vertices;
    const int quad = (f->kind & FMT_FACE_QUAD) != 0;
    gte_load_v012(&v[f->v[0]], &v[f->v[1]], &v[f->v[2]]);
    gte_rtpt();
    if (gte_flag() & GTE_FLAG_SCREEN_LIMIT)
        return;
    uint32_t sz[4];
    gte_store_sz(sz);
    if ((int32_t)sz[1] < NEAR_Z || (int32_t)sz[2] < NEAR_Z || (int32_t)sz[3] < NEAR_Z)
        return;
    if (!(f->kind & FMT_FACE_DOUBLE)) {
        gte_nclip();
        if (gte_mac0() <= 0)
            return;
    }
    uint32_t xy[4];
    GTE_MFC2(xy[0], 12);
    GTE_MFC2(xy[1], 13);
    GTE_MFC2(xy[2], 14);
    int32_t otz;
    if (quad) {
        gte_load_v0(&v[f->v[3]]);
        gte_rtps();
        if (gte_flag() & GTE_FLAG_SCREEN_LIMIT)
            return;
        GTE_MFC2(xy[3], 14);
        uint32_t z3;
        GTE_MFC2(z3, 19);
        if ((int32_t)z3 < NEAR_Z)
            return;
        gte_avsz4();
    } else {
        gte_avsz3();
    }
    otz = gte_otz() + z_bias;
    if (otz <= 1 || otz >= GFX_Z_BACK)
        return;

    const int corners = quad ? 4 : 3;
    uint32_t colour[4];
    face_colours(f, m, fog, corners, colour);

    const int textured = (f->kind & FMT_FACE_TEXTURED) != 0;
    const int gouraud = (f->kind & FMT_FACE_GOURAUD) != 0;
    const int semi = (f->kind & FMT_FACE_SEMI) != 0;
    uint32_t words = (uint32_t)corners * (1 + (uint32_t)textured) + (gouraud ? (uint32_t)corners : 1) +
                     (semi && !textured ? 1 : 0);
    uint32_t *p = gfx_packet(words, otz);
    if (!p)
        return;
    if (semi && !textured)
        *p++ = 0xE1000000u | (1u << 9) | (1u << 10) | (2u << 5); /* subtractive: a shadow */
    uint32_t code = 0x20u | (quad ? 0x08u : 0) | (textured ? 0x04u : 0) | (gouraud ? 0x10u : 0) | (semi ? 0x02u : 0);
    for (int i = 0; i < corners; ++i) {
        if (i == 0)
            *p++ = (code << 24) | colour[0];
        else if (gouraud)
            *p++ = colour[i];
        *p++ = xy[i];
        if (textured) {
            uint32_t uv = ((uint32_t)f->uv[i][1] << 8) | f->uv[i][0];
            if (i == 0)
                uv |= (uint32_t)f->clut << 16;
            else if (i == 1)
                uv |= (uint32_t)(f->tpage | (semi ? (2u << 5) : 0)) << 16;
            *p++ = uv;
        }
    }
    g_gfx_polygons++;
}

void r3d_draw_track(const FmtModel *track, const CamView *view)
{
    gte_set_rotation(&view->rotation);
    gte_set_translation(view->translation[0], view->translation[1], view->translation[2]);
    for (uint32_t g = 0; g < track->header->group_count; ++g) {
        const FmtGroup *grp = &track->groups[g];
        int32_t c[3] = {grp->cx, grp->cy, grp->cz}, vc[3];
        fx_matrix_apply(&view->rotation, c, vc);
        int32_t x = vc[0] + view->translation[0], z = vc[2] + view->translation[2], r = grp->radius;
        if (z + r < NEAR_Z || z - r > FAR_Z)
            continue;
        /* Wholly beside the picture: the columns the group's box spans (centre plus or minus the radius in x
           and z), each side taken at the depth that puts it furthest out. Groups the camera is in are kept. */
        if (z - r > 0) {
            int32_t x0 = x - r, x1 = x + r;
            x0 = VD_SCREEN_W / 2 + x0 * CAM_PROJECTION / (x0 < 0 ? z - r : z + r);
            x1 = VD_SCREEN_W / 2 + x1 * CAM_PROJECTION / (x1 < 0 ? z + r : z - r);
            if (r3d_beyond_sides(x0, x1))
                continue;
        }
        const int fog = z > 3500;
        for (uint32_t i = 0; i < grp->face_count; ++i)
            draw_face(track, &track->faces[grp->first_face + i], fog, 0);
    }
}

void r3d_draw_car(const FmtModel *car, const CamView *view, const CarState *state)
{
    FxMatrix yaw, to_world, to_view, light;
    int32_t heading = (state->heading >> 4) & FX_ANGLE_MASK;
    fx_matrix_yaw(heading, &yaw);
    fx_matrix_transpose(&yaw, &to_world);
    fx_matrix_mul(&view->rotation, &to_world, &to_view);
    int32_t pos[3] = {state->x >> 8, 0, state->z >> 8}, t[3];
    fx_matrix_apply(&view->rotation, pos, t);
    gte_set_rotation(&to_view);
    gte_set_translation(t[0] + view->translation[0], t[1] + view->translation[1], t[2] + view->translation[2]);
    /* The light in the car's own frame: yaw times the world direction, as the first light row. */
    int32_t l[3];
    fx_matrix_apply(&yaw, k_light_dir, l);
    FxMatrix lm = {{{(int16_t)l[0], (int16_t)l[1], (int16_t)l[2]}, {0, 0, 0}, {0, 0, 0}}};
    light = lm;
    gte_set_light(&light);
    for (uint32_t i = 0; i < car->header->face_count; ++i) {
        const FmtFace *f = &car->faces[i];
        draw_face(car, f, 0, (f->kind & FMT_FACE_SEMI) ? 4 : 0);
    }
}
