// input/local_mouse_policy.h — the guard around a mod's local mouse control: holding the left button
// captures the mouse, motion goes to the mod as events, and each frame the mod may replace player 1's right
// stick. This is the state machine only; local_mouse_sdl binds it to SDL. Times are host nanoseconds.
#pragma once
#include <cstdint>

// The mod's record, copied at install. All three callbacks are required.
struct RAZOveMouseHostState {
    uint32_t struct_size;  // 32
    uint32_t buttons;      // player 1's pad word, active low
    uint32_t flags;        // k_mouse_host_* bits
    uint32_t reserved;
    uint64_t now_ns;
    uint64_t last_event_ns;  // 0 when none yet
};
inline constexpr uint32_t k_mouse_host_live = 1u << 0;
inline constexpr uint32_t k_mouse_host_focused = 1u << 1;
inline constexpr uint32_t k_mouse_host_pad_valid = 1u << 2;
inline constexpr uint32_t k_mouse_host_pad_analog = 1u << 3;
inline constexpr uint32_t k_mouse_host_right_stick_deflected = 1u << 4;
inline constexpr uint32_t k_mouse_host_start_pressed = 1u << 5;
inline constexpr uint32_t k_mouse_host_hold_bound = 1u << 6;
inline constexpr uint32_t k_mouse_host_captured = 1u << 7;

struct RAZOveMouseEvent {
    uint32_t struct_size;  // 32
    uint32_t kind;         // RAZOveMouseEventKind
    uint64_t time_ns;
    double dx;
    double dy;
};
enum RAZOveMouseEventKind : uint32_t {
    k_mouse_event_reset = 0,
    k_mouse_event_captured = 1,
    k_mouse_event_motion = 2,
    k_mouse_event_hold_pressed = 3,
    k_mouse_event_hold_released = 4,
};

struct RAZOveMouseStickSample {
    uint32_t struct_size;  // 16
    uint32_t active;       // 0 or 1
    uint32_t x;
    uint32_t y;            // at most 255
};

struct RAZOveMousePolicy {
    uint32_t struct_size;  // 32
    uint32_t hold_mode;    // 0 none, 1 right mouse button, 2 Left Alt
    int32_t (*may_drive)(const RAZOveMouseHostState *host);
    void (*on_event)(const RAZOveMouseEvent *event);
    void (*sample)(RAZOveMouseStickSample *sample);
};

static_assert(sizeof(RAZOveMousePolicy) == 32 && sizeof(RAZOveMouseEvent) == 32 &&
                  sizeof(RAZOveMouseStickSample) == 16 && sizeof(RAZOveMouseHostState) == 32,
              "the mouse records' sizes are part of the mod interface");

namespace psx {

// 1..5 mouse buttons in SDL numbering, 6 Escape, 7 Left Alt.
enum class MouseControl : uint8_t { left = 1, middle = 2, right = 3, extra1 = 4, extra2 = 5, escape = 6, left_alt = 7 };

// The key-binding code of a control: Escape 41, Left Alt 226, mouse button b 512 + b.
int32_t mouse_control_code(MouseControl control);

struct LocalMouseHost {
    uint16_t buttons = 0xFFFF;
    bool live = false;
    bool focused = false;
    bool pad_valid = false;
    bool pad_analog = false;
    bool right_stick_deflected = false;
    bool start_pressed = false;
    bool hold_bound = false;
};

struct LocalMouseHooks {
    void *user = nullptr;
    bool (*capture)(void *user, bool on) = nullptr;  // true when the request took effect
    void (*suppress)(void *user, MouseControl control) = nullptr;
    void (*notice)(void *user, const char *text) = nullptr;
};

class LocalMousePolicy {
public:
    explicit LocalMousePolicy(const LocalMouseHooks &hooks) : hooks_(hooks) {}

    // Refused when one is installed, the record is null or malformed.
    bool install(const RAZOveMousePolicy *policy);
    void clear();
    bool installed() const { return installed_; }
    bool captured() const { return captured_; }
    bool hold_active() const { return hold_active_; }
    uint32_t hold_mode() const { return policy_.hold_mode; }
    const LocalMouseHost &host() const { return host_; }

    void reset();
    void update(uint64_t now, const LocalMouseHost &host);
    // A control press or release; true when the event is consumed.
    bool control(uint64_t event_time, uint64_t now, MouseControl control, bool down, bool repeat);
    bool motion(uint64_t event_time, uint64_t now, double dx, double dy);
    // Player 1's pad after capture: may replace the right stick.
    void pad_fold(uint64_t now, bool valid, bool analog, uint16_t buttons, uint8_t *right_x, uint8_t *right_y);
    // Once per frame, with the host's liveness and focus and the physical left button and hold control.
    void begin_frame(uint64_t now, const LocalMouseHost &host, bool left_down, bool hold_down);

private:
    bool allowed();
    bool time_valid(uint64_t t, uint64_t now);
    void send(uint32_t kind, uint64_t time, double dx = 0.0, double dy = 0.0);
    void release_capture();
    void left_released();
    void hold_released(uint64_t time);
    bool is_hold_control(MouseControl control) const;

    LocalMouseHooks hooks_;
    RAZOveMousePolicy policy_{};
    bool installed_ = false;
    LocalMouseHost host_{};
    uint64_t last_update_ = 0;
    uint64_t last_event_ = 0;
    uint64_t not_before_ = 0;
    bool have_update_ = false;
    bool have_event_ = false;
    bool captured_ = false;
    bool hold_down_ = false;
    bool hold_blocked_ = false;
    bool left_down_ = false;
    bool capture_pending_ = false;
    bool hold_active_ = false;
    bool bound_notice_shown_ = false;
    bool capture_failed_notice_shown_ = false;
};

} // namespace psx
