// config_dump game.toml [settings.toml]: prints the configuration records as JSON on standard output.
#include "config/config_loader.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace KorvalithV4;

namespace {

// A JSON text built member by member; commas are placed by the writer.
class Json {
public:
    // Starts an object or array. The bracket is itself an element of whatever encloses it, so it
    // may need a comma before it; first_ is then set so that the first item inside gets none.
    void open(char bracket)
    {
        comma();
        out_ += bracket;
        first_ = true;
    }
    // Ends the innermost object or array. The caller passes the matching bracket, as nesting is
    // not tracked. Clearing first_ marks the finished container as an element, so the next sibling
    // gets a comma; it also covers an empty list, which comes out as [].
    void close(char bracket)
    {
        out_ += bracket;
        first_ = false;
    }
    // Writes a member name and must be followed directly by one value or open(). For example
    // open('{'), key("a"), value(1), key("b"), value(2), close('}') gives {"a":1,"b":2}: the comma
    // before "b" comes from key, and neither value adds one.
    void key(const char *name)
    {
        comma();
        quoted(name);
        out_ += ':';
        first_ = true; // the value follows without a comma
    }
    // The value overloads let field() and the list templates below choose the JSON form from the
    // C++ type. Each one places its own comma, so the same calls serve for a member's value and
    // for an array element.
    void value(bool v) { raw(v ? "true" : "false"); }
    void value(int32_t v) { raw(std::to_string(v)); }
    void value(uint32_t v) { raw(std::to_string(v)); }
    void value(uint16_t v) { raw(std::to_string(v)); }
    void value(int64_t v) { raw(std::to_string(v)); }
    // JSON has no infinity or NaN, so those become null. fmt prints the shortest text that reads
    // back as the same double, so 0.1 stays 0.1, where std::to_string would give 0.100000. A float
    // is widened first and shows its exact neighbour: 0.1f prints as 0.10000000149011612.
    void value(double v) { raw(std::isfinite(v) ? fmt::format("{}", v) : std::string("null")); }
    void value(const std::string &v)
    {
        comma();
        quoted(v);
    }
    // Without this overload a string literal would print as true, because the built-in conversion
    // from pointer to bool is preferred over the one that constructs a std::string.
    void value(const char *v) { value(std::string(v)); }
    void value(const std::filesystem::path &v) { value(v.string()); }
    // JSON has no hexadecimal numbers, so the result is a quoted string, padded to eight digits:
    // 0x500 becomes "0x00000500". A reader of the output has to parse it as text.
    void hex(uint32_t v) { value(fmt::format("0x{:08X}", v)); }
    // Each item goes back through overload resolution, so a list of strings is quoted, a list of
    // numbers is not, and a list of lists nests.
    template <typename T>
    void value(const std::vector<T> &list)
    {
        open('[');
        for (const T &item : list)
            value(item);
        close(']');
    }
    // A std::array does not match the vector template, so it needs its own overload; the output
    // has the same form, and the length N is not recorded.
    template <typename T, size_t N>
    void value(const std::array<T, N> &list)
    {
        open('[');
        for (const T &item : list)
            value(item);
        close(']');
    }
    // The usual way to add a member: key and value are issued as a pair, which keeps the rule that
    // a value follows its name directly. A type with no matching value overload fails to compile
    // instead of being left out.
    template <typename T>
    void field(const char *name, const T &v)
    {
        key(name);
        value(v);
    }
    // Guest addresses and instruction words read best in hexadecimal.
    void hex_field(const char *name, uint32_t v)
    {
        key(name);
        hex(v);
    }
    // Separate from the vector overload of value, which would print the same uint32_t items in
    // decimal.
    void hex_list(const char *name, const std::vector<uint32_t> &list)
    {
        key(name);
        open('[');
        for (uint32_t v : list)
            hex(v);
        close(']');
    }
    // Writes a list of structs as an array of objects. The braces are placed here, so the callback
    // adds only the members of one item and must close whatever it opens. It receives the item but
    // not the writer, so it has to capture the same Json object by reference.
    template <typename T, typename Fn>
    void records(const char *name, const std::vector<T> &list, Fn each)
    {
        key(name);
        open('[');
        for (const T &item : list) {
            open('{');
            each(item);
            close('}');
        }
        close(']');
    }
    const std::string &text() const { return out_; }

private:
    // Called before every element. It adds a comma unless the element is the first in its
    // container or follows a key, and then clears first_ so that the next element gets one.
    void comma()
    {
        if (!first_)
            out_ += ',';
        first_ = false;
    }
    // Adds text without quotes or escapes, so it suits only numbers, true, false and null.
    void raw(const std::string &text)
    {
        comma();
        out_ += text;
    }
    void quoted(const std::string &text)
    {
        out_ += '"';
        for (const char ch : text) {
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test
            // for being below 0x20; the cast keeps it at 195.
            const unsigned char c = static_cast<unsigned char>(ch);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += ch;
            } else if (c < 0x20) {
                out_ += fmt::format("\\u{:04x}", unsigned(c));
            } else {
                out_ += ch;
            }
        }
        out_ += '"';
    }
    // The whole document is gathered here and read through text(), so a caller can drop a
    // half-built one without having printed anything.
    std::string out_;
    // True while the next element needs no comma: at the start of the text, after an opening
    // bracket and after a key. One flag is enough for any depth, because a container that has just
    // closed leaves its parent non-empty.
    bool first_ = true;
};

// The member's C++ name becomes the JSON key, so renaming a member in the config structs also
// changes the output. All three macros expect a Json named j in scope, which is why the dump
// functions call their parameter j and the lambdas capture it by reference.
#define FIELD(record, name) j.field(#name, (record).name)
#define HEX(record, name) j.hex_field(#name, (record).name)
// Takes only a std::vector<uint32_t>; lists of other element types go through FIELD.
#define HEXES(record, name) j.hex_list(#name, (record).name)

// Writes members only, without braces: dump_game opens the "runtime" object before the call and
// closes it after. Members appear in the order of the statements, so moving a line changes the
// output text but not its meaning as JSON.
void dump_runtime(Json &j, const RuntimeConfig &r)
{
    FIELD(r, has_debug_port);
    FIELD(r, debug_port);
    FIELD(r, language);
    // The key is given as a string here, since records takes no macro-made name; it has to be kept
    // equal to the member name by hand.
    j.records("languages", r.languages, [&](const RuntimeConfig::LanguageOption &o) {
        FIELD(o, code);
        FIELD(o, label);
    });
    // A has_ flag is written next to its value, and the value is written even when the flag is
    // false. A reader needs the flag to tell a setting that was given from one that merely holds
    // its initial value.
    FIELD(r, has_window_title);
    FIELD(r, window_title);
    FIELD(r, has_controller);
    FIELD(r, controller);
    FIELD(r, has_memcard_dir);
    FIELD(r, memcard_dir);
    FIELD(r, has_disc_speed);
    FIELD(r, disc_speed);
    FIELD(r, has_instant_max_per_frame);
    FIELD(r, instant_max_per_frame);
    j.records("warm_cd_routes", r.warm_cd_routes, [&](const RuntimeConfig::WarmCdRoute &w) {
        FIELD(w, arm_lba);
        FIELD(w, lbas);
        FIELD(w, instant_max_per_frame);
    });
    FIELD(r, fast_boot);
    FIELD(r, openbios);
    FIELD(r, bios_hle);
    FIELD(r, bios_hle_keep_intro);
    FIELD(r, hide_hidden_mod_features);
    FIELD(r, hle_scheduler);
    FIELD(r, overlay_cache);
    FIELD(r, overlay_capture_history);
    FIELD(r, overlay_capture_persist_dir);
    FIELD(r, turbo_loads);
    FIELD(r, has_turbo_loads);
    FIELD(r, offer_turbo_loads);
    FIELD(r, has_offer_turbo_loads);
    FIELD(r, turbo_audio_sink);
    FIELD(r, idle_skip);
    FIELD(r, has_overlay_autocompile_cmd);
    FIELD(r, overlay_autocompile_cmd);
    FIELD(r, has_overlay_autocompile_cmd_tcc);
    FIELD(r, overlay_autocompile_cmd_tcc);
    FIELD(r, overlay_backend);
    FIELD(r, has_overlay_region_floor);
    HEX(r, overlay_region_floor);
    HEXES(r, overlay_native_block);
    FIELD(r, has_quavrel_timing);
    FIELD(r, quavrel_timing_mode);
    FIELD(r, quavrel_timing_extra_early);
    FIELD(r, quavrel_timing_extra_late);
    FIELD(r, supersampling);
    FIELD(r, depth24_trailing_margin);
    FIELD(r, internal_resolution);
    FIELD(r, dynamic_resolution);
    FIELD(r, dynamic_resolution_min);
    FIELD(r, resolution_reference_lines);
    FIELD(r, window_width);
    FIELD(r, antialiasing);
    FIELD(r, texture_filtering);
    FIELD(r, fmv_filter);
    FIELD(r, renderer);
    FIELD(r, geometry_correction);
    FIELD(r, perspective_texturing);
    FIELD(r, pgxp_cpu_mode);
    FIELD(r, pgxp_tolerance);
    FIELD(r, pgxp_position_fallback);
    FIELD(r, pgxp_preserve_projection);
    FIELD(r, pgxp_mod_only);
    FIELD(r, offer_vulkan);
    FIELD(r, texture_window_batching);
    FIELD(r, render_thread);
    FIELD(r, frame_generation);
    FIELD(r, guest_cycle_scale);
    FIELD(r, guest_cycle_scale_gated);
    // Mixed number styles are fine within one record: addr, mask and value come out as quoted
    // hexadecimal strings, while size is written in its own type's form.
    j.records("guest_cycle_scale_gate", r.guest_cycle_scale_gate, [&](const RuntimeConfig::GuestCycleScaleGatePred &g) {
        HEX(g, addr);
        FIELD(g, size);
        HEX(g, mask);
        HEX(g, value);
    });
    FIELD(r, present_thread);
    FIELD(r, low_latency_input);
    FIELD(r, vsync);
    FIELD(r, frame_interpolation);
    FIELD(r, frame_interpolation_fps);
    FIELD(r, offer_frame_interpolation);
    FIELD(r, crt_filter);
    FIELD(r, scanlines);
    FIELD(r, scanline_strength);
    FIELD(r, auto_skip_fmv);
    FIELD(r, offer_skip_fmv);
    HEX(r, fmv_skip_total_table);
    HEX(r, fmv_skip_movie_id);
    FIELD(r, fmv_skip_end_total);
    FIELD(r, fmv_skip_no_xa);
    FIELD(r, fmv_skip_no_xa_hold);
    FIELD(r, aspect_ratio_w);
    FIELD(r, aspect_ratio_h);
    FIELD(r, buffer_ms);
    FIELD(r, spu_hq);
    FIELD(r, has_pad_mode);
    FIELD(r, p1_mode);
    FIELD(r, p2_mode);
    FIELD(r, has_p1_device);
    FIELD(r, has_p2_device);
    FIELD(r, p1_device);
    FIELD(r, p2_device);
    FIELD(r, lock_mode);
    FIELD(r, lock_device);
    FIELD(r, has_deadzone);
    FIELD(r, deadzone);
    FIELD(r, has_multitap_port);
    FIELD(r, multitap_port);
    FIELD(r, direct_shortcut);
    FIELD(r, direct_shortcut_button);
    FIELD(r, has_multitap_analog);
    FIELD(r, multitap_analog);
    FIELD(r, has_multitap);
    FIELD(r, multitap);
    FIELD(r, legacy_pad_config);
    FIELD(r, has_anti_deadzone);
    FIELD(r, anti_deadzone);
}

// Like dump_runtime, this writes members into an object that the caller has already opened. A new
// member of GameConfig does not show up by itself; it needs a line here, with HEX or HEXES where
// hexadecimal is easier to compare with the guest code.
void dump_game(Json &j, const GameConfig &c)
{
    FIELD(c, config_path);
    FIELD(c, project_root);
    FIELD(c, name);
    FIELD(c, id);
    FIELD(c, region);
    FIELD(c, players);
    FIELD(c, exe);
    HEX(c, load_address);
    HEX(c, entry_pc);
    HEX(c, text_size);
    HEX(c, stack_base);
    FIELD(c, discs);
    FIELD(c, disc_serials);
    FIELD(c, has_disc_crc);
    HEX(c, disc_crc);
    FIELD(c, disc_sha1);
    FIELD(c, require_cue);
    FIELD(c, required_tracks);
    FIELD(c, has_required_leadout_lba);
    FIELD(c, required_leadout_lba);
    FIELD(c, required_disc_fp);
    FIELD(c, required_disc_fps);
    FIELD(c, local_viewport);
    FIELD(c, local_viewport_aspect);
    FIELD(c, local_viewport_renderer);
    HEXES(c, local_viewport_width_sites);
    HEX(c, local_viewport_state_addr);
    HEXES(c, local_viewport_state_values);
    FIELD(c, content_negotiation);
    FIELD(c, seeds);
    FIELD(c, bios_thunks);
    FIELD(c, bios_config);
    FIELD(c, out_dir);
    FIELD(c, strict);
    FIELD(c, discovery);
    FIELD(c, out_stem);
    j.records("patch", c.patch, [&](const RecompilerPatch &p) {
        FIELD(p, id);
        HEX(p, address);
        HEX(p, expected);
        HEX(p, replacement);
        FIELD(p, note);
    });
    // Nested single structs use key, open and close directly, since records would wrap them in an
    // array. Each open needs its matching close, or everything after it lands inside the wrong
    // object.
    j.key("runtime");
    j.open('{');
    dump_runtime(j, c.runtime);
    j.close('}');
    HEXES(c, sprite_tag_funcs);
    HEX(c, sprite_anchor_addr);
    FIELD(c, hud_sprt_squash);
    FIELD(c, auto_ui_squash);
    FIELD(c, auto_ui_anchor_in_place);
    FIELD(c, auto_ui_size_proportional);
    HEXES(c, data_shards_funcs);
    HEXES(c, mod_function_entry_funcs);
    HEXES(c, mod_instruction_sites);
    HEXES(c, hot_funcs);
    FIELD(c, load_charge_batch);
    HEXES(c, load_charge_batch_funcs);
    HEX(c, vsync_query_func);
    HEX(c, counter_addr);
    HEX(c, gpustat_ptr_addr);
    HEX(c, timer1_ptr_addr);
    HEX(c, timer1_cache_addr);
    HEXES(c, event_horizon_sites);
    HEXES(c, event_horizon_extra_sites);
    FIELD(c, event_horizon_any);
    HEXES(c, bias_sites);
    HEXES(c, bias_lower_sites);
    HEXES(c, range_sites);
    HEXES(c, a1_sites);
    HEXES(c, screen_x_sites);
    HEXES(c, slti_sites);
    HEXES(c, slti_lower_sites);
    HEXES(c, bltz_sites);
    HEXES(c, negsub_sites);
    HEXES(c, vxrange_sites);
    HEXES(c, depth_sites);
    HEXES(c, plane_nx_sites);
    HEXES(c, xclip_load_sites);
    HEXES(c, nclip_keep_sites);
    HEXES(c, nclip_exact_sites);
    HEXES(c, branch_keep_sites);
    j.records("keep_sites", c.keep_sites, [&](const WidescreenCullKeepSite &s) {
        HEX(s, address);
        HEX(s, expected);
        FIELD(s, result);
    });
    j.records("scale_sites", c.scale_sites, [&](const WidescreenCullScaleSite &s) {
        HEX(s, address);
        HEX(s, expected);
        FIELD(s, operand);
        FIELD(s, half_extent);
    });
    j.records("angle_sites", c.angle_sites, [&](const WidescreenAngleSite &s) {
        HEX(s, address);
        HEX(s, expected);
    });
    j.records("aspect_cone_sites", c.aspect_cone_sites, [&](const WidescreenAspectConeSite &s) {
        HEX(s, address);
        HEX(s, expected);
        FIELD(s, cosine_threshold);
        FIELD(s, object_reg);
        FIELD(s, x_reg);
        FIELD(s, z_reg);
        FIELD(s, y_reg);
        FIELD(s, queue_guard);
    });
    // The reference a only shortens the lines below. The keys come from the macro's second
    // argument, so neither a nor c shows in the output.
    j.key("aspect_cone");
    j.open('{');
    const WidescreenAspectCone &a = c.aspect_cone;
    HEX(a, forward_addr);
    FIELD(a, object_type_offset);
    FIELD(a, object_reg);
    FIELD(a, x_reg);
    FIELD(a, z_reg);
    FIELD(a, y_reg);
    FIELD(a, hysteresis_pixels);
    FIELD(a, queue_reserve);
    FIELD(a, queue_count_addrs);
    FIELD(a, queue_capacities);
    FIELD(a, queue_type_masks);
    j.close('}');
    FIELD(c, guard_pixels);
    FIELD(c, activation_guard_pixels);
    FIELD(c, screen_w_imms);
    FIELD(c, screen_h_imms);
    HEXES(c, backdrop_x_sites);
    HEXES(c, unsquash_funcs);
    HEXES(c, dome_call_sites);
    FIELD(c, auto_screen_x);
    FIELD(c, auto_backdrop);
    FIELD(c, full_2d);
    FIELD(c, gte_game_mode);
    FIELD(c, precise_nclip);
    HEX(c, gameplay_state_addr);
    HEXES(c, gameplay_state_values);
    FIELD(c, native_wide);
    FIELD(c, nw_hud_corners);
    HEX(c, nw_left_hud_packet_lo);
    HEX(c, nw_left_hud_packet_hi);
    FIELD(c, nw_backdrop);
    FIELD(c, clear_reveal);
    FIELD(c, nw_flat_backdrop);
    FIELD(c, nw_phase_backdrop);
    FIELD(c, nw_textured_edges);
    FIELD(c, nw_textured_edge_scale);
    FIELD(c, nw_full_mirror);
    j.records("signed_x_bound_sites", c.signed_x_bound_sites, [&](const WidescreenSignedBoundSite &s) {
        HEX(s, address);
        HEX(s, expected);
    });
    FIELD(c, offer);
    FIELD(c, offer_vulkan);
    FIELD(c, adaptive_view);
    FIELD(c, offer_ultrawide);
    // The same pattern as aspect_cone: the members up to the closing brace belong to the nested
    // "bg2d" object, and those after it to the game object again.
    j.key("bg2d");
    j.open('{');
    const WidescreenBg2d &b = c.bg2d;
    HEX(b, count_site);
    HEX(b, startcol_site);
    HEX(b, startx_site);
    HEX(b, stream_left_site);
    HEX(b, stream_right_site);
    HEX(b, bufbase_site);
    HEX(b, cap_site);
    HEX(b, layer_base);
    HEX(b, ring_base);
    HEX(b, map_size_addr);
    HEX(b, layer_stride_addr);
    FIELD(b, ring_cols);
    FIELD(b, layer_count);
    FIELD(b, layer_struct_stride);
    HEX(b, init_func);
    FIELD(b, packet_cap);
    j.close('}');
    HEXES(c, bgez_sites);
    HEXES(c, clip_edge_x_load_sites);
    FIELD(c, clip_edge_width);
    j.records("masked_reject_sites", c.masked_reject_sites, [&](const WidescreenMaskedRejectSite &s) {
        HEX(s, address);
        HEX(s, expected);
        HEX(s, reject_mask);
    });
    j.records("draw_distance_clamps", c.draw_distance_clamps, [&](const DrawDistanceClampSite &s) {
        HEX(s, address);
        HEX(s, expected);
        FIELD(s, reg);
        FIELD(s, max);
    });
}

// Uses the same scheme of flag and value as the runtime record, with one macro for the pair. The
// members go into the "settings" object that main opens.
void dump_settings(Json &j, const UserSettings &s)
{
// SETTING(vsync) writes two members, "has_vsync" and "vsync", so it fits only settings that own a
// flag of that exact name. It expands to two statements and refers to the parameter s, so it
// cannot be the unbraced body of an if, and it is undefined again at the end of the function.
#define SETTING(name)                                                                                                 \
    FIELD(s, has_##name);                                                                                             \
    FIELD(s, name)
    // This is a plain member with no has_ flag. main does not look at it, so whoever reads the
    // JSON has to.
    FIELD(s, parse_failed);
    SETTING(renderer);
    SETTING(supersampling);
    SETTING(internal_resolution);
    SETTING(dynamic_resolution);
    SETTING(dynamic_resolution_min);
    SETTING(window_width);
    SETTING(antialiasing);
    SETTING(texture_filtering);
    SETTING(fmv_filter);
    SETTING(geometry_correction);
    SETTING(perspective_texturing);
    SETTING(crt_filter);
    SETTING(scanlines);
    SETTING(scanline_strength);
    SETTING(fov_scale);
    SETTING(auto_skip_fmv);
    SETTING(turbo_loads);
    SETTING(fast_boot);
    SETTING(bios_hle);
    SETTING(fullscreen);
    SETTING(low_latency_input);
    SETTING(render_thread);
    SETTING(present_thread);
    SETTING(frame_generation);
    SETTING(vsync);
    SETTING(frame_interpolation);
    SETTING(frame_interpolation_fps);
    // One flag covers both numbers of the ratio, so SETTING, which expects a flag per member, does
    // not fit here.
    FIELD(s, has_aspect_ratio);
    FIELD(s, aspect_ratio_w);
    FIELD(s, aspect_ratio_h);
    SETTING(adaptive_view);
    SETTING(rewind);
    SETTING(rewind_depth);
    SETTING(rewind_interval);
    SETTING(frequency);
    SETTING(spu_hq);
    SETTING(rewind_pad);
    SETTING(save_state_menu_pad);
    SETTING(fast_forward_pad);
    SETTING(fast_forward_toggle_pad);
    SETTING(skip_launcher);
    SETTING(player_name);
    SETTING(lobby_url);
    SETTING(bios_path);
    SETTING(disc_path);
    SETTING(disc_selected);
    SETTING(memcard_dir);
    SETTING(card1);
    SETTING(card2);
    SETTING(enable1);
    SETTING(enable2);
    SETTING(pad_device);
    SETTING(pad_mode);
    SETTING(pad_deadzone);
    SETTING(multitap);
    SETTING(multitap_analog);
    SETTING(deadzone);
    SETTING(language);
    SETTING(quavrel_timing_mode);
    SETTING(quavrel_timing_extra_early);
    SETTING(quavrel_timing_extra_late);
#undef SETTING
}

} // namespace

// Builds the complete JSON text in memory and prints it in one go at the end. The exit status is 2
// for wrong usage and 1 when the game config cannot be loaded or the output cannot be written.
int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: config_dump game.toml [settings.toml]\n");
        return 2;
    }
    Json j;
    j.open('{');
    // When loading throws, the text built so far is discarded and stdout stays empty, so a
    // consumer never receives half an object.
    try {
        const GameConfig config = load_game_config(argv[1]);
        j.key("game");
        j.open('{');
        dump_game(j, config);
        j.close('}');
        j.key("overlay_codegen_config_hash");
        // Written as a string of eight lower-case digits without the 0x prefix, unlike the values
        // from hex(): 0xAB would appear as "000000ab".
        j.value(fmt::format("{:08x}", overlay_codegen_config_hash(config)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "config_dump: %s\n", e.what());
        return 1;
    }
    // Without a second argument the "settings" key is absent altogether, not null or empty.
    if (argc == 3) {
        j.key("settings");
        j.open('{');
        dump_settings(j, load_user_settings(argv[2]));
        j.close('}');
    }
    j.close('}');
    std::fwrite(j.text().data(), 1, j.text().size(), stdout);
    std::fputc('\n', stdout);
    // stdout is buffered, so a full disk or closed pipe may be noticed only at the flush. ferror
    // also catches a failure of the two writes above, whose results are not checked there.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
